// The results window and the defect window, driven offscreen as a user
// drives them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <map>

#include "measure/report/def1.h"
#include "measure/report/defect_report.h"
#include "measure/report/rep.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"
#include "platform/text/textfile.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;
using zelcam::vcl::MessageResult;

namespace {

// Plays the result windows: a kind in `shown` is a visible panel with that text, and a kind left
// out is a hidden one, answered with no value.
class Panels : public ResultSource {
public:
    std::map<int, std::string> shown;
    std::optional<std::string> ResultText(int kind) const override
    {
        auto it = shown.find(kind);
        return it == shown.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

class ReportFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is made.
        qtApplication();
        char name[] = "/tmp/zelcam-repforms-XXXXXX";
        dir_ = mkdtemp(name);
        state_.App.ProgramDir = dir_.string();
        // Each string carries its own index, so a message text tells which entry the window looked
        // up.
        for (int line = 0; line <= 300; ++line)
            state_.App.LangStrings.push_back("Строка " + std::to_string(line));
        // Messages are recorded and answered at once in place of a box that would wait for a user.
        // answer_ is read at each call, so a test can change its reply between two actions.
        previous_ = zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& m) {
            boxes_.push_back(m.text.toStdString());
            return answer_;
        });
        previousBeep_ = zelcam::vcl::setBeepHandler([this] { ++beeps_; });
    }
    void TearDown() override
    {
        // The handlers hold a pointer to this fixture, so they have to be put back before it is
        // destroyed.
        zelcam::vcl::setMessageHandler(previous_);
        zelcam::vcl::setBeepHandler(previousBeep_);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    MeasureState state_;
    std::vector<std::string> boxes_;
    MessageResult answer_ = MessageResult::Ok;
    int beeps_ = 0;
    zelcam::vcl::MessageHandler previous_;
    zelcam::vcl::BeepHandler previousBeep_;
};

} // namespace

TEST_F(ReportFormsTest, ResultsGridFillsEditsAndDeletesCellsOfTheShownInput)
{
    // Three strings per cell: name, mode, kind. The first cell is measured (mode 1, kind 15), the
    // second typed by hand (mode 2), the third unused (mode 0).
    DefineReportCells({ "Шум", "1", "15", "Оператор", "2", "0", "Пусто", "0", "0" }, state_.Reports);
    Panels panels;
    panels.shown[15] = "0.75";
    TRepForm form(state_, &panels);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.DG1->item(0, 0)->text(), QStringLiteral("Шум"));
    // The name's colour shows the mode: green for a measured cell, yellow for a typed one.
    EXPECT_EQ(form.DG1->item(0, 0)->background().color(), QColor(0, 255, 0));
    EXPECT_EQ(form.DG1->item(1, 0)->background().color(), QColor(255, 255, 0));

    // A measured cell takes its result when clicked; a typed one is edited.
    form.DG1SelectCell(0, 1);
    EXPECT_EQ(state_.Reports.ReportCellValues[0][0], "0.75");
    EXPECT_EQ(form.DG1->item(0, 1)->text(), QStringLiteral("0.75"));
    EXPECT_TRUE(form.DG1->item(1, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(form.DG1->item(2, 1)->flags() & Qt::ItemIsEditable);
    // Changing the item's text stands for the user's typing; the window has to carry it into the
    // state by itself.
    form.DG1->item(1, 1)->setText(QStringLiteral("Иванов"));
    EXPECT_EQ(state_.Reports.ReportCellValues[0][1], "Иванов");
    // Selecting an unused cell brings in no value.
    form.DG1SelectCell(2, 1);
    EXPECT_EQ(state_.Reports.ReportCellValues[0][2], "");

    // Deleting asks first.
    answer_ = MessageResult::Cancel;
    // The first call is answered with Cancel and must leave the value; the same call with Ok
    // clears it.
    form.DG1MouseDown(0, 1);
    EXPECT_EQ(state_.Reports.ReportCellValues[0][0], "0.75");
    answer_ = MessageResult::Ok;
    form.DG1MouseDown(0, 1);
    EXPECT_EQ(state_.Reports.ReportCellValues[0][0], "");
    EXPECT_EQ(boxes_.back(), "Вы действительно хотите удалить этот результат ?");

    // A script that selects another input moves the tab with it.
    state_.Inputs.CurrentInput = 5;
    form.Refresh();
    EXPECT_EQ(form.TC1->currentIndex(), 4);
    form.TC1->setCurrentIndex(2);
    EXPECT_EQ(state_.Inputs.CurrentInput, 3);

    // The date kind is the window's own while it is shown.
    EXPECT_EQ(form.ResultText(1), form.DatePanel->text().toStdString());
    form.hide();
    EXPECT_EQ(form.ResultText(1), std::nullopt);
}

TEST_F(ReportFormsTest, SaveButtonAsksThenAppendsToTheReportFile)
{
    DefineReportCells({ "A", "2", "0" }, state_.Reports);
    state_.Reports.ReportCellValues[0][0] = "1";
    // The window is not shown here: the button's click works without that, and no result source is
    // given.
    TRepForm form(state_);
    answer_ = MessageResult::Cancel;
    form.WrBtn->click();
    EXPECT_FALSE(fs::exists(dir_ / "Report.txt"));
    // The question is entry 213 of the language strings, and it is asked before anything is
    // written.
    EXPECT_EQ(boxes_.back(), "Строка 213");
    answer_ = MessageResult::Ok;
    form.WrBtn->click();
    form.WrBtn->click();
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(zelcam::text::readTextLines(dir_ / "Report.txt", lines, error));
    // Two confirmed saves give one line of names and two of values. The cancelled one left no
    // trace.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(ReportFormsTest, DefectWindowMovesTheZoneAndWritesTheReport)
{
    DefectSettings3& d = state_.Measurement.Defect3;
    // Size 20 at offset 40 is a centred zone, as (100 - 20) / 2 is 40.
    d.ZoneSize = 20;
    d.ZoneOffsetX = d.ZoneOffsetY = 40;
    TDef1Form form(state_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.ZoneL->text(), QStringLiteral("20%"));
    // Growing from 20 to 60 moves each offset back by half the difference, from 40 to 20, so the
    // zone stays centred. At 100 nothing is left to offset.
    form.ZoneSB->setValue(60);
    EXPECT_EQ(d.ZoneOffsetX, 20);
    EXPECT_EQ(d.ZoneOffsetY, 20);
    form.ZoneSB->setValue(100);
    EXPECT_EQ(d.ZoneOffsetX, 0);
    EXPECT_EQ(form.ZoneL->text(), QStringLiteral("100%"));
    form.ZoneSB->setValue(30);
    // Centring a zone of 30 gives (100 - 30) / 2 = 35.
    form.CenterBtnClick();
    EXPECT_EQ(d.ZoneOffsetX, 35);
    // More presses than the way down needs: the offset stops at 100 - 30 = 70, where the zone
    // touches the lower edge.
    for (int i = 0; i < 50; ++i)
        form.DownBClick();
    EXPECT_EQ(d.ZoneOffsetY, 70);

    // Typing 3, 0, 0 leaves 30 with a beep; an emptied field is 0.
    form.PorogEd1->setFocus();
    form.PorogEd1->selectAll();
    // Reset here so that beeps from the steps before are not counted.
    beeps_ = 0;
    // Keys go in one by one, so 3 and 30 are accepted and just the last 0, which would make 300,
    // is refused.
    QTest::keyClicks(form.PorogEd1, QStringLiteral("300"));
    EXPECT_EQ(form.PorogEd1->text(), QStringLiteral("30"));
    EXPECT_EQ(d.Threshold, 30);
    EXPECT_GE(beeps_, 1);
    // Clearing goes through the same change handling as typing, so the text and the setting both
    // become 0.
    form.PorogEd1->clear();
    EXPECT_EQ(form.PorogEd1->text(), QStringLiteral("0"));
    EXPECT_EQ(d.Threshold, 0);

    // The save button writes in processing mode only.
    const QString file = QString::fromStdString((dir_ / "report").string());
    // Replaces the file dialog. The name has no extension, and the window adds ".rtf" to it.
    form.SaveDialog = [&](QWidget*) { return file; };
    // The button is pressed in mode 2 first, where the click must leave no file, then in mode 1
    // with the same name.
    state_.Frame.WorkMode = 2;
    form.WrBtn->click();
    EXPECT_FALSE(fs::exists(dir_ / "report.rtf"));
    state_.Frame.WorkMode = 1;
    form.WrBtn->click();
    EXPECT_TRUE(fs::exists(dir_ / "report.rtf"));
    // A defect with a bad coordinate: an error box and no file.
    state_.Measurement.DefectLists[DefectValues] = { "1" };
    state_.Measurement.DefectLists[DefectX] = { "x" };
    state_.Measurement.DefectLists[DefectY] = { "1" };
    state_.Measurement.DefectLists[DefectLevels] = { "1" };
    EXPECT_FALSE(form.WrRTF(QString::fromStdString((dir_ / "bad.rtf").string())));
    EXPECT_EQ(boxes_.back(), "defect 1: \"x\" is not an integer");
    EXPECT_FALSE(fs::exists(dir_ / "bad.rtf"));
}
