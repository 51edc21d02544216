// Video page 2, the four-input analog camera's picture page: its setup and
// read-back on model 1, the requests of its controls, "Default", the colour
// standard box, and the page left alone on other models.
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <set>

#include "proxy/VideoPocAmpOptionPage2.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;
using Page = TCustomPropertyPageVideoProcAmp2;

namespace {

// Gathers the object names of the widgets below the page, at any depth, that are enabled.
// isEnabled() is the effective state, so a control inside a disabled parent counts as disabled.
// Unnamed widgets are left out, since a test could not name them, and the set makes the order of
// the children irrelevant.
std::set<std::string> enabledNames(const QWidget* page)
{
    std::set<std::string> names;
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isEnabled() && !child->objectName().isEmpty())
            names.insert(child->objectName().toStdString());
    }
    return names;
}

// Scripts a model 1 camera with a different value for each control, so that a value landing in the
// wrong row shows up. Gain alone is given a fourth argument, 1, and the page shows it with
// GainAuto ticked. Hue gets 33 so that a read of it could not pass for the slider's untouched 0.
std::shared_ptr<ScriptedCamera> analogCamera()
{
    auto camera = std::make_shared<ScriptedCamera>(1);
    camera->setControl(ControlSet::ProcAmp, 0, 10);
    camera->setControl(ControlSet::ProcAmp, 1, 20);
    camera->setControl(ControlSet::ProcAmp, 9, 300, 1);
    camera->setControl(ControlSet::ProcAmp, 4, 3);
    camera->setControl(ControlSet::ProcAmp, 3, 90);
    camera->setControl(ControlSet::ProcAmp, 6, 1);
    camera->setControl(ControlSet::ProcAmp, 2, 33); // hue: never read
    return camera;
}

class VideoPage2Test : public PageTest { };

} // namespace

TEST_F(VideoPage2Test, Model1EnablesEveryRowAndReadsAllButHue)
{
    RecordingFilter* filter = onScript(analogCamera());
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(enabledNames(page),
        (std::set<std::string> { "DeviceIDText", "Button1", "SecamCheck", "StaticText1", "BrightnessSlider",
            "BrightnessEdit", "ContrastLabel", "ContrastSlider", "ContrastEdit", "GainLabel", "GainSlider", "GainEdit",
            "GainAuto", "StaticText5", "SharpnessSlider", "SharpnessEdit", "StaticText3", "SaturationSlider",
            "SaturationEdit", "StaticText4", "HueSlider", "HueEdit", "ColorCheck" }));
    // The ranges have to be in place before the values are read, because a Qt slider clamps to its
    // maximum: with 255 as its end the gain of 300 would be cut short.
    EXPECT_EQ(page->ContrastSlider->maximum(), 127);
    EXPECT_EQ(page->GainSlider->maximum(), 511);
    EXPECT_EQ(page->SaturationSlider->maximum(), 127);
    EXPECT_EQ(page->SharpnessSlider->maximum(), 4);
    EXPECT_EQ(page->StaticText4->text(), "Hue");
    EXPECT_EQ(page->StaticText3->text(), "Saturation");
    // Each value read is sent back as the slider or box takes it. Gain is sent twice: ticking
    // GainAuto first sends 255, where the form put the slider, and then the slider moves to the
    // 300 that was read. Property 2, hue, has no request at all. The last two entries read the
    // colour standard: KS.Set 4 names chip 74 and register 14, then KS.Get 3 fetches the value.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "PA.Get 0", "PA.Set 0 10 1", "PA.Get 1", "PA.Set 1 20 1", "PA.Get 9", "PA.Set 9 255 1",
            "PA.Set 9 300 1", "PA.Get 4", "PA.Set 4 3 1", "PA.Get 3", "PA.Set 3 90 1", "PA.Get 6", "PA.Set 6 1 1",
            "KS.Set 4 74 14 0", "KS.Get 3" }));
    EXPECT_TRUE(page->GainAuto->isChecked());
    EXPECT_EQ(page->GainSlider->value(), 300);
    EXPECT_EQ(page->GainEdit->text(), "300");
    EXPECT_EQ(page->SharpnessSlider->value(), 3);
    EXPECT_EQ(page->HueSlider->value(), 0); // where it was
    EXPECT_TRUE(page->ColorCheck->isChecked());
    EXPECT_FALSE(page->SecamCheck->isChecked());
}

TEST_F(VideoPage2Test, ControlsSendTheirRequestsGainWithItsMode)
{
    RecordingFilter* filter = onScript(analogCamera());
    Page* page = showPage<Page>(filter->unknown());
    // Drops the requests of the page's setup, so that the first step is compared with its own
    // requests only.
    filter->take();
    // The steps share one page and must stay in this order. Unticking Auto sends 100 because the
    // step before left the slider there, and Default sends gain with mode 2 because Auto is still
    // off. By then all six sliders stand away from their defaults, so each of them sends a
    // request. The second Default moves nothing and therefore sends nothing.
    const struct {
        const char* what;
        std::function<void()> act;
        Log requests;
    } steps[] = {
        { "gain, automatic", [&] { page->GainSlider->setValue(100); }, { "PA.Set 9 100 1" } },
        { "gain by hand", [&] { page->GainAuto->setChecked(false); }, { "PA.Set 9 100 2" } },
        { "gain, by hand", [&] { page->GainSlider->setValue(50); }, { "PA.Set 9 50 2" } },
        { "entering Auto", [&] {
             // The event is sent straight to the box, so the step does not depend on the window
             // being active. Entering the box repeats the gain with its present mode, 50 and 2,
             // without changing the tick.
             QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
             QCoreApplication::sendEvent(page->GainAuto, &event);
         }, { "PA.Set 9 50 2" } },
        { "hue", [&] { page->HueSlider->setValue(5); }, { "PA.Set 2 5 1" } },
        { "brightness", [&] { page->BrightnessSlider->setValue(-7); }, { "PA.Set 0 -7 1" } },
        { "contrast", [&] { page->ContrastSlider->setValue(100); }, { "PA.Set 1 100 1" } },
        { "sharpness past its end", [&] { page->SharpnessSlider->setValue(9); }, { "PA.Set 4 4 1" } },
        { "saturation", [&] { page->SaturationSlider->setValue(60); }, { "PA.Set 3 60 1" } },
        { "colour off", [&] { page->ColorCheck->setChecked(false); }, { "PA.Set 6 0 1" } },
        { "colour on", [&] { page->ColorCheck->setChecked(true); }, { "PA.Set 6 1 1" } },
        { "Default", [&] { page->Button1->click(); },
            { "PA.Set 0 0 1", "PA.Set 1 80 1", "PA.Set 9 117 2", "PA.Set 2 0 1", "PA.Set 3 80 1", "PA.Set 4 1 1" } },
        { "Default again", [&] { page->Button1->click(); }, {} },
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(filter->take(), step.requests) << step.what;
    }
    // The edits follow their sliders: both hold what Default set, not the 50 and 4 from before.
    EXPECT_EQ(page->GainEdit->text(), "117");
    EXPECT_EQ(page->SharpnessEdit->text(), "1");
}

TEST_F(VideoPage2Test, OnTheSimulatedAnalogCameraDefaultReachesTheDriver)
{
    RecordingFilter* filter = onModel(1);
    ASSERT_NE(filter, nullptr);
    // The values go into the camera before the page is shown, since the page reads them while it
    // is being set up.
    filter->camera().put(ControlSet::ProcAmp, VideoProcAmp_Brightness, 12, 2);
    filter->camera().put(ControlSet::ProcAmp, VideoProcAmp_Saturation, 40, 2);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->DeviceIDText->text(), "Device ID - AV4 Quad");
    EXPECT_EQ(page->BrightnessSlider->value(), 12);
    EXPECT_EQ(page->SaturationSlider->value(), 40);
    page->Button1->click();
    // Property numbers and the values Default must leave in the camera itself, not just in the
    // request log. Brightness goes from 12 to 0 and saturation from 40 to 80, which shows that the
    // values put in above were replaced.
    const struct {
        LONG property;
        LONG value;
    } expected[] = { { 0, 0 }, { 1, 80 }, { 9, 117 }, { 4, 1 }, { 2, 0 }, { 3, 80 }, { 6, 1 } };
    for (const auto& e : expected) {
        // No expected value is -1, so a get that succeeds without filling in the value still fails
        // the comparison.
        LONG value = -1, flags = 0;
        ASSERT_EQ(filter->camera().get(ControlSet::ProcAmp, e.property, value, flags), S_OK);
        EXPECT_EQ(value, e.value) << "property " << e.property;
    }
}

TEST_F(VideoPage2Test, TheColourStandardBoxWritesTheDecodersRegister)
{
    RecordingFilter* filter = onModel(1);
    ASSERT_NE(filter, nullptr);
    Page* page = showPage<Page>(filter->unknown());
    filter->take();
    page->SecamCheck->click();
    // The log is decimal and the chip's registers are hexadecimal: 74 is 0x4A, 14 is 0x0E and 80
    // is 0x50. Ticking writes 80 and unticking writes 0.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 3 74 14 80" }));
    EXPECT_EQ(sim_->chipRegister(0x4A, 0x0E), 0x50);
    page->SecamCheck->click();
    EXPECT_EQ(filter->take(), (Log { "KS.Set 3 74 14 0" }));
    EXPECT_EQ(sim_->chipRegister(0x4A, 0x0E), 0);

    // Shown, the box tells what the decoder holds, and writes nothing.
    sim_->setChipRegister(0x4A, 0x0E, 0x50);
    Page* again = showPage<Page>(filter->unknown());
    EXPECT_TRUE(again->SecamCheck->isChecked());
    // Only KS.Set 3 is a register write. The KS.Set 4 that names the register before a read is
    // expected here and must not fail the test.
    for (const std::string& request : filter->take())
        EXPECT_FALSE(request.starts_with("KS.Set 3")) << request;
}

TEST_F(VideoPage2Test, OtherModelsKeepThePageIdleDefaultAndStandardIncluded)
{
    for (unsigned model : { 3u, 22u }) {
        RecordingFilter* filter = onModel(model);
        ASSERT_NE(filter, nullptr);
        Page* page = showPage<Page>(filter->unknown());
        // The button and the standard box stay enabled on these models, so the clicks below do
        // reach the page, which has to ignore them itself.
        EXPECT_EQ(enabledNames(page), (std::set<std::string> { "DeviceIDText", "Button1", "SecamCheck" })) << model;
        EXPECT_EQ(filter->take(), (Log { "KS.Get 0" })) << model;
        page->Button1->click();
        page->SecamCheck->click();
        EXPECT_EQ(filter->take(), Log {}) << model;
        // Had Default acted, the slider would stand at 117.
        EXPECT_EQ(page->GainSlider->value(), 255) << model; // the form's position
    }
}
