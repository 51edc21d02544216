// Additional page 2, the four-input analog camera: its setup with and
// without quad mode, the input, output and delay requests, the alarm poll
// (its lamps, the one output switch, and when it runs), and the register
// panel the service switch opens.
#include <QTest>

#include "platform/kernel/registry.h"
#include "proxy/AdditionalOptionPage2.h"
#include "proxy/ServiceAccess.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;
using namespace zelcam::vcl;
using Page = TCustomPropertyPageAdditional2;
namespace registry = zelcam::registry;

namespace {

// Scripts a model 1 camera. The video input reply holds the input index, then the quad word: 15 is
// on and 0 is off in these tests. The state reply's second word is the alarm port, and 0x0F there
// means no alarm, so a poll of an unchanged script lights no lamp and leaves the output alone.
std::shared_ptr<ScriptedCamera> quadCamera(LONG input, LONG mode, LONG output)
{
    auto camera = std::make_shared<ScriptedCamera>(1);
    camera->replies[REQ_VIDEO_INPUT] = { input, mode, 0 };
    camera->replies[REQ_VIDEO_OUTPUT] = { output, 0, 0 };
    camera->replies[REQ_DEVICE_STATE] = { 0x88, 0x0F, 0 };
    return camera;
}

class AdditionalPage2Test : public PageTest {
protected:
    // Deletes the key first, so each case starts with no value left by the one before, and
    // std::nullopt leaves it absent. A failed ASSERT_EQ in here returns from this helper alone;
    // the calling test carries on.
    static void setSwitch(std::optional<uint32_t> i2c)
    {
        registry::deleteKey(registry::HiveId::CurrentUser, kServiceKey);
        if (!i2c)
            return;
        ASSERT_EQ(registry::createKey(registry::HiveId::CurrentUser, kServiceKey, true), STATUS_SUCCESS);
        registry::writeDword(registry::HiveId::CurrentUser, kServiceKey, "I2C Visible", *i2c);
    }
};

} // namespace

TEST_F(AdditionalPage2Test, SetupReadsInputOutputAndDelay)
{
    // Quad mode on: the box already says so; the input read is selected
    // and sent with the quad word, which locks the input group.
    auto quad = quadCamera(2, 15, 1);
    // The delay is read in two steps: "KS.Set 8 10" selects the option, then "KS.Get 7" fetches
    // it. The 3 scripted here moves the slider off 0, and that move sends "KS.Set 7 10 3 0".
    quad->options[REQADD_CANCELFRAME] = { 3, 0 };
    RecordingFilter* filter = onScript(quad);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "KS.Get 2", "KS.Set 2 2 15 0", "KS.Get 6", "KS.Set 6 1 0 0", "KS.Set 8 10 0 0", "KS.Get 7",
            "KS.Set 7 10 3 0" }));
    EXPECT_TRUE(page->CheckBox1->isChecked());
    EXPECT_FALSE(page->VideoInputRadioGroup->isEnabled());
    EXPECT_TRUE(page->VideoOutputRadioGroup->isEnabled());
    EXPECT_EQ(page->VideoOutputRadioGroup->itemIndex(), 1);
    EXPECT_EQ(page->DelayEdit->text(), "3");

    // Quad mode off: clearing the box sends the input at its index then,
    // and frees the group; then the input read is sent.
    filter = onScript(quadCamera(1, 0, 0));
    page = showPage<Page>(filter->unknown());
    // Output 0 and delay 0 are what the new page already shows, so neither read changes a control
    // and no "KS.Set 6" or "KS.Set 7" follows.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "KS.Get 2", "KS.Set 2 0 0 0", "KS.Set 2 1 0 0", "KS.Get 6", "KS.Set 8 10 0 0",
            "KS.Get 7" }));
    EXPECT_TRUE(page->VideoInputRadioGroup->isEnabled());
    page->VideoInputRadioGroup->setItemIndex(3);
    page->VideoOutputRadioGroup->setItemIndex(2);
    page->DelaySlider->setValue(5);
    // Each change sends one request of its own. The input goes out with quad word 0, because the
    // box is clear.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 2 3 0 0", "KS.Set 6 2 0 0", "KS.Set 7 10 5 0" }));

    // A delay whose read is refused is left where it is.
    auto refusing = quadCamera(0, 0, 0);
    refusing->options[REQADD_CANCELFRAME] = { 4, 0 };
    // Refusing the select step means the scripted 4 cannot be fetched, so the slider must still
    // show its initial 0.
    refusing->refusedCustom.insert({ REQ_ADD_SELECT, KSPROPERTY_TYPE_SET });
    page = showPage<Page>(onScript(refusing)->unknown());
    EXPECT_EQ(page->DelaySlider->value(), 0);
}

TEST_F(AdditionalPage2Test, AlarmsLightTheirLampsAndSwitchTheOutputOnce)
{
    // Starting on output 3 makes the first row, which wants output 0, a real change that has to be
    // sent.
    auto camera = quadCamera(0, 15, 3);
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    // A clear bit among the port's low four is an alarm: 0x0A is 1010, so bits 0 and 2 light lamps
    // 1 and 3. The output follows the lowest input in alarm, here index 0. 0x07 clears bit 3 and
    // gives lamp 4 and output 3; 0xF0 clears all four, and its high bits play no part. With no
    // alarm the output stays where it was. The rows share one page, so their order matters: each
    // expected request depends on the output the previous row left.
    const struct {
        LONG port;
        bool on[4];
        int output;
        Log requests;
    } cases[] = {
        { 0x0A, { true, false, true, false }, 0, { "KS.Get 1", "KS.Set 6 0 0 0" } },
        { 0x0A, { true, false, true, false }, 0, { "KS.Get 1" } }, // unchanged: nothing sent
        { 0x0F, { false, false, false, false }, 0, { "KS.Get 1" } },
        { 0x07, { false, false, false, true }, 3, { "KS.Get 1", "KS.Set 6 3 0 0" } },
        { 0xF0, { true, true, true, true }, 0, { "KS.Get 1", "KS.Set 6 0 0 0" } },
    };
    filter->take();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        camera->replies[REQ_DEVICE_STATE] = { 0x88, c.port, 0 };
        // Calling the handler directly makes each row exactly one poll; no event loop runs here to
        // let the timer add another.
        page->Timer1Timer();
        for (int input = 1; input <= 4; ++input) {
            EXPECT_EQ(page->led(input)->LedOn(), c.on[input - 1]) << input;
            EXPECT_EQ(page->led(input)->LedPlasticColor(), c.on[input - 1] ? clRed : clLime) << input;
            EXPECT_TRUE(page->led(input)->GaloON());
        }
        EXPECT_EQ(page->VideoOutputRadioGroup->itemIndex(), c.output);
        EXPECT_EQ(filter->take(), c.requests);
    }
}

TEST_F(AdditionalPage2Test, ThePollRunsOnlyWhileShownOnTheAnalogCamera)
{
    RecordingFilter* filter = onScript(quadCamera(0, 15, 0));
    Page* page = makePage<Page>();
    EXPECT_FALSE(page->Timer1->isActive()) << "not before it is shown";
    IUnknown* object = filter->unknown();
    // Binding has to come before Show, because it is on being shown that the page reads the model
    // and decides whether to poll.
    page->SetObjects(1, &object);
    page->Show(SW_SHOW);
    EXPECT_TRUE(page->Timer1->isActive());
    EXPECT_EQ(page->Timer1->interval(), 500);
    page->Show(SW_HIDE);
    EXPECT_FALSE(page->Timer1->isActive());
    page->Show(SW_SHOW);
    EXPECT_TRUE(page->Timer1->isActive()) << "again when shown again";
    // It really polls: a tick of the event loop asks for the alarms.
    filter->take();
    // qWaitFor runs the event loop until a request is logged. Ten seconds is far more than the 500
    // ms interval, so a slow machine does not fail the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !filter->log().empty(); }, 10000));
    EXPECT_EQ(filter->log().front(), "KS.Get 1");

    // Model 3 is not the analog camera, so its page neither polls nor lets the input and output be
    // chosen.
    Page* other = showPage<Page>(onScript(std::make_shared<ScriptedCamera>(3))->unknown());
    EXPECT_FALSE(other->Timer1->isActive());
    EXPECT_FALSE(other->VideoInputRadioGroup->isEnabled());
    EXPECT_FALSE(other->VideoOutputRadioGroup->isEnabled());
}

TEST_F(AdditionalPage2Test, TheServiceSwitchOpensReadingAndWriting)
{
    // A value of 1 opens reading and writing, 2 opens writing without reading, and 3 counts the
    // same as no value at all. The bit list goes with the read button, while the address and value
    // fields appear if either direction is open.
    const struct {
        std::optional<uint32_t> value;
        bool fields, get, set;
    } cases[] = { { std::nullopt, false, false, false }, { 1, true, true, true }, { 2, true, false, true },
        { 3, false, false, false } };
    for (const auto& c : cases) {
        // The value is written before the page is made, and each case gets a new page, so every
        // setup meets its own switch.
        setSwitch(c.value);
        Page* page = showPage<Page>(onScript(quadCamera(0, 15, 0))->unknown());
        EXPECT_EQ(page->I2CAddrSpinEdit->isVisibleTo(page), c.fields);
        EXPECT_EQ(page->ValueSpinEdit->isVisibleTo(page), c.fields);
        EXPECT_EQ(page->GetI2CRegButton->isVisibleTo(page), c.get);
        EXPECT_EQ(page->BinCheck->isVisibleTo(page), c.get);
        EXPECT_EQ(page->SetI2CRegButton->isVisibleTo(page), c.set);
    }

    setSwitch(1);
    auto camera = quadCamera(0, 15, 0);
    camera->registers[{ 0x4A, 0x0E }] = 0x50;
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    page->I2CAddrSpinEdit->setValue(0x4A);
    page->I2CRegSpinEdit->setValue(0x0E);
    filter->take();
    page->GetI2CRegButton->click();
    EXPECT_EQ(page->ValueSpinEdit->value(), 0x50);
    // Item 0 of the list is the highest bit. 0x50 is 0101 0000, so items 1 (0x40) and 3 (0x10) are
    // ticked. Clearing those and ticking items 0 (0x80) and 7 (0x01) gives 0x81.
    EXPECT_TRUE(page->BinCheck->isChecked(1) && page->BinCheck->isChecked(3));
    page->BinCheck->item(1)->setCheckState(Qt::Unchecked);
    page->BinCheck->item(3)->setCheckState(Qt::Unchecked);
    page->BinCheck->item(0)->setCheckState(Qt::Checked);
    page->BinCheck->item(7)->setCheckState(Qt::Checked);
    EXPECT_EQ(page->ValueSpinEdit->value(), 0x81);
    page->SetI2CRegButton->click();
    // Reading takes two requests, one to name address 74 (0x4A) and register 14 (0x0E) and one to
    // fetch. Writing is a single request carrying 129 (0x81). Editing the bits sends nothing by
    // itself.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 4 74 14 0", "KS.Get 3", "KS.Set 3 74 14 129" }));
}

TEST_F(AdditionalPage2Test, OnTheSimulatedAnalogCameraAnAlarmSwitchesItsOutput)
{
    RecordingFilter* filter = onModel(1);
    ASSERT_NE(filter, nullptr);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->DeviceIDText->text(), "Device ID - AV4 Quad");
    EXPECT_TRUE(page->Timer1->isActive());
    // 0x0B is 1011, so bit 2 is the clear one.
    sim_->setInputPort(0x0B); // input 3 in alarm
    page->Timer1Timer();
    EXPECT_TRUE(page->Led3->LedOn());
    EXPECT_FALSE(page->Led1->LedOn());
    // Starting from -1 keeps a read that fills nothing in from passing for an output. The expected
    // 2 is the zero-based index of input 3.
    LONG output[1] = { -1 };
    ASSERT_EQ(GetCustomProperty(filter->KsGetObjectHandle(), REQ_VIDEO_OUTPUT, output), S_OK);
    EXPECT_EQ(output[0], 2);
}
