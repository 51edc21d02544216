// The small windows driven as a user drives them, offscreen. The language
// file's lines read "Строка <n>"; beeps and dialogs go to hooks.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <string>

#include "measure/dialogs/adjcard.h"
#include "measure/dialogs/adjsave.h"
#include "measure/dialogs/pr.h"
#include "measure/dialogs/wrap.h"
#include "measure/dialogs/yrgb.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace vcl = zelcam::vcl;

namespace {

// Gives each test a fresh state with numbered language lines and a beep counter, and puts the
// global hooks back afterwards.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Line n must land at index n, so the loop starts at 0; a title expected as "Строка 259"
        // then proves that the window asked for text 259.
        for (int line = 0; line <= 300; ++line)
            state_.App.LangStrings.push_back("Строка " + std::to_string(line));
        previousBeep_ = vcl::setBeepHandler([this] { ++beeps_; });
    }
    void TearDown() override
    {
        // A test that stops early can leave the kernel editor open; it is closed here, while the
        // state it refers to still exists.
        if (WrapForm)
            WrapForm->close();
        // No event loop runs between tests, so deletions that were put off until later must be
        // carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vcl::setBeepHandler(previousBeep_);
        vcl::setFileDialogHandler({});
    }

    // A member with a constructor, so that the Qt application exists before a test body creates
    // its first widget.
    struct Application {
        Application() { qtApplication(); }
    } application_;
    MeasureState state_;
    int beeps_ = 0;
    vcl::BeepHandler previousBeep_;
};

// Sends real key events, so the edit can refuse single keys. Selecting the old text first makes
// the first accepted key replace it.
void typeInto(QLineEdit* edit, const char* keys)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

} // namespace

TEST_F(DialogsTest, WeightsStayWithinBoundsWithANonZeroSum)
{
    state_.Weights = { 0, 0, 1 };
    TYForm form(state_);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Строка 9");
    EXPECT_EQ(form.Label5->text(), "Строка 191");
    EXPECT_EQ(form.GroupBox1->title(), "Строка 193");
    EXPECT_EQ(form.Label4->text(), ") / 1");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);

    // Clearing R while G and B are 0 gives 1 ...
    state_.Weights = { 3, 0, 0 };
    // The weights were changed behind the open window's back, so they are loaded again by hand.
    form.FormShow();
    form.REd->clear();
    EXPECT_EQ(form.REd->text(), "1");
    EXPECT_EQ(state_.Weights.WeightR, 1);
    // ... and while G is 5 it gives 0.
    form.GEd->setText("5");
    beeps_ = 0;
    form.REd->clear();
    EXPECT_EQ(form.REd->text(), "0");
    EXPECT_EQ(state_.Weights.WeightR, 0);
    EXPECT_EQ(beeps_, 1);
    // The label shows the sum of the weights: 0 + 5 + 0.
    EXPECT_EQ(form.Label4->text(), ") / 5");

    // 1, 0, 0, 1 beeps on the last digit and leaves 100.
    beeps_ = 0;
    typeInto(form.Bed, "1001");
    EXPECT_EQ(form.Bed->text(), "100");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(state_.Weights.WeightB, 100);
    // The refused digit leaves B at 100, so the sum is 0 + 5 + 100.
    EXPECT_EQ(form.Label4->text(), ") / 105");

    // 0 while the other two are 0 becomes 1; letters are dropped.
    form.Bed->setText("0");
    // R is already 0 and B has just become 0, so G is the last weight left and may not follow.
    form.GEd->setText("0");
    EXPECT_EQ(form.GEd->text(), "1");
    beeps_ = 0;
    typeInto(form.REd, "a");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(state_.Weights.WeightG, 1);
    // Widened before adding, so the sum itself cannot overflow.
    EXPECT_GT(int64_t { state_.Weights.WeightR } + state_.Weights.WeightG + state_.Weights.WeightB, 0);
}

TEST_F(DialogsTest, ScalesAreListedAndEdited)
{
    // The input number counts from 1, so Edit1 works on InputScale[2], while the list below is
    // indexed from 0 and shows index + 1.
    state_.Inputs.CurrentInput = 3;
    state_.Inputs.InputScale[11] = 12345.678L;
    TYForm form(state_);
    form.show();
    // Four significant digits are shown: 12345.678 is 1.2345678 times 10 to the 4th, rounded to
    // 1.235.
    EXPECT_EQ(form.L[11]->text(), "Строка 194 12 - 1.235E+0004");
    EXPECT_EQ(form.L[0]->text(), "Строка 194 1 - 1.000E+0000");
    EXPECT_EQ(form.Edit1->text(), "1.000E+0000");

    // Typing takes effect at once and is shown in the exponent form when
    // the entry ends.
    typeInto(form.Edit1, "2.5e-3");
    EXPECT_EQ(form.Edit1->text(), "2.5e-3");
    EXPECT_EQ(state_.Inputs.InputScale[2], 2.5e-3L);
    EXPECT_EQ(form.L[2]->text(), "Строка 194 3 - 2.500E-0003");
    bool returned = false;
    // Return must both reformat the text and still reach other listeners of the signal.
    QObject::connect(form.Edit1, &QLineEdit::returnPressed, [&] { returned = true; });
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_TRUE(returned);
    EXPECT_EQ(form.Edit1->text(), "2.500E-0003");

    // A text that is no number, an empty one and 0 give 1.0.
    for (const char* text : { "1e", "--", "", "0", "0.0e5" }) {
        form.Edit1->setText(text);
        form.Edit1Change();
        EXPECT_EQ(state_.Inputs.InputScale[2], 1.0L) << text;
        EXPECT_EQ(form.Edit1->text(), "1.000E+0000") << text;
    }
    beeps_ = 0;
    typeInto(form.Edit1, "x");
    EXPECT_EQ(beeps_, 1);
}

TEST_F(DialogsTest, ScaleTexts)
{
    // 9.9996 is the case where rounding carries over: 9.9996 would become 10.000, so the exponent
    // goes up and the text is 1.000E+0001. Zero has no exponent of its own and is shown with 0.
    const struct {
        long double value;
        const char* text;
    } cases[] = { { 0, "0.000E+0000" }, { 1, "1.000E+0000" }, { 10, "1.000E+0001" }, { -0.25L, "-2.500E-0001" },
        { 9.9996L, "1.000E+0001" }, { 1e-10L, "1.000E-0010" } };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleText(c.value), c.text);
}

TEST_F(DialogsTest, PictureSavingSettings)
{
    state_.Measurement.CycleSave.CycleFrameCount = 25;
    TAdjSaveForm form(state_);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Строка 259");
    EXPECT_EQ(form.ColorCB->text(), "Строка 10");
    EXPECT_EQ(form.QLabel_->text(), "Строка 267");
    EXPECT_FALSE(form.CycleSaveGB->isVisible());
    // The test sets no quality, so this is the default of a new state.
    EXPECT_EQ(form.JpegQualitySB->value(), 80);
    EXPECT_EQ(form.JpegQualityL1->text(), "80");
    EXPECT_EQ(form.SaveIntervalL->text(), "0");
    // Without JPEG the quality controls are disabled on show.
    EXPECT_FALSE(form.JpegQualitySB->isEnabled());
    EXPECT_FALSE(form.JPEGQualityL->isEnabled());
    form.UseJPEGCB->click();
    EXPECT_TRUE(form.JpegQualitySB->isEnabled());
    EXPECT_TRUE(form.JpegQualityL1->isEnabled());
    form.JpegQualitySB->setValue(55);
    EXPECT_EQ(form.JpegQualityL1->text(), "55");
    EXPECT_EQ(state_.Windows.AdjSave.JpegQuality, 55);
    form.SaveIntervalSB->setValue(3600);
    EXPECT_EQ(form.SaveIntervalL->text(), "3600");

    EXPECT_EQ(form.QEdit->text(), "25");
    beeps_ = 0;
    // A widget in a hidden group cannot take the focus, so the group is shown before typing.
    form.CycleSaveGB->show();
    typeInto(form.QEdit, "20000");
    // The first four keys give 2000; the fifth would make 20000, which is over the limit, so it is
    // refused with one beep.
    EXPECT_EQ(form.QEdit->text(), "2000");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(state_.Measurement.CycleSave.CycleFrameCount, 2000);
    form.QEdit->clear();
    EXPECT_EQ(form.QEdit->text(), "1");
    form.QEdit->setText("0");
    EXPECT_EQ(form.QEdit->text(), "1");
    EXPECT_EQ(state_.Measurement.CycleSave.CycleFrameCount, 1);

    // Answers in place of the real folder dialog, which would wait for a user. TearDown removes
    // it.
    vcl::setFileDialogHandler([](QWidget*, const vcl::FileDialog& d) -> std::optional<QString> {
        EXPECT_EQ(d.kind, vcl::FileDialog::Kind::Folder);
        return QStringLiteral("/tmp/frames");
    });
    form.DCB1->click();
    EXPECT_EQ(form.DLB1->text(), "/tmp/frames");
    EXPECT_EQ(state_.Windows.AdjSave.CycleSaveFolder, "/tmp/frames");
}

TEST_F(DialogsTest, KernelEditorShowsAndTakesTheKernel)
{
    auto& kernel = state_.Measurement.Convolution.Kernel;
    kernel[0][1] = 0.125L;
    // Shown below as 12.3500: the value is cut to four significant digits, 12.35, and then written
    // with four decimals.
    kernel[4][3] = 12.3456L;
    state_.Measurement.Convolution.KernelSize = 5;
    QAction menu;
    menu.setEnabled(false);
    // Created with new because the window deletes itself when closed; on the stack it would be
    // destroyed twice.
    auto* form = new TWrapForm(state_, &menu);
    form->show();
    EXPECT_EQ(WrapForm, form);
    EXPECT_EQ(form->windowTitle(), "Строка 238");
    EXPECT_EQ(form->UseWrapCB->text(), "Строка 239");
    EXPECT_TRUE(form->KS5RB->isChecked());
    // Column c and row r show Kernel[c][r].
    EXPECT_EQ(form->DG1->item(1, 0)->text(), "0.1250");
    EXPECT_EQ(form->DG1->item(3, 4)->text(), "12.3500");
    EXPECT_EQ(form->DG1->item(2, 2)->text(), "1.0000");
    // Takes the column first, while item() takes the row first, so both calls name kernel[4][3].
    EXPECT_EQ(form->DG1GetEditText(4, 3), "12.3500");

    form->DG1->item(0, 2)->setText("-0.5");
    // 0.5 is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(kernel[2][0], -0.5L);
    EXPECT_EQ(form->DG1->item(0, 2)->text(), "-0.5000");
    beeps_ = 0;
    // A text that is no number beeps, leaves the kernel alone and puts the old value back in the
    // cell.
    form->DG1->item(0, 2)->setText("abc");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(kernel[2][0], -0.5L);
    EXPECT_EQ(form->DG1->item(0, 2)->text(), "-0.5000");

    form->KS3RB->click();
    EXPECT_EQ(state_.Measurement.Convolution.KernelSize, 3);
    form->UseWrapCB->click();
    EXPECT_TRUE(state_.Measurement.Convolution.UseConvolution);

    // Closing frees the window and gives the menu item back.
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(WrapForm, nullptr);
    EXPECT_TRUE(menu.isEnabled());
}

TEST_F(DialogsTest, HardwareWindowAndPrintCaption)
{
    TAdjCardForm card(state_);
    card.show();
    EXPECT_EQ(card.windowTitle(), "Строка 8");
    EXPECT_EQ(card.SpeedGB->title(), "Строка 270");
    EXPECT_TRUE(card.windowFlags() & Qt::WindowStaysOnTopHint);

    state_.Measurement.GraphPrint.PrintTitle = "Камера 7";
    TPrForm pr(state_);
    EXPECT_EQ(pr.Edit1->text(), "Камера 7");
    // exec() blocks, so the user's steps are queued beforehand and run inside its modal loop.
    QTimer::singleShot(0, &pr, [&] {
        EXPECT_EQ(pr.windowTitle(), "Строка 79");
        EXPECT_EQ(pr.Label1->text(), "Строка 80");
        pr.Edit1->setText("Камера 8");
        pr.OKBtn->click();
    });
    EXPECT_EQ(pr.exec(), TPrForm::mrOk);
    EXPECT_EQ(state_.Measurement.GraphPrint.PrintTitle, "Камера 8");

    QTimer::singleShot(0, &pr, [&] {
        pr.Edit1->setText("other");
        pr.CancelBtn->click();
    });
    EXPECT_EQ(pr.exec(), TPrForm::mrCancel);
    // reject() is also what Escape calls; it must give 2 here and not QDialog's own 0.
    QTimer::singleShot(0, &pr, [&] { pr.reject(); });
    EXPECT_EQ(pr.exec(), TPrForm::mrCancel);
    EXPECT_EQ(state_.Measurement.GraphPrint.PrintTitle, "Камера 8");
}
