// The measurement pass with its windows, offscreen: the texts of every
// window's panels, the requests of the windows' buttons, the cursor marks
// and the overlays over the live frame.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <memory>
#include <sstream>

#include "measure/core/row_workers.h"
#include "measure/measurements/measurement_pass.h"
#include "measure/measurements/tests/pictures.h"
#include "measure/report/def1.h"
#include "measure/report/defect_report.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"

namespace zelcam::measure {
namespace {

using testing::Grey;

// Drives one TMeasurementPass over a shared MeasureState and a set of real measurement windows,
// without needing a user. A test shows the windows it wants served, puts a picture into the state
// with still() or frame(), runs pass.Crest(), and reads the results back by kind number through
// text(). Buttons and edits are operated through the windows themselves, so their requests travel
// by way of the state and the context's callbacks back into the same pass. Beeps and message boxes
// are caught by handlers that count or record them. Windows are looked up by name in the forms
// map, which a test may extend after SetUp().
class PassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApplication();
        for (int i = 0; i < 300; ++i)
            state.App.LangStrings.push_back("line" + std::to_string(i));
        // The program folder is temporary, so "Stat.txt" written by a pass lands there and goes
        // away with dir.
        state.App.ProgramDir = dir.path().toStdString();
        // The handler captures this fixture, so TearDown() has to take it out again before the
        // fixture is destroyed.
        vcl::setBeepHandler([this] { ++beeps; });
        // Each message is recorded and answered with Ok at once, so a test can check its text
        // afterwards.
        vcl::setMessageHandler([this](QWidget*, const vcl::Message& m) {
            messages.push_back(m.text.toStdString());
            return vcl::MessageResult::Ok;
        });
        // Both callbacks lead to the same pass, so a button that asks for a redraw runs a full
        // Crest() inside click().
        context.GrShow = context.Crest = [this] { pass.Crest(); };
        context.ResetTimeStats = [this] { pass.ResetTimeStats(); };
        area = new QWidget(&main);
        main.resize(800, 600);
        area->setGeometry(0, 0, 800, 600);
        image1 = new QWidget(area);
        // image1 and panel2 have equal sizes but different origins, (10, 20) and (5, 5), so the
        // geometry of the cursor marks tells which of the two they were placed over.
        image1->setGeometry(10, 20, 384, 288);
        panel2 = new QWidget(area);
        panel2->setGeometry(5, 5, 384, 288);
        pb1 = new QWidget(image1);
        for (const char* name : { "SignalForm", "ModForm", "NerForm", "DefForm", "SDefForm", "Def1Form" })
            forms[name].reset(MakeMeasurementForm(context, name));
        // The image and the windows are passed as lookups, not as values: frame() replaces canvas,
        // and a test may add windows to forms after this call. A name not in the map gives
        // nullptr.
        pass.attach({ &main, image1, panel2, pb1, [this] { return &canvas; },
            [this](const std::string& name) {
                auto it = forms.find(name);
                return it == forms.end() ? nullptr : it->second.get();
            } });
        state.Windows.KZoom = 1;
    }
    void TearDown() override
    {
        // The windows were made with a reference to context, and they go first, while context, the
        // pass and the handlers still exist.
        forms.clear();
        vcl::setBeepHandler({});
        vcl::setMessageHandler({});
    }

    // Work mode 1 makes the pass read StillBitmap; buttons that need a result then run the pass at
    // once.
    void still(const Picture& p)
    {
        state.Frame.WorkMode = 1;
        state.Frame.StillBitmap = p;
    }
    // A live frame: the picture's rows stored bottom-up.
    void frame(const Picture& p)
    {
        // Rows are packed without padding to four bytes: a width of 5 gives 15 bytes per row. Row
        // y goes to Height - 1 - y, so in a picture 5 high the top row is stored last.
        frameBits.assign(p.Pixels.size(), 0);
        const size_t row = size_t(p.Width) * 3;
        for (int y = 0; y < p.Height; ++y)
            std::copy_n(p.Pixels.begin() + y * row, row, frameBits.begin() + (p.Height - 1 - y) * row);
        state.Frame.WorkMode = 2;
        state.Frame.FrameAvailable = true;
        state.Frame.Header.biWidth = p.Width;
        state.Frame.Header.biHeight = p.Height;
        // The state holds only a pointer into frameBits, valid until the next frame() call refills
        // the vector. The pointer is therefore set after the copy.
        state.Frame.FrameBits = frameBits.data();
        // The video panel's image holds the frame, upright.
        canvas = QImage(p.Pixels.data(), p.Width, p.Height, p.Width * 3, QImage::Format_BGR888).copy();
    }
    void show(const char* name) { forms.at(name)->show(); }
    std::string text(int kind) { return pass.ResultText(kind).value_or("<none>"); }
    // The cast is unchecked, so T must be the class that was made under this name; at() throws for
    // an unknown name.
    template <typename T> T* form(const char* name) { return static_cast<T*>(forms.at(name).get()); }

    // Members are constructed in the order of declaration, and a QWidget needs an existing
    // QApplication, so this must stay above main.
    QApplication& application = qtApplication();
    MeasureState state;
    MeasurementContext context { state };
    TMeasurementPass pass { context };
    QTemporaryDir dir;
    QWidget main;
    // Plain pointers, because Qt's parent chain owns them: area belongs to main, image1 and panel2
    // to area, pb1 to image1.
    QWidget *area, *image1, *panel2, *pb1;
    QImage canvas;
    std::vector<uint8_t> frameBits;
    std::map<std::string, std::unique_ptr<QWidget>> forms;
    int beeps = 0;
    std::vector<std::string> messages;
};

TEST_F(PassTest, NothingBeforeStartOrWhileClosingAndHiddenWindowsKeepTheirTexts)
{
    show("SignalForm");
    state.Frame.StillBitmap = Grey(3, 3, [](int, int) { return 50; });
    state.Frame.WorkMode = 0;
    pass.Crest();
    EXPECT_EQ(text(26), "");
    state.Frame.WorkMode = 1;
    state.Frame.Closing = true;
    pass.Crest();
    EXPECT_EQ(text(26), "");
    state.Frame.Closing = false;
    // ModForm is never shown in this test, so a text set by hand must survive the pass, although
    // SignalForm gets its values in the same run.
    form<TModForm>("ModForm")->Panel(55)->setText("old");
    pass.Crest();
    EXPECT_EQ(text(26), "5.000E+0001");
    EXPECT_EQ(form<TModForm>("ModForm")->Panel(55)->text(), "old");
    EXPECT_EQ(text(55), "<none>"); // hidden: no result for reports
}

TEST_F(PassTest, SignalInTheStillPicture)
{
    show("SignalForm");
    auto* f = form<TSignalForm>("SignalForm");
    still(Grey(3, 3, [](int x, int y) { return 3 * y + x; }));
    state.Cursor.CursorX = state.Cursor.CursorY = 1;
    pass.Crest();
    // The pixels are 0 to 8, so both the centre pixel and the mean are 4. The squared deviations
    // add up to 60, and sqrt(60 / 9) = 2.582. The spread is 8 - 0 = 8, and 255 / 2.582 = 98.76.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(text(23 + c), "4.000E+0000");
        EXPECT_EQ(text(36 + c), "4.000E+0000");
        EXPECT_EQ(text(32 + c), "2.582E+0000");
        EXPECT_EQ(text(40 + c), "8.000E+0000");
        EXPECT_EQ(text(44 + c), "3.137E-0002"); // 8 / the start value 255
        EXPECT_EQ(text(48 + c), "9.876E+0001");
        EXPECT_EQ(text(15 + c), ""); // no time statistics here
        EXPECT_EQ(text(19 + c), "");
        EXPECT_EQ(text(27 + c), "");
    }
    EXPECT_EQ(text(31), "");
    EXPECT_EQ(f->BolLabel->text(), "line1488");
    EXPECT_EQ(f->MenLabel->text(), "line1491");

    // Levels are scaled, ratios are not.
    state.Inputs.InputScale[0] = 2;
    pass.Crest();
    // The level becomes 4 * 2 = 8, while 8 / 255 = 0.03137 stays as it was.
    EXPECT_EQ(text(39), "8.000E+0000");
    EXPECT_EQ(text(47), "3.137E-0002");
    state.Inputs.InputScale[0] = 1;

    // A flat square: no deviation, so no field S/N; after storing its zero
    // difference no non-uniformity either.
    still(Grey(5, 5, [](int, int) { return 100; }));
    pass.Crest();
    EXPECT_EQ(text(47), "0.000E+0000");
    EXPECT_EQ(text(51), "");
    f->MemmaxminBtn->click(); // runs the pass at once in processing mode
    // The beep confirms that the request was carried out, and the request flag is already cleared
    // when click() returns.
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(state.Measurement.Signal.StoreMaxMinRequest);
    EXPECT_EQ(text(47), "");
    // The mean is stored only from live frames.
    f->MemBtn->click();
    EXPECT_FALSE(state.Measurement.Signal.StoreMeanRequest);
}

TEST_F(PassTest, SignalOverLiveFrames)
{
    show("SignalForm");
    auto* f = form<TSignalForm>("SignalForm");
    state.Cursor.CursorX = state.Cursor.CursorY = 2;
    for (int i = 0; i < 10; ++i) {
        // Five samples of 195 and five of 205 give a mean of 200 and a deviation of exactly 5, so
        // the ratio below is (255 - 200) / 5 = 11.
        frame(Grey(5, 5, [i](int, int) { return i % 2 ? 205 : 195; }));
        pass.Crest();
    }
    EXPECT_EQ(text(31), "10");
    EXPECT_EQ(text(22), "2.000E+0002");
    EXPECT_EQ(text(18), "5.000E+0000");
    EXPECT_EQ(text(30), "1.100E+0001"); // against the start value 255
    // With live frames the click only leaves a request, and the next pass carries it out. That
    // pass takes the last frame as a further sample, so the expected mean is read from Time
    // afterwards and not written as 200.
    f->MemBtn->click();
    pass.Crest();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(context.Signal.StoredMean[3], context.Signal.Time.mean()[3]);

    // One shot of 10 samples: the count stops there and a waiting script
    // is released once.
    f->WaitModeCB->click();
    EXPECT_TRUE(state.Measurement.Signal.OneShot);
    // Switching to one shot starts the statistics again from zero.
    EXPECT_EQ(context.Signal.Time.count(), 0);
    f->WaitNEd->setText("10");
    EXPECT_EQ(state.Measurement.Signal.SampleSize, 10);
    int released = 0;
    for (int i = 0; i < 15; ++i) {
        // Cleared before each pass, so the sum counts the passes that set the flag, not the time
        // it stays set.
        state.Script.Continue = false;
        pass.Crest();
        released += state.Script.Continue;
    }
    EXPECT_EQ(text(31), "10");
    EXPECT_EQ(released, 1);
    // A sample size below 1 is raised to 1, both in the edit and in the state.
    f->WaitNEd->setText("0");
    EXPECT_EQ(f->WaitNEd->text(), "1");
    EXPECT_EQ(state.Measurement.Signal.SampleSize, 1);
    f->WaitModeCB->click();

    // "Stat.txt" holds the samples before the frame that writes it.
    pass.ResetTimeStats();
    // After 100 the running deviation is 0 and the mean 100; after 102 they are 1 and 101. These
    // are the last two columns of the file.
    for (int y : { 100, 102 }) {
        frame(Grey(5, 5, [y](int, int) { return y; }));
        pass.Crest();
    }
    f->WrBtn->click();
    pass.Crest();
    EXPECT_FALSE(state.Measurement.Signal.WriteStatRequest);
    // Opened as binary so that the "\r\n" line ends are compared as written.
    std::ifstream in(std::filesystem::path(state.App.ProgramDir) / "Stat.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "1    100    0.000E+0000    1.000E+0002\r\n2    102    1.000E+0000    1.010E+0002\r\n");

    // A file that cannot be written is reported, and the pass goes on.
    show("ModForm");
    state.App.ProgramDir = (std::filesystem::path(state.App.ProgramDir) / "missing" / "folder").string();
    f->WrBtn->click();
    pass.Crest();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Stat.txt"), std::string::npos);
    // A value from ModForm shows that the windows after the failed write were still served; the
    // flat frame has no modulation.
    EXPECT_EQ(text(57), "0.00");
    // Each pass counts the current frame, new or not: two frames, then the two passes that were
    // asked to write.
    EXPECT_EQ(text(31), "4");
}

TEST_F(PassTest, ModulationAndItsStoredDenominators)
{
    show("ModForm");
    state.Windows.KZoom = 2;
    state.Cursor.CursorX = state.Cursor.CursorY = 4;
    // The stripes change only along x, so one figure is 0 and the other two are 150 - 50 = 100.
    still(Grey(9, 9, [](int x, int) { return x % 2 ? 150 : 50; }));
    pass.Crest();
    EXPECT_EQ(text(55), "0.00");
    EXPECT_EQ(text(56), "100.00");
    EXPECT_EQ(text(57), "100.00");
    for (int kind = 58; kind <= 63; ++kind)
        EXPECT_EQ(text(kind), "") << kind;
    // The click stores the present figures as denominators and runs the pass at once. Kinds 58 and
    // 59 show what was stored, and 62 and 63 are 100 / 100.
    form<TModForm>("ModForm")->ZnBtn->click();
    EXPECT_EQ(text(58), "0.00");
    EXPECT_EQ(text(59), "100.00");
    EXPECT_EQ(text(61), ""); // a zero denominator gives no depth
    EXPECT_EQ(text(62), "1.00");
    EXPECT_EQ(text(63), "1.00");
    // A finer pattern against the stored one.
    still(Grey(9, 9, [](int x, int) { return x % 2 ? 100 : 50; }));
    pass.Crest();
    // The new swing is 100 - 50 = 50, divided by the stored 100. A new picture does not replace
    // the denominators.
    EXPECT_EQ(text(62), "0.50");
}

TEST_F(PassTest, NonUniformityPanelsAndGrid)
{
    show("NerForm");
    auto* f = form<TNerForm>("NerForm");
    state.Measurement.NonUniformity.ApertureSize = 2;
    // Hiding and showing again makes the window take up the size set directly in the state.
    // Setting 2 stands for 3x3 and setting 1 for 1x1.
    f->hide();
    show("NerForm");
    EXPECT_EQ(f->SizeL->text(), "3x3");
    // The dark square is exactly as large as the 3x3 aperture, so one aperture can lie wholly
    // inside it and give (100 - 80) / 100 = 0.20 with no bright pixels mixed in.
    still(Grey(100, 100, [](int x, int y) { return x <= 3 && y <= 3 && x >= 1 && y >= 1 ? 80 : 100; }));
    pass.Crest();
    EXPECT_EQ(text(52), "0.00");
    EXPECT_EQ(text(53), "0.00");
    EXPECT_EQ(text(54), "0.20");
    EXPECT_EQ(f->DG1->cellText(0, 0), "0.20");
    EXPECT_EQ(f->DG1->cellColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(f->DG1->cellColor(4, 4), QColor(0, 0, 255)); // the row's rule comes after the column's
    EXPECT_EQ(f->DG1->cellColor(1, 0), QColor(0, 0, 0));
    f->ApertureSB->setValue(1);
    EXPECT_EQ(f->SizeL->text(), "1x1");
    EXPECT_EQ(state.Measurement.NonUniformity.ApertureSize, 1);
    // An all-black picture leaves nothing to divide by, so the panel and the grid cells are
    // blanked instead of keeping 0.20.
    still(Grey(100, 100, [](int, int) { return 0; }));
    pass.Crest();
    EXPECT_EQ(text(54), "");
    EXPECT_EQ(f->DG1->cellText(0, 0), "");
}

TEST_F(PassTest, DefectCountsAndTheirGuards)
{
    show("DefForm");
    show("SDefForm");
    show("ModForm");
    auto* d = form<TDefForm>("DefForm");
    d->PorogEd1->setText("100");
    d->PorogED2->setText("150");
    // The edits write to the settings as their text changes, with no pass in between.
    EXPECT_EQ(state.Measurement.Defect1.Threshold2, 150.0L);
    // One pixel of 200 lies above both thresholds, 100 and 150, on a ground of 10 that lies below
    // both.
    still(Grey(100, 100, [](int x, int y) { return x == 50 && y == 50 ? 200 : 10; }));
    pass.Crest();
    EXPECT_EQ(text(64), "0");
    EXPECT_EQ(text(65), "1");
    EXPECT_EQ(text(66), "0");
    EXPECT_EQ(text(67), "1");
    // Defect count 2 knows only two picture sizes.
    for (int kind = 68; kind <= 77; ++kind)
        EXPECT_EQ(text(kind), "") << kind;

    // Scale 0: no counts, and the later windows are still served.
    state.Inputs.InputScale[0] = 0;
    still(Grey(100, 100, [](int, int) { return 10; }));
    pass.Crest();
    EXPECT_EQ(text(65), "");
    EXPECT_EQ(text(55), "0.00");
    state.Inputs.InputScale[0] = 1;

    // 768 x 576 is one of the sizes defect count 2 accepts, so its panels are filled now.
    still(Grey(768, 576, [](int x, int y) { return x == 400 && y == 300 ? 255 : 10; }));
    pass.Crest();
    EXPECT_EQ(text(68), "1");
    EXPECT_EQ(text(69), "0");
    EXPECT_EQ(text(77), "6");

    // The zone buttons and the level factors.
    d->ZoneSB->setValue(20);
    // A zone of 20% is centred by an offset of (100 - 20) / 2 = 40.
    EXPECT_EQ(std::make_tuple(state.Measurement.Defect1.ZoneSize, state.Measurement.Defect1.ZoneOffsetX), std::make_tuple(20, 40));
    EXPECT_EQ(d->ZoneL->text(), "20%");
    // Far more clicks than needed: the offset must stop at 100 - 20 = 80, where the zone touches
    // the right edge.
    for (int i = 0; i < 50; ++i)
        d->RightB->click();
    EXPECT_EQ(state.Measurement.Defect1.ZoneOffsetX, 80);
    d->CenterBtn->click();
    EXPECT_EQ(state.Measurement.Defect1.ZoneOffsetY, 40);
    auto* s = form<TSDefForm>("SDefForm");
    EXPECT_EQ(s->PL[2]->text(), "1.5");
    // The label shows a tenth of the slider's value, so 75 reads "7.5".
    s->PORSB[0]->setValue(75);
    EXPECT_EQ(state.Measurement.Defect2.ClassThreshold1, 75);
    EXPECT_EQ(s->PL[0]->text(), "7.5");
    s->DefaultBtn->click();
    EXPECT_EQ(state.Measurement.Defect2.ClassThreshold1, 60);
    EXPECT_EQ(s->PORSB[0]->value(), 60);
}

TEST_F(PassTest, DefectListLinesAndReport)
{
    show("Def1Form");
    auto* f = form<TDef1Form>("Def1Form");
    DefectSettings3& d = state.Measurement.Defect3;
    d.ByCentralZone = false;
    d.ByThreshold = true;
    d.Threshold = 100;
    state.Measurement.Zoom.XKoef = 0.5L;
    state.Measurement.Zoom.XAdd = -3;
    // The brighter defect lies in the lower row, so a list in scanning order would differ from the
    // expected one, which begins with the highest value.
    still(Grey(20, 10, [](int x, int y) {
        if (x == 7 && y == 3)
            return 200;
        if (x == 4 && y == 6)
            return 250;
        return 10;
    }));
    pass.Crest();
    const auto& lists = state.Measurement.DefectLists;
    EXPECT_EQ(lists[DefectValues], (std::vector<std::string> { "250", "200" }));
    EXPECT_EQ(lists[DefectLevels], (std::vector<std::string> { "2.500E+0002", "2.000E+0002" }));
    EXPECT_EQ(lists[DefectColumns], (std::vector<std::string> { "-1", "1" })); // Round(2) - 3, Round(3.5) - 3
    EXPECT_EQ(lists[DefectRows], (std::vector<std::string> { "6", "3" }));
    EXPECT_EQ(lists[DefectX], (std::vector<std::string> { "4", "7" }));
    EXPECT_EQ(lists[DefectY], (std::vector<std::string> { "6", "3" }));
    ASSERT_EQ(lists[DefectReportLines].size(), 16u);
    EXPECT_EQ(lists[DefectReportLines][0], " STROKA0=HD.Q[]==6; PIXEL0=PIX.Q[]==-1;");
    EXPECT_EQ(lists[DefectReportLines][2], " STROKA2=HD.Q[]==0; PIXEL2=PIX.Q[]==0;");
    EXPECT_EQ(text(78), "2");
    EXPECT_EQ(f->RE1->toPlainText().split('\n').size(), 16);
    // Boxes over the still picture: defect (4, 6) of 20 x 10 on 384 x 288
    // at (76, 172).
    main.show();
    // One picture pixel covers 19.2 x 28.8 of the widget, so the defect sits at 4 * 19.2 = 76.8
    // and 6 * 28.8 = 172.8, cut to (76, 172). The box edges lie 10 away, at x = 66 and y = 162,
    // and its inside is not filled.
    pb1->setGeometry(0, 0, 384, 288);
    pb1->show();
    const QImage boxes = pb1->grab().toImage();
    EXPECT_EQ(boxes.pixelColor(66, 170), QColor(255, 255, 0));
    EXPECT_EQ(boxes.pixelColor(76, 162), QColor(255, 255, 0));
    EXPECT_NE(boxes.pixelColor(76, 172), QColor(255, 255, 0));

    // The level found by the search is kept and shown.
    d.ByThreshold = false;
    d.DefectCount = 1;
    pass.Crest();
    // Any level from 201 to 249 would leave just the pixel of 250; the search is expected to
    // settle on the highest of them.
    EXPECT_EQ(d.Threshold, 249);
    EXPECT_EQ(f->PorogEd1->text(), "249");
    EXPECT_EQ(text(78), "1");

    // Without rows to count, no defects are left listed.
    d.EvenLines = d.OddLines = false;
    pass.Crest();
    EXPECT_EQ(text(78), "");
    EXPECT_TRUE(lists[DefectValues].empty());
    EXPECT_TRUE(lists[DefectX].empty());
    EXPECT_EQ(lists[DefectReportLines][0], " STROKA0=HD.Q[]==0; PIXEL0=PIX.Q[]==0;");
}

TEST_F(PassTest, CursorMarksAndOverlaysOverTheLiveFrame)
{
    main.show();
    show("DefForm");
    show("NerForm");
    state.Measurement.Defect1.Threshold1 = 100;
    state.Measurement.Defect1.Threshold2 = 150;
    state.Cursor.CursorX = 400;
    state.Cursor.CursorY = 300;
    // The slow ramp from 10 to 17 stays far below both thresholds, so the bright pixel is the only
    // defect.
    frame(Grey(768, 576, [](int x, int y) { return x == 400 && y == 300 ? 200 : 10 + x / 100; }));
    pass.Crest();
    // The cross is placed over the video panel in capture mode.
    QWidget* s1 = pass.CursorShapes[0];
    EXPECT_TRUE(s1->isVisibleTo(&main));
    // The frame is shown at half size on panel2, so the cursor falls at x = 5 + 200 = 205 and y =
    // 5 + 150 = 155. The left arm covers 5 to 200 and the right arm 209 to 388, the panel's last
    // column, which leaves a gap about the cursor.
    EXPECT_EQ(s1->geometry(), QRect(5, 155, 196, 1));
    EXPECT_EQ(pass.CursorShapes[1]->geometry(), QRect(209, 155, 180, 1));
    const OverlaySink& o = pass.LastOverlays();
    EXPECT_EQ(std::count_if(o.begin(), o.end(), [](const OverlayShape& s) { return s.Type == OverlayShape::Ellipse; }), 1);
    EXPECT_EQ(std::count_if(o.begin(), o.end(), [](const OverlayShape& s) { return s.Color == kYellow; }), 81);
    // Drawn into the frame's image, on the frame's scale: the circle about
    // (400, 300) with a radius of 20 frame pixels, the zone's corner at
    // (191, 143) of the panel.
    auto colourAt = [&](int x, int y) { return canvas.pixelColor(x, y); };
    // The circle's right edge is expected at x = 400 + 20 = 420; a few pixels either way allow for
    // rounding in the drawing.
    bool red = false;
    for (int dx = -3; dx <= 3; ++dx)
        red = red || colourAt(420 + dx, 300) == QColor(255, 0, 0);
    EXPECT_TRUE(red);
    EXPECT_EQ(colourAt(400, 300), QColor(200, 200, 200)); // the circle is not filled
    EXPECT_EQ(colourAt(2, 570), QColor(10, 10, 10));

    state.Cursor.CursorStyle = 3;
    pass.Crest();
    EXPECT_FALSE(s1->isVisibleTo(&main));

    // A smaller frame: the cursor is brought inside it.
    frame(Grey(320, 240, [](int, int) { return 10; }));
    pass.Crest();
    // The cursor's own state is changed, from (400, 300) to the last pixel of the 320 x 240 frame,
    // not just the place where it is drawn.
    EXPECT_EQ(std::make_tuple(state.Cursor.CursorX, state.Cursor.CursorY), std::make_tuple(319, 239));
    // The smallest and a very large frame with the defect window still shown: a flat 7 is below
    // both thresholds, so the count must be 0.
    for (auto [w, h] : { std::pair { 1, 1 }, { 3664, 2748 } }) {
        frame(Grey(w, h, [](int, int) { return 7; }));
        pass.Crest();
        EXPECT_EQ(text(67), "0");
    }
}

TEST_F(PassTest, GraphWindowsMagnifierAndTunerByTheirPanelNames)
{
    // Windows made elsewhere, named as the reports name them.
    auto make = [this](const char* name, std::initializer_list<const char*> labels) {
        auto* w = new QWidget(nullptr, Qt::Window);
        w->setObjectName(name);
        for (const char* l : labels)
            (new QLabel(w))->setObjectName(l);
        // The map owns the window from here on, and the pass finds it at its next lookup, although
        // attach() ran earlier.
        forms[name].reset(w);
        return w;
    };
    QWidget* gr = make("GrForm", { "XRPanel", "XPanel", "DXPanel", "YRPanel", "YPanel" });
    auto* graph = new QWidget(gr);
    graph->setObjectName("Panel3");
    graph->setGeometry(10, 10, 200, 100);
    // The markers start at 1 x 5, so the full height of Panel3 checked below can only come from
    // the pass.
    for (const char* n : { "S1", "S2" }) {
        auto* s = new QWidget(gr);
        s->setObjectName(n);
        s->resize(1, 5);
    }
    make("ZoomForm", { "CXPanel", "CYPanel", "XCorrPanel", "YCorrPanel" });
    QWidget* tuner = make("TunerForm", { "CurrentDataLabel" });
    tuner->findChild<QLabel*>("CurrentDataLabel")->setText("1 kHz");
    gr->show();
    forms["ZoomForm"]->show();

    still(Grey(4, 1, [](int x, int) { return 10 * (x + 1); }));
    state.Cursor.CursorX = 3;
    state.Cursor.RefX = 1;
    state.Measurement.Zoom.XKoef = 0.5L;
    pass.Crest();
    EXPECT_EQ(text(3), "1");
    EXPECT_EQ(text(4), "3");
    EXPECT_EQ(text(5), "2");
    EXPECT_EQ(text(6), "2.000E+0001");
    EXPECT_EQ(text(7), "4.000E+0001");
    // Each of the 4 pixels takes 200 / 4 = 50 of the graph's width, so the markers for pixels 3
    // and 1 stand 186 - 86 = 100 apart.
    EXPECT_EQ(gr->findChild<QWidget*>("S1")->geometry(), QRect(186, 10, 1, 100));
    EXPECT_EQ(gr->findChild<QWidget*>("S2")->geometry(), QRect(86, 10, 1, 100));
    EXPECT_EQ(text(13), "3");
    EXPECT_EQ(text(14), "0");
    EXPECT_EQ(forms["ZoomForm"]->findChild<QLabel*>("XCorrPanel")->text(), "2"); // Round(1.5)
    // The tuner window was never shown, yet the pass has replaced its "1 kHz" with an empty text.
    EXPECT_EQ(tuner->findChild<QLabel*>("CurrentDataLabel")->text(), "");
}

} // namespace
} // namespace zelcam::measure

namespace zelcam::measure {
namespace {

TEST_F(PassTest, WorkersGiveTheSameResults)
{
    for (const char* name : { "SignalForm", "ModForm", "NerForm", "DefForm", "SDefForm", "Def1Form" })
        show(name);
    state.Measurement.Defect1.Threshold1 = 120;
    state.Measurement.Defect1.Threshold2 = 200;
    state.Measurement.Defect3.ByThreshold = false;
    state.Windows.KZoom = 20;
    state.Cursor.CursorX = 300;
    state.Cursor.CursorY = 200;
    // Reads through pass even after the parallel run; this works because both passes share the
    // context and the windows.
    auto results = [&] {
        std::vector<std::string> texts;
        for (int kind = 15; kind <= 78; ++kind)
            texts.push_back(text(kind));
        for (const auto& list : state.Measurement.DefectLists)
            texts.insert(texts.end(), list.begin(), list.end());
        return texts;
    };
    // Declared before the pass that holds its address, so it is destroyed after it.
    RowWorkers workers(4);
    TMeasurementPass parallel(context, &workers);
    parallel.attach({ &main, image1, panel2, pb1, [this] { return &canvas; },
        [this](const std::string& name) {
            auto it = forms.find(name);
            return it == forms.end() ? nullptr : it->second.get();
        } });
    // Reduces each shape to its type, colour and points, which compare with ==; the order of the
    // shapes counts too.
    auto marks = [](const OverlaySink& sink) {
        std::vector<std::tuple<int, uint32_t, std::vector<std::array<int64_t, 2>>>> out;
        for (const OverlayShape& s : sink)
            out.emplace_back(int(s.Type), s.Color, s.Points);
        return out;
    };
    // The still picture and the same picture live, where the defect counts
    // merge and draw their marks; the second size is large enough for the
    // counts to be cut into bands.
    for (auto [w, h] : { std::pair { 768, 576 }, { 1280, 1024 } }) {
        // The fixed seed makes the noise repeatable, and the picture is made once per size, so
        // still and live runs see the same pixels.
        std::mt19937 random(41);
        const Picture picture = Grey(w, h, [&](int x, int) { return int(30 + x / 4 % 200 + random() % 40); });
        for (bool live : { false, true }) {
            if (live)
                frame(picture);
            else
                still(picture);
            // The time statistics live in the shared context, so each pass is reset before its
            // run; otherwise the second would go on from the first one's samples.
            pass.ResetTimeStats();
            pass.Crest();
            const std::vector<std::string> serial = results();
            // Wipes the serial texts, so a panel the parallel pass fails to fill cannot pass by
            // still showing the old value.
            for (auto& f : forms)
                for (QLabel* label : f.second->findChildren<QLabel*>())
                    label->clear();
            parallel.ResetTimeStats();
            parallel.Crest();
            EXPECT_EQ(results(), serial) << w << live;
            EXPECT_EQ(marks(parallel.LastOverlays()), marks(pass.LastOverlays())) << w << live;
            // The texts start at kind 15, hence the index. A count other than zero shows that the
            // comparison was made on a picture with defects.
            EXPECT_NE(serial[66 - 15], "0") << w << live;
            // Overlays are produced for the live frame only; the still picture must leave the list
            // empty.
            EXPECT_EQ(pass.LastOverlays().empty(), !live) << w;
            if (w == 768) {
                EXPECT_NE(serial[77 - 15], "") << live;
            }
        }
    }
}

} // namespace
} // namespace zelcam::measure
