// Video page 1 on simulated cameras of every family through the driver, and
// on scripted cameras: what each model's setup enables and reads back, the
// requests each control sends, "Default" and the calibrations.
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <map>
#include <set>

#include "proxy/VideoPocAmpOptionPage1.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;
using Page = TCustomPropertyPageVideoProcAmp1;

namespace {

// The rows by number, as the form names their components.
const std::map<int, std::vector<std::string>> kRowComponents = {
    { 1, { "BrightnessSlider", "BrightnessEdit" } },
    { 2, { "ContrastSlider", "ContrastEdit" } },
    { 3, { "SharpnessSlider", "SharpnessEdit" } },
    { 4, { "GreenSlider", "GreenEdit" } },
    { 5, { "RedSlider", "RedEdit" } },
    { 6, { "BlueSlider", "BlueEdit" } },
    { 7, { "SaturationSlider", "SaturationEdit" } },
    { 8, { "GammaSlider", "GammaEdit" } },
};
// Labels are not numbered in step with the rows: green, row 4, was given StaticText8, so rows 5 to
// 8 sit one lower, at StaticText4 to StaticText7. Look a label up here rather than build its name
// from the row number.
const std::map<int, std::string> kRowLabels = {
    { 1, "StaticText1" }, { 2, "StaticText2" }, { 3, "StaticText3" }, { 4, "StaticText8" },
    { 5, "StaticText4" }, { 6, "StaticText5" }, { 7, "StaticText6" }, { 8, "StaticText7" },
};

// Collects the object names of enabled widgets at every depth below the page. Qt counts a child of
// a disabled parent as disabled, so switching off a container removes its contents too. Unnamed
// widgets and bevels are left out because they are not controls a model switches. Being a set, the
// result can be compared as a whole, so one control too many fails a test just as one too few
// does.
std::set<std::string> enabledNames(const QWidget* page)
{
    std::set<std::string> names;
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isEnabled() && !child->objectName().isEmpty() && !child->objectName().startsWith("Bevel"))
            names.insert(child->objectName().toStdString());
    }
    return names;
}

// Sends the focus event straight to the control, so its handler has run by the time this returns
// and no active window is needed. The reason matters: tabbing or clicking into a slider makes it
// send its value again, while ActiveWindowFocusReason, the window merely coming back to front,
// must send nothing.
void enter(QWidget* control, Qt::FocusReason reason = Qt::TabFocusReason)
{
    QFocusEvent event(QEvent::FocusIn, reason);
    QCoreApplication::sendEvent(control, &event);
}

std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

// This is property 7, which does two jobs: its value is the blue row and its flags hold the
// balance mode, 1 for automatic and 2 by hand. Red is property 2. In the logs a request reads as
// property, value, flags, so "PA.Set 7 -20 2" is blue at -20 with the balance by hand.
constexpr LONG kWhiteBalance = VideoProcAmp_WhiteBalance;

class VideoPage1Test : public PageTest {
protected:
    // Asks the camera directly, past the page, and leaves no entry in the filter's log; the
    // "Default" test relies on that when it expects an empty log after such reads. A refused read
    // marks the test as failed but lets it go on, since a function that returns a value cannot use
    // ASSERT. Pass flags to learn the mode as well.
    LONG driverValue(RecordingFilter* filter, LONG property, LONG* flags = nullptr)
    {
        LONG value = 0, f = 0;
        EXPECT_EQ(filter->camera().get(ControlSet::ProcAmp, property, value, f), S_OK) << property;
        if (flags)
            *flags = f;
        return value;
    }
};

} // namespace

// Compares the complete set of enabled controls for each model, so a setup that leaves something
// switched on from another model fails too. The slider ranges are checked just for the sliders an
// entry lists; an empty list checks none.
TEST_F(VideoPage1Test, EachModelEnablesExactlyItsControls)
{
    struct Range {
        const char* slider;
        int minimum;
        int maximum;
    };
    const struct {
        unsigned model;
        std::vector<int> labels;
        std::vector<int> rows;
        bool balanceAuto, colorCheck, calibration;
        // Set on the camera first: 1 automatic, 2 by hand. On the models
        // whose red and blue rows follow the camera's balance mode (marked
        // "switch"), those rows are enabled only by hand.
        LONG whiteBalanceFlags;
        std::vector<Range> ranges;
        // The last two members have defaults, so the position of a trailing value decides its
        // meaning: "{}, true" marks the balance switch, "{}, false, true" a scripted camera
        // without the switch, "{}, true, true" both. Model 16 is listed twice, with modes 1 and 2,
        // to cover both sides of the switch.
        bool balanceSwitch = false;
        bool scripted = false; // a camera of the model that the simulator lacks
    } cases[] = {
        { 1, { 1, 2, 5, 7 }, { 1, 2, 5, 7 }, false, true, false, 2,
            { { "ContrastSlider", -127, 127 }, { "RedSlider", -80, 79 }, { "SaturationSlider", 0, 127 } } },
        { 7, { 1, 2, 8 }, { 1, 2, 8 }, false, false, false, 2, { { "GammaSlider", 0, 1 } } },
        { 17, { 1, 2, 8 }, { 1, 2, 8 }, false, false, false, 2, { { "GammaSlider", 0, 1 } } },
        { 3, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, true, 1,
            { { "BrightnessSlider", -2047, 2047 }, { "ContrastSlider", -511, 2047 }, { "SharpnessSlider", 0, 128 },
                { "RedSlider", -127, 127 }, { "SaturationSlider", 0, 255 }, { "GammaSlider", 0, 3 } } },
        { 10, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, true, 2, {} },
        { 18, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, true, 2, {} },
        { 22, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, false, 2,
            { { "RedSlider", -512, 1535 }, { "BlueSlider", -512, 1535 }, { "GreenSlider", -127, 127 } } },
        { 27, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, true, true, false, 2,
            { { "RedSlider", -512, 1535 }, { "BlueSlider", -512, 1535 }, { "GreenSlider", -512, 1535 } } },
        { 13, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true, false, 1, {}, true },
        { 16, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true, false, 1, {}, true, true },
        { 16, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true, false, 2, {}, true, true },
        { 11, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, true, 2, {}, false, true },
        { 24, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true, false, 2, {}, true },
        { 20, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true, false, 2, {}, true },
        { 15, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, false, true, true, 2,
            { { "GreenSlider", 0, 127 }, { "RedSlider", 0, 127 }, { "BlueSlider", 0, 127 } } },
        { 14, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, false, true, 2, { { "SharpnessSlider", 0, 35 } }, true },
        { 19, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, false, false, 1, { { "SharpnessSlider", 0, 35 } }, true },
        { 2, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true, false, 2,
            { { "ContrastSlider", -127, 63 }, { "GammaSlider", 0, 127 } } },
        { 26, {}, {}, false, false, false, 2, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        RecordingFilter* filter = c.scripted ? onScript(std::make_shared<ScriptedCamera>(c.model)) : onModel(c.model);
        ASSERT_NE(filter, nullptr);
        // Where the white balance switch decides, the camera's mode counts
        // (a model without an automatic balance always answers "by hand").
        filter->camera().put(ControlSet::ProcAmp, kWhiteBalance, 0, c.whiteBalanceFlags);
        LONG flags = 0;
        driverValue(filter, kWhiteBalance, &flags);
        // The page has to be shown after the mode is put and read back, because showing runs the
        // setup that decides which rows are enabled. The expectation below uses the flags the
        // camera answered, not the ones the table asked for.
        Page* page = showPage<Page>(filter->unknown());

        std::set<std::string> expected { "DeviceIDText", "Button1" };
        std::vector<int> labels = c.labels;
        std::vector<int> rows = c.rows;
        // Model 16 by hand, for example, starts from rows 1, 2, 3, 7, 8 and gains 5 and 6, which
        // adds StaticText4, StaticText5 and both the red and blue slider and edit. In automatic
        // mode the list stays as the table has it.
        if (c.balanceSwitch && flags == 2) {
            labels.insert(labels.end(), { 5, 6 });
            rows.insert(rows.end(), { 5, 6 });
        }
        for (int label : labels)
            expected.insert(kRowLabels.at(label));
        for (int row : rows)
            expected.insert(kRowComponents.at(row).begin(), kRowComponents.at(row).end());
        if (c.balanceAuto)
            expected.insert("BalanceAuto");
        if (c.colorCheck)
            expected.insert("ColorCheck");
        if (c.calibration)
            expected.insert("CalibrationButton");
        EXPECT_EQ(enabledNames(page), expected);
        // isVisibleTo asks whether the button would show if the page did, so the answer does not
        // depend on the page really being on screen. The button must be hidden on models without
        // calibration, not merely disabled.
        EXPECT_EQ(page->CalibrationButton->isVisibleTo(page), c.calibration);
        for (const Range& range : c.ranges) {
            const auto* slider = page->findChild<QSlider*>(range.slider);
            EXPECT_EQ(slider->minimum(), range.minimum) << range.slider;
            EXPECT_EQ(slider->maximum(), range.maximum) << range.slider;
        }
    }
}

// Model 1 reuses the labels of the red and blue rows for other texts. Row 5 stays in use as "Hue",
// while row 6 gets its new text but remains disabled, in line with the rows 1, 2, 5, 7 of the
// model table.
TEST_F(VideoPage1Test, ModelOneRenamesItsRows)
{
    Page* page = showPage<Page>(onModel(1)->unknown());
    EXPECT_EQ(page->StaticText2->text(), "Contrast:");
    EXPECT_EQ(page->StaticText4->text(), "Hue");
    EXPECT_EQ(page->StaticText5->text(), "White Balance:");
    EXPECT_FALSE(page->StaticText5->isEnabled());
}

TEST_F(VideoPage1Test, ModelsWithoutASetupAreLeftAloneEvenByDefault)
{
    for (LONG model : { 0, 25, 26, 28 }) {
        auto camera = std::make_shared<ScriptedCamera>(model);
        RecordingFilter* filter = onScript(camera);
        Page* page = showPage<Page>(filter->unknown());
        EXPECT_EQ(enabledNames(page), (std::set<std::string> { "DeviceIDText", "Button1" })) << model;
        // Both clicks come before the log is taken, so the single "KS.Get 0", the model read on
        // showing, proves that neither click sent anything. Button1 is enabled here and its
        // handler does run; the calibration button is disabled, and Qt ignores click() on a
        // disabled button.
        page->Button1->click();
        page->CalibrationButton->click();
        EXPECT_EQ(filter->take(), (Log { "KS.Get 0" })) << model;
    }
}

TEST_F(VideoPage1Test, ShowingReadsBackAndEchoesWhatChanged)
{
    // The values are set in the order the page reads them: 0, 1, 4, 5, 2, 7, 3, 6. All lie within
    // model 3's slider ranges, so none is cut and each can be expected back unchanged.
    auto camera = std::make_shared<ScriptedCamera>(3);
    camera->setControl(ControlSet::ProcAmp, 0, 123);
    camera->setControl(ControlSet::ProcAmp, 1, -45);
    camera->setControl(ControlSet::ProcAmp, 4, 30);
    camera->setControl(ControlSet::ProcAmp, 5, 1);
    camera->setControl(ControlSet::ProcAmp, 2, 12);
    // The flags 2 here mean balance by hand. They leave the Auto box unchecked, and they are why
    // the red and blue requests in the log below end in 2 while the others end in 1.
    camera->setControl(ControlSet::ProcAmp, 7, -20, 2);
    camera->setControl(ControlSet::ProcAmp, 3, 77);
    camera->setControl(ControlSet::ProcAmp, 6, 0);
    RecordingFilter* filter = onScript(camera);
    // In the log below gamma goes out twice: once because the slider moved to 1, once by the
    // setup's own request. Red and blue are both read before either is assigned. Assigning red 12
    // sends the pair 12 and 0, as blue has not moved yet; assigning blue then sends 12 and -20.
    // Colour is read as 0 and sends nothing, because the box is already unchecked.
    Page* page = showPage<Page>(filter->unknown());
    // Each value assigned raises its control's handler, which sends it; the
    // red and blue handler sends both, with the blue value of the moment.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "PA.Get 0", "PA.Set 0 123 1", "PA.Get 1", "PA.Set 1 -45 1", "PA.Get 4", "PA.Set 4 30 1",
            "PA.Get 5", "PA.Set 5 1 1", "PA.Set 5 1 1", "PA.Get 2", "PA.Get 7", "PA.Set 2 12 2", "PA.Set 7 0 2",
            "PA.Set 2 12 2", "PA.Set 7 -20 2", "PA.Get 3", "PA.Set 3 77 1", "PA.Get 6" }));
    EXPECT_EQ(page->BrightnessSlider->value(), 123);
    EXPECT_EQ(text(page->BrightnessEdit), "123");
    EXPECT_EQ(page->ContrastSlider->value(), -45);
    EXPECT_EQ(page->SharpnessSlider->value(), 30);
    EXPECT_EQ(page->GammaSlider->value(), 1);
    EXPECT_EQ(text(page->GammaEdit), "0,7");
    EXPECT_EQ(page->RedSlider->value(), 12);
    EXPECT_EQ(page->BlueSlider->value(), -20);
    EXPECT_EQ(text(page->BlueEdit), "-20");
    EXPECT_FALSE(page->BalanceAuto->isChecked());
    EXPECT_EQ(page->SaturationSlider->value(), 77);
    EXPECT_FALSE(page->ColorCheck->isChecked());

    // Shown again: the model is read again, nothing changed is sent, except
    // the gamma request the setup always makes.
    page->Show(SW_HIDE);
    page->Show(SW_SHOW);
    // Gamma appears once here, against twice on the first showing: the slider already stands at 1,
    // so assigning 1 raises no handler and just the setup's own request is left. The list is used
    // twice below, the second time without a "KS.Get 0" in front.
    const Log reads { "PA.Get 0", "PA.Get 1", "PA.Get 4", "PA.Get 5", "PA.Set 5 1 1", "PA.Get 2", "PA.Get 7",
        "PA.Get 3", "PA.Get 6" };
    Log expected { "KS.Get 0" };
    expected.insert(expected.end(), reads.begin(), reads.end());
    // Brought to front again, the page also runs its activation: the setup
    // once more, with the model it has.
    expected.insert(expected.end(), reads.begin(), reads.end());
    EXPECT_EQ(filter->take(), expected);

    // A read the camera refuses leaves the control as it was.
    camera->refusedGets.insert({ ControlSet::ProcAmp, 0 });
    camera->setControl(ControlSet::ProcAmp, 1, 99);
    // Contrast is read after brightness, so its arrival at 99 shows that one refused read does not
    // end the read-back for the controls that follow.
    page->Show(SW_SHOW);
    EXPECT_EQ(page->BrightnessSlider->value(), 123);
    EXPECT_EQ(page->ContrastSlider->value(), 99);
}

TEST_F(VideoPage1Test, ReadBackFillsTheControlsOnEveryFamily)
{
    // Values put to the driver first; the page shows what the driver then
    // answers, within its sliders' ranges.
    const struct {
        unsigned model;
        std::vector<std::pair<LONG, const char*>> reads; // property, slider
    } cases[] = {
        { 1, { { 0, "BrightnessSlider" }, { 1, "ContrastSlider" }, { 3, "SaturationSlider" }, { 2, "RedSlider" } } },
        { 7, { { 0, "BrightnessSlider" }, { 1, "ContrastSlider" }, { 4, "SharpnessSlider" }, { 5, "GammaSlider" } } },
        { 10, { { 0, "BrightnessSlider" }, { 1, "ContrastSlider" }, { 4, "SharpnessSlider" }, { 5, "GammaSlider" },
                  { 2, "RedSlider" }, { 7, "BlueSlider" }, { 3, "SaturationSlider" } } },
        { 13, { { 0, "BrightnessSlider" }, { 4, "SharpnessSlider" }, { 5, "GammaSlider" }, { 3, "SaturationSlider" } } },
        { 15, { { 0, "BrightnessSlider" }, { 2, "RedSlider" }, { 7, "BlueSlider" }, { 3, "SaturationSlider" } } },
        { 22, { { 0, "BrightnessSlider" }, { 1, "ContrastSlider" }, { 2, "RedSlider" }, { 7, "BlueSlider" } } },
        { 2, { { 0, "BrightnessSlider" }, { 1, "ContrastSlider" }, { 5, "GammaSlider" }, { 3, "SaturationSlider" } } },
    };
    // Indexed by property number, not by row: sharpness, property 4, gets 9 and blue, property 7,
    // gets -33. Zero at properties 2 and 6 means that red is expected at its middle and that
    // colour, which no entry reads, is not used.
    const LONG wanted[] = { 37, 21, 0, 55, 9, 1, 0, -33 }; // by property 0 to 7
    for (const auto& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        RecordingFilter* filter = onModel(c.model);
        ASSERT_NE(filter, nullptr);
        std::map<LONG, LONG> answered;
        for (const auto& [property, slider] : c.reads) {
            // The value is read back at once because a model may answer something other than what
            // was put. The page is held to that answer, so the test does not depend on how each
            // family treats a value.
            filter->camera().put(ControlSet::ProcAmp, property, wanted[property], 2);
            answered[property] = driverValue(filter, property);
        }
        Page* page = showPage<Page>(filter->unknown());
        for (const auto& [property, name] : c.reads) {
            const auto* slider = page->findChild<QSlider*>(name);
            // The slider cannot leave its range, so the answer is cut the same way before
            // comparing. On model 15 blue runs from 0 to 127, so an answer of -33 would have to
            // show as 0. Disabled rows are filled too: model 7 has no sharpness row enabled, yet
            // its slider is checked here.
            EXPECT_EQ(slider->value(), std::clamp<int>(answered[property], slider->minimum(), slider->maximum()))
                << name;
        }
    }
}

TEST_F(VideoPage1Test, EachControlSendsItsRequests)
{
    RecordingFilter* filter = onModel(3);
    ASSERT_NE(filter, nullptr);
    Page* page = showPage<Page>(filter->unknown());
    // Brings the controls that matter to a known state, so that the steps below are real changes:
    // Qt raises no handler when a slider or box is given the value it already has. The take() that
    // follows throws away what showing and this preparation sent.
    page->BalanceAuto->setChecked(true);
    page->RedSlider->setValue(0);
    page->BlueSlider->setValue(0);
    page->ColorCheck->setChecked(true);
    page->BrightnessSlider->setValue(0);
    filter->take();

    // The steps run in order on one page and build on each other. Red stays at 5 after its step,
    // which is why every later blue or Auto step sends "PA.Set 2 5" first. Unchecking Auto changes
    // the flags of that pair from 1 to 2, and they stay 2 to the end. A step put in between or
    // moved changes what the later ones must expect.
    const struct {
        const char* what;
        std::function<void()> act;
        Log requests;
    } steps[] = {
        { "brightness", [&] { page->BrightnessSlider->setValue(321); }, { "PA.Set 0 321 1" } },
        { "brightness unchanged", [&] { page->BrightnessSlider->setValue(321); }, {} },
        { "contrast", [&] { page->ContrastSlider->setValue(-77); }, { "PA.Set 1 -77 1" } },
        { "sharpness", [&] { page->SharpnessSlider->setValue(40); }, { "PA.Set 4 40 1" } },
        { "saturation", [&] { page->SaturationSlider->setValue(200); }, { "PA.Set 3 200 1" } },
        { "gamma", [&] { page->GammaSlider->setValue(3); }, { "PA.Set 5 3 1" } },
        { "red, automatic balance", [&] { page->RedSlider->setValue(5); }, { "PA.Set 2 5 1", "PA.Set 7 0 1" } },
        { "blue sends red too", [&] { page->BlueSlider->setValue(-7); }, { "PA.Set 2 5 1", "PA.Set 7 -7 1" } },
        { "balance by hand", [&] { page->BalanceAuto->setChecked(false); }, { "PA.Set 2 5 2", "PA.Set 7 -7 2" } },
        { "blue by hand", [&] { page->BlueSlider->setValue(3); }, { "PA.Set 2 5 2", "PA.Set 7 3 2" } },
        { "colour off", [&] { page->ColorCheck->setChecked(false); }, { "PA.Set 6 0 1" } },
        { "colour on", [&] { page->ColorCheck->click(); }, { "PA.Set 6 1 1" } },
        { "entering brightness", [&] { enter(page->BrightnessSlider); }, { "PA.Set 0 321 1" } },
        { "entering gamma", [&] { enter(page->GammaSlider, Qt::MouseFocusReason); }, { "PA.Set 5 3 1" } },
        { "entering Auto", [&] { enter(page->BalanceAuto); }, { "PA.Set 2 5 2", "PA.Set 7 3 2" } },
        { "entering Color", [&] { enter(page->ColorCheck); }, {} },
        { "window back to front", [&] { enter(page->BrightnessSlider, Qt::ActiveWindowFocusReason); }, {} },
        { "brightness past its end", [&] { page->BrightnessSlider->setValue(5000); }, { "PA.Set 0 2047 1" } },
    };
    for (const auto& step : steps) {
        // Taking the log after each action ties every request to its step. An empty list is a real
        // expectation: the action must send nothing.
        step.act();
        EXPECT_EQ(filter->take(), step.requests) << step.what;
    }

    EXPECT_EQ(text(page->BrightnessEdit), "2047");
    EXPECT_EQ(text(page->ContrastEdit), "-77");
    EXPECT_EQ(text(page->RedEdit), "5");
    EXPECT_EQ(text(page->BlueEdit), "3");
    // The driver holds what was sent last.
    EXPECT_EQ(driverValue(filter, 0), 2047);
    LONG flags = 0;
    EXPECT_EQ(driverValue(filter, kWhiteBalance, &flags), 3);
    EXPECT_EQ(flags, 2);
}

TEST_F(VideoPage1Test, GammaTextsFollowTheModelsCurves)
{
    const struct {
        unsigned model;
        std::vector<std::string> texts; // by position
    } cases[] = {
        { 3, { "1", "0,7", "0,57", "0,45" } },
        { 7, { "1", "0,45" } },
    };
    for (const auto& c : cases) {
        Page* page = showPage<Page>(onModel(c.model)->unknown());
        // Walks from the highest position down, so that position 0 is reached by a real move.
        // Starting at 0 could find the slider already there, and then no handler would write the
        // text. The texts use a decimal comma, and the same position can differ by model: position
        // 1 is "0,7" on model 3 and "0,45" on model 7.
        for (int position = static_cast<int>(c.texts.size()) - 1; position >= 0; --position) {
            page->GammaSlider->setValue(position);
            EXPECT_EQ(text(page->GammaEdit), c.texts[static_cast<size_t>(position)]) << c.model << " at " << position;
        }
    }

    // Model 2 has 128 curves; beyond the fourth the text stays, the value goes.
    RecordingFilter* filter = onModel(2);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->GammaSlider->maximum(), 127);
    // Puts the text at "0,45", the fourth and last one, so that it can be seen to stay unchanged
    // when the slider goes on to 5 and the request still carries 5.
    page->GammaSlider->setValue(3);
    filter->take();
    page->GammaSlider->setValue(5);
    EXPECT_EQ(text(page->GammaEdit), "0,45");
    EXPECT_EQ(filter->take(), (Log { "PA.Set 5 5 1" }));
    page->Button1->click();
    EXPECT_EQ(page->GammaSlider->value(), 17);
}

// On these models property 6 carries two things: green times 256, plus 1 when colour is on. Green
// 5 with colour gives 5 * 256 + 1 = 1281, and without colour 1280. Either control therefore sends
// the combined value, and must take the other's present state into it.
TEST_F(VideoPage1Test, GreenRidesOnTheColourRequestOnTwoModels)
{
    for (unsigned model : { 27u, 15u }) {
        SCOPED_TRACE("model " + std::to_string(model));
        RecordingFilter* filter = onModel(model);
        Page* page = showPage<Page>(filter->unknown());
        page->ColorCheck->setChecked(true);
        page->GreenSlider->setValue(0);
        filter->take();
        page->GreenSlider->setValue(5);
        EXPECT_EQ(filter->take(), (Log { "PA.Set 6 1281 1" }));
        EXPECT_EQ(text(page->GreenEdit), "5");
        page->ColorCheck->setChecked(false);
        EXPECT_EQ(filter->take(), (Log { "PA.Set 6 1280 1" }));
        enter(page->GreenSlider);
        EXPECT_EQ(filter->take(), (Log { "PA.Set 6 1280 1" }));
        // Model 15 is left out because its green slider starts at 0 and cannot hold -2. Colour is
        // off at this point, so the value is -2 * 256 = -512 with nothing added.
        if (model == 27) {
            // A negative green goes out in two's complement.
            page->GreenSlider->setValue(-2);
            EXPECT_EQ(filter->take(), (Log { "PA.Set 6 -512 1" }));
        }

        // The driver gives green back with the colour bit.
        page->GreenSlider->setValue(42);
        page->ColorCheck->setChecked(true);
        // A second page on the same filter has to learn its state from the camera. The last
        // request was 42 * 256 + 1 = 10753, which must come apart again into green 42 and a
        // checked colour box.
        Page* again = showPage<Page>(filter->unknown());
        EXPECT_EQ(again->GreenSlider->value(), 42);
        EXPECT_TRUE(again->ColorCheck->isChecked());
    }
}

TEST_F(VideoPage1Test, AutoSwitchesTheBalanceRowsOnModel14)
{
    RecordingFilter* filter = onModel(14);
    // Puts the balance by hand before the page is shown, so that the red and blue rows start out
    // enabled and checking Auto has something to switch off. Checking it must also send the red
    // and blue pair with flags 1.
    filter->camera().put(ControlSet::ProcAmp, kWhiteBalance, 0, 2);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_TRUE(page->RedSlider->isEnabled());
    filter->take();
    page->BalanceAuto->setChecked(true);
    EXPECT_FALSE(page->RedSlider->isEnabled());
    EXPECT_FALSE(page->StaticText5->isEnabled());
    EXPECT_FALSE(page->BlueEdit->isEnabled());
    EXPECT_EQ(filter->take(), (Log { "PA.Set 2 0 1", "PA.Set 7 0 1" }));
    page->BalanceAuto->setChecked(false);
    EXPECT_TRUE(page->RedSlider->isEnabled());
    EXPECT_TRUE(page->StaticText4->isEnabled());

    // On another model the box switches nothing.
    Page* other = showPage<Page>(onModel(10)->unknown());
    other->BalanceAuto->setChecked(true);
    EXPECT_TRUE(other->RedSlider->isEnabled());
}

TEST_F(VideoPage1Test, DefaultRestoresTheModelsDefaults)
{
    const struct {
        unsigned model;
        Page::Defaults defaults;
    } cases[] = {
        { 3, { 0, 0, 80, 0, 0, 0, 96, 2, 0 } },
        { 10, { 0, 0, 80, 0, 0, 0, 96, 2, 0 } },
        { 22, { 0, 0, 80, 0, 0, 0, 96, 2, 0 } },
        { 13, { 0, 0, 96, 0, 0, 0, 96, 3, 0 } },
        { 24, { 0, 0, 96, 0, 0, 0, 0, 3, 1 } },
        { 14, { 0, 0, 9, 0, 0, 0, 96, 3, 0 } },
        { 15, { 0, 0, 96, 0, 0, 0, 96, 3, 0 } },
        { 7, { 0, 0, 100, 0, 0, 0, 0, 1, 0 } },
        { 1, { 0, 80, 80, 0, 0, 0, 80, 0, 0 } },
        { 2, { 0, 0, 100, 0, 0, 0, 88, 17, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        RecordingFilter* filter = onModel(c.model);
        ASSERT_NE(filter, nullptr);
        Page* page = showPage<Page>(filter->unknown());
        // Away from every default first.
        page->BrightnessSlider->setValue(30);
        page->ContrastSlider->setValue(20);
        page->SharpnessSlider->setValue(3);
        page->SaturationSlider->setValue(50);
        // Picks a position other than the default, so that "Default" really has to move the
        // slider: 0 for model 7, whose default is 1, and 1 for the rest. The colour box below is
        // set the same way, to the opposite of its default; mono 0 stands for a checked box.
        // Setting values from code works on disabled controls too, so one sequence serves all
        // models.
        page->GammaSlider->setValue(c.defaults.gamma == 1 ? 0 : 1);
        page->BalanceAuto->setChecked(false);
        page->RedSlider->setValue(-4);
        page->BlueSlider->setValue(6);
        page->ColorCheck->setChecked(c.defaults.mono == 0 ? false : true);
        filter->take();

        page->Button1->click();
        const Page::Defaults& d = c.defaults;
        EXPECT_EQ(page->BrightnessSlider->value(), d.brightness);
        EXPECT_EQ(page->ContrastSlider->value(), d.contrast);
        EXPECT_EQ(page->SharpnessSlider->value(), d.sharpness);
        EXPECT_EQ(page->SaturationSlider->value(), d.saturation);
        EXPECT_EQ(page->GammaSlider->value(), d.gamma);
        EXPECT_EQ(page->RedSlider->value(), d.red);
        EXPECT_EQ(page->BlueSlider->value(), d.blue);
        EXPECT_TRUE(page->BalanceAuto->isChecked());
        EXPECT_EQ(page->ColorCheck->isChecked(), d.mono == 0);
        // Each value went to the camera through its handler, in the order
        // "Default" assigns them.
        const Log sent = filter->take();
        // Gives the position of the first matching request, or sent.size() if there is none. A
        // request missing on the left of EXPECT_LT thus fails, as no position is greater than
        // that. Together the checks hold brightness before contrast, then gamma before saturation
        // before sharpness, with colour last of all.
        auto at = [&](const std::string& request) { return std::find(sent.begin(), sent.end(), request) - sent.begin(); };
        EXPECT_LT(at("PA.Set 0 0 1"), at("PA.Set 1 " + std::to_string(d.contrast) + " 1"));
        EXPECT_LT(at("PA.Set 5 " + std::to_string(d.gamma) + " 1"), at("PA.Set 3 " + std::to_string(d.saturation) + " 1"));
        EXPECT_LT(at("PA.Set 3 " + std::to_string(d.saturation) + " 1"), at("PA.Set 4 " + std::to_string(d.sharpness) + " 1"));
        EXPECT_EQ(sent.back(), d.mono == 0 ? "PA.Set 6 1 1" : "PA.Set 6 0 1");
        // The camera holds the defaults, the balance automatic again.
        EXPECT_EQ(driverValue(filter, 0), d.brightness);
        EXPECT_EQ(driverValue(filter, 1), d.contrast);
        EXPECT_EQ(driverValue(filter, 3), d.saturation);
        // The balance went out automatic.
        const auto lastBlue = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& r) { return r.starts_with("PA.Set 7 "); });
        ASSERT_NE(lastBlue, sent.rend());
        EXPECT_TRUE(lastBlue->ends_with(" 1")) << *lastBlue;
        // Everything at its default: "Default" again sends nothing.
        page->Button1->click();
        EXPECT_EQ(filter->take(), Log {});
    }
}

TEST_F(VideoPage1Test, Model10CalibrationTakesTheSensorsGainsAfterTwelveSeconds)
{
    RecordingFilter* filter = onModel(10);
    Page* page = showPage<Page>(filter->unknown());
    page->BalanceAuto->setChecked(true);
    page->RedSlider->setValue(4);
    page->BlueSlider->setValue(-6);
    filter->take();
    // Has to be set before the click, since the whole calibration runs inside click(). The
    // function is called in place of the wait, which is just recorded in waits, so the test can
    // look at the page half way and put the sensor's results in place without losing twelve
    // seconds.
    duringDelay = [&] {
        EXPECT_EQ(page->CalibrationButton->text(), "Wait...!");
        EXPECT_FALSE(page->CalibrationButton->isEnabled());
        // The sensor's white balance has settled on these gains.
        sim_->setChipRegister(0x60, 1, 0);   // blue
        sim_->setChipRegister(0x60, 2, 255); // red
    };
    page->CalibrationButton->click();
    EXPECT_EQ(waits, (std::vector<int32_t> { 12000 }));
    // The gain is taken relative to 128: 255 - 128 = 127, exactly the slider's upper end.
    EXPECT_EQ(page->RedSlider->value(), 127);
    EXPECT_EQ(page->BlueSlider->value(), -127); // 0 - 128, held at the slider's end
    EXPECT_FALSE(page->BalanceAuto->isChecked());
    EXPECT_EQ(page->CalibrationButton->text(), "Calibration");
    EXPECT_TRUE(page->CalibrationButton->isEnabled());
    // The first pair starts the balance in automatic mode. Each register is then preset with
    // "KS.Set 4" on chip 96 (0x60) and read with "KS.Get 3". Red and blue are assigned one after
    // the other, so red's request still carries the old blue, -6. Unchecking Auto comes last and
    // sends the final pair with flags 2, which fixes the measured gains.
    EXPECT_EQ(filter->take(),
        (Log { "PA.Set 2 4 1", "PA.Set 7 -6 1", "KS.Set 4 96 1 0", "KS.Get 3", "KS.Set 4 96 2 0", "KS.Get 3",
            "PA.Set 2 127 1", "PA.Set 7 -6 1", "PA.Set 2 127 1", "PA.Set 7 -127 1", "PA.Set 2 127 2",
            "PA.Set 7 -127 2" }));
}

TEST_F(VideoPage1Test, Model15CalibrationRunsTheAuxiliaryDeviceAndTakesTheHighBytes)
{
    RecordingFilter* filter = onModel(15);
    Page* page = showPage<Page>(filter->unknown());
    page->ColorCheck->setChecked(true);
    page->GreenSlider->setValue(2);
    page->RedSlider->setValue(3);
    page->BlueSlider->setValue(4);
    filter->take();
    // The three values differ in their high bytes so that a mix-up of the colours would show: 0x12
    // is 18 for green, 0x40 is 64 for blue, and 0xFF is 255 for red, more than the slider's 127.
    // The low byte 0x34 must leave no trace.
    duringDelay = [&] {
        EXPECT_EQ(sim_->chipRegister(0xBC, 0), 1); // measuring
        sim_->setChipRegister(0xBA, 0x2B, 0x1234);
        sim_->setChipRegister(0xBA, 0x2C, 0x4000);
        sim_->setChipRegister(0xBA, 0x2D, 0xFF00);
    };
    page->CalibrationButton->click();
    EXPECT_EQ(waits, (std::vector<int32_t> { 12000 }));
    EXPECT_EQ(page->RedSlider->value(), 127); // 0xFF, held at the slider's end
    EXPECT_EQ(page->BlueSlider->value(), 0x40);
    EXPECT_EQ(page->GreenSlider->value(), 0x12);
    EXPECT_EQ(sim_->chipRegister(0xBC, 0), 0);
    const Log sent = filter->take();
    // The colour request is 2 * 256 + 1 = 513, green 2 with colour on. The device numbers are
    // decimal here: 700 is 0x2BC and 698 is 0x2BA, whose low bytes are the chips 0xBC and 0xBA
    // used above, and 43 to 45 are the registers 0x2B to 0x2D.
    const Log start { "PA.Set 2 3 1", "PA.Set 7 4 1", "PA.Set 6 513 1", "KS.Set 3 700 0 1", "KS.Set 4 698 43 0",
        "KS.Get 3", "KS.Set 4 698 44 0", "KS.Get 3", "KS.Set 4 698 45 0", "KS.Get 3" };
    // Guards the copy of the first entries below, which would run past the end of a shorter log.
    // The one extra entry is the request that stops the measurement. What the sliders send in
    // between is left open; the order at the start and the stop at the very end are what must
    // hold.
    ASSERT_GE(sent.size(), start.size() + 1);
    EXPECT_EQ(Log(sent.begin(), sent.begin() + static_cast<long>(start.size())), start);
    EXPECT_EQ(sent.back(), "KS.Set 3 700 0 0");
}

TEST_F(VideoPage1Test, Model14CalibrationLetsExposureAndBalanceRunThenTakesTheBalance)
{
    auto camera = std::make_shared<ScriptedCamera>(14);
    camera->setControl(ControlSet::ProcAmp, kWhiteBalance, 0, 2);
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    page->RedSlider->setValue(4);
    filter->take();
    // The camera's own balance is played by changing its values during the wait. That red ends at
    // 40 and blue at -30 proves the page reads them after waiting, not before.
    duringDelay = [&] {
        camera->setControl(ControlSet::ProcAmp, 2, 40, 1);
        camera->setControl(ControlSet::ProcAmp, kWhiteBalance, -30, 1);
    };
    page->CalibrationButton->click();
    EXPECT_EQ(waits, (std::vector<int32_t> { 2500 }));
    EXPECT_TRUE(page->BalanceAuto->isChecked());
    EXPECT_EQ(page->RedSlider->value(), 40);
    EXPECT_EQ(page->BlueSlider->value(), -30);
    EXPECT_FALSE(page->RedSlider->isEnabled()); // automatic balance on model 14
    // Exposure, camera control property 4, is automatic from the first request and goes back to by
    // hand with the last, so it can settle during the wait. Red and blue are both read before
    // either is assigned; red's handler also sends blue, still 0 then, and a later read of
    // property 7 could meet that 0 instead of -30.
    EXPECT_EQ(filter->take(),
        (Log { "CC.Set 4 256 1", "PA.Set 2 4 1", "PA.Set 7 0 1", "PA.Get 2", "PA.Get 7", "PA.Set 2 4 1",
            "PA.Set 7 0 1", "PA.Set 2 40 1", "PA.Set 7 0 1", "PA.Set 2 40 1", "PA.Set 7 -30 1", "CC.Set 4 256 2" }));
}

TEST_F(VideoPage1Test, CalibrationWithoutARoutineOrWithAnUnreadableSensorChangesNothing)
{
    // Model 3 shows the button but has nothing to calibrate.
    RecordingFilter* filter = onModel(3);
    Page* page = showPage<Page>(filter->unknown());
    filter->take();
    page->CalibrationButton->click();
    EXPECT_EQ(filter->take(), Log {});
    // No wait means the click ended before any measurement, rather than waiting and then finding
    // nothing to do.
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(page->CalibrationButton->text(), "Calibration");

    // A register the camera will not preset is not read, and the slider
    // keeps its place rather than taking another register's value.
    auto camera = std::make_shared<ScriptedCamera>(10);
    camera->setControl(ControlSet::ProcAmp, kWhiteBalance, 0, 1);
    // Refuses the request that selects a register. In the log below each "KS.Set 4" is therefore
    // not followed by a "KS.Get 3", unlike in a calibration that succeeds.
    camera->refusedCustom.insert({ REQ_I2C_ADDR, KSPROPERTY_TYPE_SET });
    RecordingFilter* scripted = onScript(camera);
    Page* refused = showPage<Page>(scripted->unknown());
    // Red is moved off 0 so that keeping its place can be told from being reset. The calibration
    // still runs to its end without readings: it unchecks Auto, which sends the unchanged 9 and 0
    // once more with flags 2.
    refused->RedSlider->setValue(9);
    scripted->take();
    refused->CalibrationButton->click();
    EXPECT_EQ(refused->RedSlider->value(), 9);
    EXPECT_EQ(scripted->take(),
        (Log { "PA.Set 2 9 1", "PA.Set 7 0 1", "KS.Set 4 96 1 0", "KS.Set 4 96 2 0", "PA.Set 2 9 2", "PA.Set 7 0 2" }));
}
