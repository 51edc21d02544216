// The control page: each model's setup (panel, enabled controls, ranges,
// read-back), the requests of its controls, the level and loop band, model
// 14's packed gain word and exposure modes, model 24's analog gain and
// dark-current sequence, zoom, and "Default".
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <set>

#include "proxy/ControlOptionPage1.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;
using Page = TCustomPropertyPageControl1;

namespace {

constexpr auto PA = ControlSet::ProcAmp;
constexpr auto CC = ControlSet::CameraControl;

// The page's controls a user can reach: shown and enabled.
std::set<std::string> usable(const QWidget* page)
{
    std::set<std::string> names;
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        const std::string name = child->objectName().toStdString();
        // Labels count here, so the expected sets name them too and a label that is wrongly greyed
        // or hidden shows up as a difference. The model's caption, the "Default" button and the
        // two panels are left out, as they are not part of a model's set of controls.
        if (child->isVisibleTo(page) && child->isEnabled() && !name.empty() && name.find("_Item") == std::string::npos
            && name != "DeviceIDText" && name != "Button1" && name != "Panel1" && name != "Panel2")
            names.insert(name);
    }
    return names;
}

std::set<std::string> rowNames(std::initializer_list<const char*> rows)
{
    std::set<std::string> names;
    for (const char* row : rows)
        names.insert(row);
    return names;
}

class ControlPageTest : public PageTest {
protected:
    std::shared_ptr<ScriptedCamera> camera(LONG model)
    {
        auto scripted = std::make_shared<ScriptedCamera>(model);
        scripted_ = scripted;
        return scripted;
    }
    // Holds the camera made last; each call of camera() replaces it, and earlier ones live on
    // through their other owners.
    std::shared_ptr<ScriptedCamera> scripted_;
};

const std::set<std::string> kGainRow = rowNames({ "GainLabel", "GainSlider", "GainEdit" });
const std::set<std::string> kExposureRow = rowNames({ "ExposureLabel", "ExposureSlider", "ExposureEdit" });

// Union of the rows. A name given twice counts once, and order plays no part in the comparison.
std::set<std::string> join(std::initializer_list<std::set<std::string>> sets)
{
    std::set<std::string> all;
    for (const auto& set : sets)
        all.insert(set.begin(), set.end());
    return all;
}

} // namespace

TEST_F(ControlPageTest, EachModelGetsItsPanelControlsAndRanges)
{
    const std::set<std::string> tline = rowNames({ "TLineLabel", "TLineSlider", "TLineEdit" });
    const std::set<std::string> level = rowNames({ "AECLevelControlLabel", "LevelAECTrackBar", "AECLevelControlText" });
    const std::set<std::string> loop = rowNames({ "HysteresisLabel", "HysteresisTrackBar", "HysteresisText" });
    const struct {
        LONG model;
        // The exact set: a control too many fails the case just as a missing one does. An empty
        // set means the page does not serve the model, and then Panel1 must be hidden as well.
        std::set<std::string> controls;
        // Slider limits. Model 24 is the one here whose exposure starts at 1 instead of 0. The
        // rows with no controls still have limits to check, 47 and 255.
        int gainMax, exposureMin, exposureMax;
    } cases[] = {
        { 3, join({ kGainRow, kExposureRow, tline, level, loop,
                 rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check" }) }), 47, 0, 2047 },
        { 10, join({ kGainRow, kExposureRow, tline, level, loop,
                  rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check" }) }), 111, 0, 3071 },
        { 5, join({ kGainRow, kExposureRow, tline, level, loop,
                 rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check", "ZoomCheck" }) }), 47, 0, 2047 },
        { 27, join({ kGainRow, kExposureRow, tline, level, loop,
                  rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check" }) }), 82, 0, 3071 },
        { 22, join({ kGainRow, kExposureRow, tline, level, loop,
                  rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check" }) }), 63, 0, 3071 },
        { 2, rowNames({ "GainSlider", "GainEdit", "GainAuto", "ExposureSlider", "ExposureEdit" }), 63, 0, 255 },
        { 13, join({ kGainRow, kExposureRow }), 255, 0, 4096 },
        { 19, join({ kGainRow, kExposureRow }), 255, 0, 4096 },
        { 24, join({ kGainRow, kExposureRow, tline, level, loop,
                  rowNames({ "GainAuto", "ExposureAuto", "AnalogGain2Check", "GainRadioGroup2", "Button3" }) }),
            255, 1, 32767 },
        { 15, join({ kGainRow, kExposureRow, level, rowNames({ "ExposureAuto" }) }), 63, 0, 4096 },
        { 0, {}, 47, 0, 255 },
        { 26, {}, 47, 0, 255 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        RecordingFilter* filter = onScript(camera(c.model));
        Page* page = showPage<Page>(filter->unknown());
        EXPECT_EQ(usable(page), c.controls);
        EXPECT_EQ(page->Panel1->isVisibleTo(page), !c.controls.empty());
        EXPECT_FALSE(page->Panel2->isVisibleTo(page));
        EXPECT_EQ(page->GainSlider->maximum(), c.gainMax);
        EXPECT_EQ(page->ExposureSlider->minimum(), c.exposureMin);
        EXPECT_EQ(page->ExposureSlider->maximum(), c.exposureMax);
    }
}

TEST_F(ControlPageTest, AnalogCamerasUseTheirOwnPanelAndReadBack)
{
    // The last argument is the DirectShow flag, 1 for automatic and 2 for manual. Gain is scripted
    // as automatic and exposure as manual, so the setup must tick one box and leave the other
    // clear.
    auto analog = camera(7);
    analog->setControl(PA, 9, 30, 1);
    analog->setControl(CC, 4, 9, 2);
    analog->setControl(CC, 2, 200);
    analog->setControl(CC, 0, 11);
    analog->setControl(CC, 1, 12);
    analog->setControl(CC, 3, 5); // not a mode: taken as "Auto"
    RecordingFilter* filter = onScript(analog);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_TRUE(page->Panel2->isVisibleTo(page));
    EXPECT_FALSE(page->Panel1->isVisibleTo(page));
    EXPECT_EQ(page->AGainSlider->maximum(), 255);
    EXPECT_EQ(page->AExposureSlider->maximum(), 24);
    EXPECT_EQ(page->BLADCSlider->maximum(), 255);
    // Every value read is sent back. Gain goes out twice because ticking its automatic box sends
    // the slider as it stands, still 0, before the 30 read is set. Exposure is manual, its box
    // does not change, and 9 goes out once. The mode read as 5 is sent back as 1.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "PA.Get 9", "PA.Set 9 0 1", "PA.Set 9 30 1", "CC.Get 4", "CC.Set 4 9 2", "CC.Get 2",
            "CC.Set 2 200 1", "CC.Get 0", "CC.Set 0 11 1", "CC.Get 1", "CC.Set 1 12 1", "CC.Get 3", "CC.Set 3 1 1" }));
    EXPECT_TRUE(page->AGainAuto->isChecked());
    EXPECT_FALSE(page->AExposureAuto->isChecked());
    EXPECT_EQ(page->AExposureEdit->text(), "40m");
    EXPECT_EQ(page->BLRadioGroup->itemIndex(), 1);

    // Exposure steps past the named ones keep the last text but are sent.
    page->AExposureSlider->setValue(24);
    EXPECT_EQ(page->AExposureEdit->text(), "24M");
    // With the maximum still at 24 the slider would clamp 25, its value would not change and
    // nothing would be sent.
    page->AExposureSlider->setMaximum(30);
    filter->take();
    page->AExposureSlider->setValue(25);
    EXPECT_EQ(page->AExposureEdit->text(), "24M");
    EXPECT_EQ(filter->take(), (Log { "CC.Set 4 25 2" }));

    page->Button1->click();
    // Ticking the exposure's automatic box first sends the old step 25 with the new flag, and then
    // the default 7 follows. Gain was already automatic, so it needs just the one request.
    EXPECT_EQ(filter->take(),
        (Log { "PA.Set 9 0 1", "CC.Set 4 25 1", "CC.Set 4 7 1", "CC.Set 2 127 1", "CC.Set 3 0 1", "CC.Set 0 127 1",
            "CC.Set 1 127 1" }));
}

TEST_F(ControlPageTest, LevelStaysInsideTheLoopBandOnTheSensorsThatNeedIt)
{
    // The camera stores the band as two levels, not as a level and a width: control 6 is the level
    // and control 2 the lower edge. 100 and 80 therefore read back as a loop of 20.
    auto sensor = camera(3);
    sensor->setControl(CC, 6, 100);
    sensor->setControl(CC, 2, 80);
    RecordingFilter* filter = onScript(sensor);
    Page* page = showPage<Page>(filter->unknown());
    // Read back: the loop is the distance from the level.
    EXPECT_EQ(page->HysteresisTrackBar->value(), 20);
    EXPECT_EQ(page->LevelAECTrackBar->value(), 100);
    // The band must fit within 0 to 255 on both sides of the level, so a loop of 20 leaves the
    // level 20 to 235.
    EXPECT_EQ(page->LevelAECTrackBar->minimum(), 20);
    EXPECT_EQ(page->LevelAECTrackBar->maximum(), 235);
    // Reading back also sends, so these two check that setting one slider before the other has not
    // left a wrong edge in the camera.
    EXPECT_EQ(sensor->control(CC, 6).first, 100);
    EXPECT_EQ(sensor->control(CC, 2).first, 80);

    filter->take();
    page->HysteresisTrackBar->setValue(30);
    EXPECT_EQ(page->LevelAECTrackBar->minimum(), 30);
    EXPECT_EQ(page->LevelAECTrackBar->maximum(), 225);
    // Moving the loop sends both controls again: the level is unchanged at 100 and the lower edge
    // becomes 100 - 30 = 70.
    EXPECT_EQ(filter->take(), (Log { "CC.Set 6 100 1", "CC.Set 2 70 1" }));
    page->LevelAECTrackBar->setValue(240); // beyond the band
    // With a loop of 30 the top is 255 - 30 = 225. The slider clamps 240 to that, and the requests
    // carry the clamped level and 225 - 30 = 195.
    EXPECT_EQ(page->LevelAECTrackBar->value(), 225);
    EXPECT_EQ(filter->take(), (Log { "CC.Set 6 225 1", "CC.Set 2 195 1" }));
    EXPECT_EQ(page->AECLevelControlText->text(), "225");
    EXPECT_EQ(page->HysteresisText->text(), "30");
}

TEST_F(ControlPageTest, Model14PacksBothGainStagesIntoOneWord)
{
    // The low seven bits are the gain, bits 0x80 and 0x100 the analog stage, and 0x200 and 0x400
    // the digital one. 0x85 is gain 5 at analog item 1; 0x380 is gain 0 with analog item 2 (0x180)
    // and digital item 1 (0x200).
    const struct {
        LONG word;
        int gain, analog, digital;
    } decode[] = { { 0x00, 0, 0, 0 }, { 0x80 + 5, 5, 1, 0 }, { 0x100, 0, 1, 0 }, { 0x180 + 127, 127, 2, 0 },
        { 0x600 + 9, 9, 0, 2 }, { 0x200 + 0x180, 0, 2, 1 } };
    for (const auto& d : decode) {
        SCOPED_TRACE(d.word);
        auto mt9d111 = camera(14);
        mt9d111->setControl(PA, 9, d.word);
        mt9d111->setControl(CC, 4, 300, 2);
        Page* page = showPage<Page>(onScript(mt9d111)->unknown());
        EXPECT_EQ(page->GainSlider->value(), d.gain);
        EXPECT_EQ(page->GainRadioGroup->itemIndex(), d.analog);
        EXPECT_EQ(page->DGainRadioGroup->itemIndex(), d.digital);
        // Sent back as the page packs it.
        static constexpr LONG kAnalog[] = { 0, 0x80, 0x180 }, kDigital[] = { 0, 0x200, 0x600 };
        // The word sent back need not equal the word read: 0x100 alone is shown as analog item 1,
        // whose own code is 0x80, so the camera ends up with 0x80.
        EXPECT_EQ(mt9d111->control(PA, 9).first, d.gain + kAnalog[d.analog] + kDigital[d.digital]);
    }

    auto mt9d111 = camera(14);
    // Exposure starts as manual, so the controls seen first are those for working by hand, and
    // ticking the box below is a real change.
    mt9d111->setControl(CC, 4, 300, 2);
    RecordingFilter* filter = onScript(mt9d111);
    Page* page = showPage<Page>(filter->unknown());
    // Model 14 puts existing rows to another use, so their captions have to change with the model.
    EXPECT_EQ(page->TLineLabel->text(), "Digital Gain");
    EXPECT_EQ(page->VerticalWindowLabel->text(), "AE max:");
    EXPECT_EQ(page->HorizontalWindowLabel->text(), "AG max:");
    EXPECT_FALSE(page->GainAuto->isVisibleTo(page));
    EXPECT_FALSE(page->ZoomCheck->isVisibleTo(page));
    EXPECT_TRUE(page->Button2->isVisibleTo(page));
    page->GainRadioGroup->setItemIndex(2);
    page->DGainRadioGroup->setItemIndex(1);
    filter->take();
    page->GainSlider->setValue(10);
    // 10 + 0x180 + 0x200 is 10 + 384 + 512 = 906. The text beside the slider shows the gain part
    // alone.
    EXPECT_EQ(filter->take(), (Log { "PA.Set 9 906 2" }));
    EXPECT_EQ(page->GainEdit->text(), "10");

    // Automatic exposure hands gain and exposure to the camera and gives
    // the user its limits; by hand the other way round.
    const std::set<std::string> manual = usable(page);
    EXPECT_TRUE(manual.count("GainSlider") && manual.count("GainRadioGroup") && manual.count("TLineSlider"));
    EXPECT_FALSE(manual.count("HorizontalWindowTrackBar"));
    page->ExposureAuto->setChecked(true);
    const std::set<std::string> automatic = usable(page);
    EXPECT_FALSE(automatic.count("GainSlider") || automatic.count("ExposureSlider") || automatic.count("DGainRadioGroup"));
    EXPECT_TRUE(automatic.count("HorizontalWindowTrackBar") && automatic.count("VerticalWindowText"));
    // Switching sends the exposure value again with the other flag, 1 for automatic and 2 for
    // manual. The value 300 itself is kept, and no gain request goes with it.
    EXPECT_EQ(filter->take(), (Log { "CC.Set 4 300 1" }));
    page->ExposureAuto->setChecked(false);
    // Comparing the whole set shows that leaving automatic exposure undoes every change that
    // entering it made.
    EXPECT_EQ(usable(page), manual);
    EXPECT_EQ(filter->take(), (Log { "CC.Set 4 300 2" }));

    page->Button2->click();
    EXPECT_EQ(filter->take(), (Log { "CC.Set 0 47 1", "CC.Set 1 80 1" }));
}

TEST_F(ControlPageTest, Model24AnalogGainAndItsDarkCurrentSequence)
{
    // The reply's first word ticks the box and the second chooses the item. A second word of 2
    // selects item 2, while 7 falls back to item 0.
    for (const auto& [extra, item] : { std::pair { 7, 0 }, std::pair { 2, 2 } }) {
        auto sensor = camera(24);
        sensor->options[REQADD_AGAIN] = { 1, extra };
        Page* page = showPage<Page>(onScript(sensor)->unknown());
        EXPECT_TRUE(page->AnalogGain2Check->isChecked());
        EXPECT_EQ(page->AnalogGain2Check->text(), "Analog Gain x1.5");
        EXPECT_EQ(page->GainRadioGroup2->itemIndex(), item) << extra;
        EXPECT_EQ(page->Button3->text(), "DarkC.");
    }

    auto sensor = camera(24);
    // In the decimal form of the log, address 0x2220 is 8736 and registers 0x301A and 0x30D4 are
    // 12314 and 12500.
    sensor->registers[{ 0x2220, 0x301A }] = 0x10DC;
    sensor->registers[{ 0x2220, 0x30D4 }] = 0x8001;
    RecordingFilter* filter = onScript(sensor);
    Page* page = showPage<Page>(filter->unknown());
    filter->take();
    page->GainRadioGroup2->setItemIndex(3);
    // The words after the option number 3 are the box, here clear and so 0, and the chosen item,
    // 3.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 7 3 0 3" }));
    filter->take();
    // The pauses are recorded apart from the requests; clearing both leaves just what the click
    // does.
    waits.clear();
    page->Button3->click();
    // Each step reads a register, changes one bit and writes it back, keeping the other bits. Bit
    // 2 of 0x301A is cleared (0x10DC to 0x10D8, 4312) before 0x30D4 is touched and set again after
    // it (4316). The first round clears bit 15 of 0x30D4 (0x8001 to 1), and the second sets it
    // again (32769), so both registers end as they began. Two camera control requests close the
    // sequence.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Set 4 8736 12314 0", "KS.Get 3", "KS.Set 3 8736 12314 4312", "KS.Set 4 8736 12500 0", "KS.Get 3",
            "KS.Set 3 8736 12500 1", "KS.Set 4 8736 12314 0", "KS.Get 3", "KS.Set 3 8736 12314 4316",
            "KS.Set 4 8736 12314 0", "KS.Get 3", "KS.Set 3 8736 12314 4312", "KS.Set 4 8736 12500 0", "KS.Get 3",
            "KS.Set 3 8736 12500 32769", "KS.Set 4 8736 12314 0", "KS.Get 3", "KS.Set 3 8736 12314 4316",
            "CC.Set 0 157 1", "CC.Set 1 80 1" }));
    // Three pauses, in this order. The request log does not show where they fall, so moving one
    // between steps would not fail this test.
    EXPECT_EQ(waits, (std::vector<int32_t> { 100, 2000, 100 }));

    // A register that cannot be read ends the sequence; nothing is
    // written from a guess.
    sensor->refusedCustom.insert({ REQ_I2C_REG, KSPROPERTY_TYPE_GET });
    waits.clear();
    page->Button3->click();
    EXPECT_EQ(filter->take(), (Log { "KS.Set 4 8736 12314 0", "KS.Get 3" }));
    EXPECT_TRUE(waits.empty());
}

TEST_F(ControlPageTest, ZoomReadsTheWindowWhenTurnedOnUnlessAlreadyOn)
{
    auto sensor = camera(5);
    sensor->setControl(CC, 0, 300);
    sensor->setControl(CC, 1, 200);
    RecordingFilter* filter = onScript(sensor);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_FALSE(page->ZoomCheck->isChecked());
    EXPECT_FALSE(page->HorizontalWindowTrackBar->isEnabled());
    filter->take();
    // Changed in the camera without the page's knowledge, so a request with 310 proves that
    // ticking the box reads the window afresh and does not reuse the 300 from before.
    sensor->setControl(CC, 0, 310);
    page->ZoomCheck->setChecked(true);
    // Zoom is switched on before the window is read. The horizontal value goes out twice when the
    // read moves the slider to 310, and once at the second tick below, where the slider already
    // stands there.
    EXPECT_EQ(filter->take(),
        (Log { "CC.Set 3 1 1", "CC.Get 0", "CC.Set 0 310 1", "CC.Set 0 310 1", "CC.Get 1", "CC.Set 1 200 1" }));
    EXPECT_TRUE(page->HorizontalWindowTrackBar->isEnabled());
    EXPECT_TRUE(page->zoomOn());
    page->ZoomCheck->setChecked(false);
    EXPECT_EQ(filter->take(), (Log { "CC.Set 3 0 1" }));
    EXPECT_FALSE(page->VerticalWindowText->isEnabled());
    page->ZoomCheck->setChecked(true);
    EXPECT_EQ(filter->take(),
        (Log { "CC.Set 3 1 1", "CC.Get 0", "CC.Set 0 310 1", "CC.Get 1", "CC.Set 1 200 1" }));

    // A camera already zoomed: the window is read by the setup alone.
    sensor->setControl(CC, 3, 1);
    Page* zoomed = showPage<Page>(filter->unknown());
    EXPECT_TRUE(zoomed->ZoomCheck->isChecked());
    EXPECT_TRUE(zoomed->zoomOn());
    const Log setup = filter->take();
    // Ticking the box during setup must not start the read that a user's tick does; otherwise
    // "CC.Get 0" would be counted twice.
    EXPECT_EQ(std::count(setup.begin(), setup.end(), "CC.Get 0"), 1);
}

TEST_F(ControlPageTest, DefaultRestoresTheModelsValuesAndTogglesZoomFirst)
{
    // Gain starts as automatic, while its default is manual, so "Default" has to change the flag
    // as well as the value.
    auto sensor = camera(13);
    sensor->setControl(PA, 9, 20, 1);
    sensor->setControl(CC, 4, 700, 1);
    RecordingFilter* filter = onScript(sensor);
    Page* page = showPage<Page>(filter->unknown());
    filter->take();
    page->Button1->click();
    // The old values go out first with their new flags (700 automatic, 20 manual), then the
    // defaults 619 and 8 follow. Zoom is switched on and off again at the end, and switching it on
    // brings the usual reading of the window, here 0 and 0.
    EXPECT_EQ(filter->take(),
        (Log { "CC.Set 4 700 1", "PA.Set 9 20 2", "PA.Set 9 8 2", "CC.Set 4 619 1", "CC.Set 3 1 1", "CC.Get 0",
            "CC.Set 0 0 1", "CC.Get 1", "CC.Set 1 0 1", "CC.Set 3 0 1" }));

    // A model the page does not serve: nothing.
    RecordingFilter* other = onScript(camera(25));
    // The setup's own requests are dropped first, so the empty log afterwards speaks for the click
    // alone.
    Page* unserved = showPage<Page>(other->unknown());
    other->take();
    unserved->Button1->click();
    EXPECT_TRUE(other->take().empty());
}

TEST_F(ControlPageTest, OnASimulatedSensorTheDriverKeepsWhatThePageSends)
{
    RecordingFilter* filter = onModel(3);
    ASSERT_NE(filter, nullptr);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->DeviceIDText->text(), "Device ID - OV9630");
    // Both automatic boxes are cleared before their sliders are moved, so the values go out as
    // manual ones. 33 and 1200 lie inside this model's ranges of 47 and 2047 and are not clamped.
    page->GainAuto->setChecked(false);
    page->GainSlider->setValue(33);
    page->ExposureAuto->setChecked(false);
    page->ExposureSlider->setValue(1200);
    page->AnalogGain2Check->setChecked(true);
    // A second page shares nothing with the first but the filter, so what it shows must have come
    // back from the simulated driver.
    Page* again = showPage<Page>(filter->unknown());
    EXPECT_EQ(again->GainSlider->value(), 33);
    EXPECT_FALSE(again->GainAuto->isChecked());
    EXPECT_EQ(again->ExposureSlider->value(), 1200);
    EXPECT_TRUE(again->AnalogGain2Check->isChecked());
}
