// The standard property sets: declared tables, GET replies, routing, the
// video-control set, and control application on the bridge-driven, the
// store-only and the block-less models.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/bridge.h"
#include "driver/convert/select.h"
#include "driver/properties.h"
#include "driver/tests/driver_fixture.h"
#include "platform/ks/ksmedia.h"

using namespace zelcam;

namespace {

// The bus address of each simulated board's sensor or decoder.
uint16_t slaveAddressOf(int model)
{
    // Model 26 has no entry and runs with address 0, which is enough here because its controls
    // send no request. Model 0 shares the address of model 7, whose board it uses.
    switch (model) {
    case 0:
    case 7:
    case 17:
        return 0x19;
    case 1:
        return 0x4A;
    case 2:
        return 0x42;
    case 10:
        return 0x60;
    case 14:
    case 15:
    case 20:
        return 0xBA;
    case 18:
        return 0xEC;
    case 19:
    case 24:
        return 0x20;
    case 21:
    case 27:
        return 0x6C;
    case 22:
        return 0x78;
    case 23:
        return 0x6D;
    default:
        return 0;
    }
}

// One request as the bridge received it, without its status, so that the expected lists describe
// only the traffic.
struct Sent {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint8_t busAddress;

    friend bool operator==(const Sent&, const Sent&) = default;
};

// The casts print the byte fields as decimal numbers instead of characters, which suits the
// expected lists, where many values are decimal.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << int(s.request) << ", " << s.value << ", " << s.index << ", bus " << int(s.busAddress) << "}";
}

using ContextField = Relaxed<int32_t> CameraContext::*;

// Every control value, auto flag and derived word a SET may change.
struct ControlState {
    // The values carry no names; two snapshots compare correctly because controlState fills them
    // in a fixed order.
    std::vector<int64_t> words;
    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// Taken before and after a refused SET to show that nothing changed. ConverterIndex is left out on
// purpose: even a refused SET selects the converter again, and the limits test checks that
// separately.
ControlState controlState(const CameraContext* c)
{
    ControlState state;
    for (ContextField field :
        { &CameraContext::Brightness, &CameraContext::Contrast, &CameraContext::Saturation, &CameraContext::Sharpness,
            &CameraContext::Hue, &CameraContext::WhiteBalance, &CameraContext::WhiteBalanceFlag, &CameraContext::Gamma,
            &CameraContext::ColorEnable, &CameraContext::ColorEnableExtra, &CameraContext::Gain,
            &CameraContext::GainFlag, &CameraContext::BackLightCompensation, &CameraContext::Exposure,
            &CameraContext::ExposureFlag, &CameraContext::Zoom, &CameraContext::Pan, &CameraContext::Tilt,
            &CameraContext::ZoomOffset, &CameraContext::TLine, &CameraContext::LevelAE, &CameraContext::LoopAE })
        state.words.push_back((c->*field).load());
    for (const auto& w : c->ColorMatrix)
        state.words.push_back(w.load());
    for (const auto& w : c->SharpenKernel)
        state.words.push_back(w.load());
    state.words.push_back(c->PortLatch.load());
    state.words.push_back(c->PortLatch2.load());
    return state;
}

} // namespace

class PropertiesTest : public DriverFixture {
protected:
    // A camera of the model, with the model and its bus address in place
    // whatever detection found. Model 0 runs on the analog board of model 7.
    void open(int model)
    {
        ASSERT_TRUE(openModel(model == 0 ? 7 : model)) << NtStatusName(lastOpenStatus_);
        // Replaces whatever detection stored, since the control code under test goes by this
        // field. It matters most for model 0, which was opened as model 7.
        context()->SensorModel = model;
        context()->SlaveAddress = slaveAddressOf(model);
        // The bridge and the context must agree on the address, because the tests expect requests
        // to go to the sensor without a selection before them.
        ASSERT_EQ(SelectSlaveAddress(context(), slaveAddressOf(model)), STATUS_SUCCESS);
        // Drops the requests made by opening and selecting, so the trace holds only what a control
        // sends.
        sim_->clearTrace();
    }

    // Sends one record as both the property and the data buffer, so a GET leaves its answer in the
    // caller's record. The header is filled in here; the caller supplies only value and flags.
    NTSTATUS control(const GUID& set, ULONG id, ULONG kind, KSPROPERTY_VIDEOPROCAMP_S& record, ULONG* actual = nullptr)
    {
        record.Property = KSPROPERTY { set, id, kind };
        ULONG ignored = 0;
        // The byte count is always requested, and goes to a local when the caller has no use for
        // it.
        return camera_->deviceProperty(&record, sizeof(record), &record, sizeof(record), actual ? actual : &ignored);
    }

    // Works for the camera-control set as well: its records have the same 40-byte layout and use
    // the same flag values, 1 for automatic and 2 for manual.
    NTSTATUS set(const GUID& set, ULONG id, LONG value, ULONG flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL)
    {
        KSPROPERTY_VIDEOPROCAMP_S record {};
        record.Value = value;
        record.Flags = flags;
        return control(set, id, KSPROPERTY_TYPE_SET, record);
    }

    NTSTATUS setProcAmp(ULONG id, LONG value, ULONG flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL)
    {
        return set(PROPSETID_VIDCAP_VIDEOPROCAMP, id, value, flags);
    }

    NTSTATUS setCamera(ULONG id, LONG value, ULONG flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL)
    {
        return set(PROPSETID_VIDCAP_CAMERACONTROL, id, value, flags);
    }

    // The checks are not fatal, so the record comes back even when the GET failed and the test
    // goes on with its own comparisons.
    KSPROPERTY_VIDEOPROCAMP_S get(const GUID& set, ULONG id)
    {
        KSPROPERTY_VIDEOPROCAMP_S record {};
        ULONG actual = 0;
        EXPECT_EQ(control(set, id, KSPROPERTY_TYPE_GET, record, &actual), STATUS_SUCCESS);
        // 24 bytes of header, three 4-byte fields and 4 bytes of padding.
        EXPECT_EQ(actual, 40u);
        return record;
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const auto& r : sim_->trace())
            out.push_back({ r.request, r.value, r.index, r.busAddress });
        return out;
    }

    // Builds the input for any of the four video-control properties in one buffer and passes only
    // as many bytes as the property declares. The data buffer is separate, unlike in control
    // above.
    NTSTATUS videoControl(
        ULONG id, ULONG kind, ULONG streamIndex, void* data, ULONG dataSize, ULONG* actual, LONG mode = 0)
    {
        KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S property {};
        property.Property = KSPROPERTY { PROPSETID_VIDCAP_VIDEOCONTROL, id, kind };
        property.StreamIndex = streamIndex;
        // MODE and CAPS records are 32 bytes; the input fields that follow
        // are the same for all four records.
        ULONG propertySize = id == KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE ? 56
            : id == KSPROPERTY_VIDEOCONTROL_FRAME_RATES                      ? 40
                                                                             : 32;
        // Sized for the largest record and zeroed, so input fields that a test does not set are 0.
        std::array<uint8_t, 56> bytes {};
        std::memcpy(bytes.data(), &property, sizeof(property));
        // The mode follows the 24-byte header and the 4-byte stream index, hence offset 28. It
        // stays 0 for calls that do not pass one.
        std::memcpy(bytes.data() + 28, &mode, sizeof(mode));
        return camera_->deviceProperty(bytes.data(), propertySize, data, dataSize, actual);
    }
};

// --- Declared tables ------------------------------------------------------------

TEST_F(PropertiesTest, DeclaresTheFourSetsWithTheirItemTables)
{
    // The rows below stand in the order in which the driver declares its items, not in order of
    // id, and are compared position by position.
    struct Item {
        ULONG id;
        LONG minimum;
        LONG maximum;
        LONG defaultValue;
    };
    // clang-format off
    const std::vector<Item> procAmp = {
        { 0, -2047, 2047, 0 }, { 4, 0, 255, 72 }, { 3, 0, 255, 96 }, { 1, -511, 2047, 0 }, { 7, -1023, 1023, 0 },
        { 2, -127, 127, 0 }, { 5, 0, 3, 2 }, { 6, 0, 1, 1 }, { 8, 0, 4095, 0 }, { 9, 0, 511, 0 },
    };
    const std::vector<Item> camera = {
        { 4, 0, 131071, 500 }, { 5, 0, 4095, 0 }, { 3, 0, 3, 0 }, { 0, 0, 2047, 0 }, { 2, 0, 65535, 20 },
        { 1, 0, 2047, 0 }, { 6, 0, 65535, 88 },
    };
    // The driver's own set. Ids 0 and 1 can only be read, which the check below derives from the
    // id.
    const std::vector<Item> custom = {
        { 0, 0, 255, 0 }, { 1, 0, 255, 0 }, { 2, 0, 3, 0 }, { 3, 0, 65535, 0 }, { 4, 0, 65535, 0 },
        { 5, 0, 65535, 0 }, { 6, 0, 3, 0 }, { 7, 0, 255, 0 }, { 8, 0, 65535, 0 },
    };
    // clang-format on

    ULONG count = 0;
    const KSPROPERTY_SET* sets = GetDevicePropertySets(&count);
    // Fatal on a mismatch, because the four entries are indexed directly from here on.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(*sets[0].Set, CustomPropertySet);
    EXPECT_EQ(*sets[1].Set, PROPSETID_VIDCAP_VIDEOPROCAMP);
    EXPECT_EQ(*sets[2].Set, PROPSETID_VIDCAP_CAMERACONTROL);
    EXPECT_EQ(*sets[3].Set, PROPSETID_VIDCAP_VIDEOCONTROL);

    // Checks one set whose items all carry a 40-byte record, a range and a default value. The
    // video-control items have no such description and are checked separately below.
    auto checkDescribed = [](const KSPROPERTY_SET& set, const std::vector<Item>& items, bool customSet) {
        ASSERT_EQ(set.PropertiesCount, items.size());
        EXPECT_EQ(set.FastIoCount, 0u);
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            const KSPROPERTY_ITEM& item = set.PropertyItem[i];
            EXPECT_EQ(item.PropertyId, items[i].id);
            EXPECT_TRUE(item.GetSupported);
            // Each item of the two standard sets can be set; in the custom set only ids from 2 up
            // can.
            EXPECT_EQ(bool(item.SetSupported), !customSet || items[i].id >= 2);
            EXPECT_EQ(item.MinProperty, 40u);
            EXPECT_EQ(item.MinData, 40u);
            EXPECT_EQ(item.SerializedSize, 4u);
            ASSERT_NE(item.Values, nullptr);
            EXPECT_EQ(item.Values->PropTypeSet.Set, KSPROPTYPESETID_General);
            EXPECT_EQ(item.Values->PropTypeSet.Id, VT_I4);
            ASSERT_EQ(item.Values->MembersListCount, 2u);
            const KSPROPERTY_MEMBERSLIST& ranges = item.Values->MembersList[0];
            EXPECT_EQ(ranges.MembersHeader.MembersFlags, KSPROPERTY_MEMBER_RANGES);
            // Four 4-byte fields: the step, a reserved word and the two bounds.
            EXPECT_EQ(ranges.MembersHeader.MembersSize, 16u);
            EXPECT_EQ(ranges.MembersHeader.MembersCount, 1u);
            const auto* stepping = static_cast<const KSPROPERTY_STEPPING_LONG*>(ranges.Members);
            EXPECT_EQ(stepping->SteppingDelta, 1u);
            EXPECT_EQ(stepping->Bounds.SignedMinimum, items[i].minimum);
            EXPECT_EQ(stepping->Bounds.SignedMaximum, items[i].maximum);
            const KSPROPERTY_MEMBERSLIST& values = item.Values->MembersList[1];
            EXPECT_EQ(values.MembersHeader.MembersFlags, KSPROPERTY_MEMBER_VALUES);
            EXPECT_EQ(values.MembersHeader.Flags, KSPROPERTY_MEMBER_FLAG_DEFAULT);
            EXPECT_EQ(values.MembersHeader.MembersSize, 4u);
            // Four values are counted although only the first is the default, so all four must
            // exist in memory for a caller that copies the whole list.
            EXPECT_EQ(values.MembersHeader.MembersCount, 4u);
            const auto* defaults = static_cast<const LONG*>(values.Members);
            EXPECT_EQ(defaults[0], items[i].defaultValue);
            EXPECT_EQ(defaults[3], 0); // the whole counted list is readable
        }
    };
    checkDescribed(sets[0], custom, true);
    checkDescribed(sets[1], procAmp, false);
    checkDescribed(sets[2], camera, false);

    struct VideoItem {
        ULONG id;
        bool set;
        ULONG minProperty;
        ULONG minData;
    };
    // Only the mode, id 3, can be set. The frame rates, id 2, declare a minimum of 0 data bytes,
    // which lets a caller ask for the needed size without a buffer.
    const VideoItem video[] = { { 0, false, 32, 32 }, { 1, false, 56, 56 }, { 2, false, 40, 0 }, { 3, true, 32, 32 } };
    ASSERT_EQ(sets[3].PropertiesCount, 4u);
    for (size_t i = 0; i < 4; ++i) {
        const KSPROPERTY_ITEM& item = sets[3].PropertyItem[i];
        EXPECT_EQ(item.PropertyId, video[i].id);
        EXPECT_TRUE(item.GetSupported);
        EXPECT_EQ(bool(item.SetSupported), video[i].set);
        EXPECT_EQ(item.MinProperty, video[i].minProperty);
        EXPECT_EQ(item.MinData, video[i].minData);
        EXPECT_EQ(item.Values, nullptr);
    }
}

TEST_F(PropertiesTest, TheLibraryRefusesAShortRecordBeforeTheDriverSeesIt)
{
    open(19);
    std::array<uint8_t, 40> record {};
    const KSPROPERTY header { PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, KSPROPERTY_TYPE_SET };
    std::memcpy(record.data(), &header, sizeof(header));
    ULONG actual = 0;
    // Each call is one byte short of the declared 40, first in the property and then in the data
    // buffer. The handlers can therefore rely on a full record.
    EXPECT_EQ(camera_->deviceProperty(record.data(), 39, record.data(), 40, &actual), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(camera_->deviceProperty(record.data(), 40, record.data(), 39, &actual), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(context()->Brightness.load(), 0);
}

// --- GET replies ------------------------------------------------------------------

TEST_F(PropertiesTest, GetRepliesEncodeEachControlAsDeclared)
{
    // Model 2 answers each of these GETs from the context alone, so the stored value fully
    // determines the reply.
    open(2);
    struct Case {
        const GUID* set;
        ULONG id;
        ContextField field;
        int32_t stored;
        // A null pointer leaves all three automatic flags at 0, and the reply then says manual.
        ContextField flag; // set to 1 before the GET when given
        LONG value;
        ULONG flags;
        ULONG capabilities;
    };
    const GUID* P = &PROPSETID_VIDCAP_VIDEOPROCAMP;
    const GUID* C = &PROPSETID_VIDCAP_CAMERACONTROL;
    using CC = CameraContext;
    // Only the low 16 bits reach the reply, except for exposure. A stored 0x1FFFF is cut to
    // 0xFFFF, which reads as -1 for contrast and as 65535 for saturation, while exposure 131071
    // needs 17 bits and comes back whole.
    const Case cases[] = {
        // sign-extended from 16 bits, no auto
        { P, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, &CC::Brightness, -5, nullptr, -5, 2, 2 },
        { P, KSPROPERTY_VIDEOPROCAMP_CONTRAST, &CC::Contrast, 0x1FFFF, nullptr, -1, 2, 2 },
        { P, KSPROPERTY_VIDEOPROCAMP_HUE, &CC::Hue, 0x18000, nullptr, -32768, 2, 2 },
        // white balance: sign-extended, auto flag, capabilities 1
        { P, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, &CC::WhiteBalance, -1000, nullptr, -1000, 2, 1 },
        { P, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, &CC::WhiteBalance, 7, &CC::WhiteBalanceFlag, 7, 1, 1 },
        // zero-extended, no auto, capabilities 2
        { P, KSPROPERTY_VIDEOPROCAMP_SATURATION, &CC::Saturation, 0x1FFFF, nullptr, 0xFFFF, 2, 2 },
        { P, KSPROPERTY_VIDEOPROCAMP_GAMMA, &CC::Gamma, 3, nullptr, 3, 2, 2 },
        { P, KSPROPERTY_VIDEOPROCAMP_COLORENABLE, &CC::ColorEnable, 0x301, nullptr, 0x301, 2, 2 },
        { P, KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, &CC::BackLightCompensation, -1, nullptr, 0xFFFF, 2, 2 },
        // zero-extended, capabilities 1
        { P, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, &CC::Sharpness, 72, nullptr, 72, 2, 1 },
        { P, KSPROPERTY_VIDEOPROCAMP_GAIN, &CC::Gain, 0x10123, nullptr, 0x123, 2, 1 },
        { P, KSPROPERTY_VIDEOPROCAMP_GAIN, &CC::Gain, 300, &CC::GainFlag, 300, 1, 1 },
        { C, KSPROPERTY_CAMERACONTROL_PAN, &CC::Pan, 2047, nullptr, 2047, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_TILT, &CC::Tilt, -2, nullptr, 0xFFFE, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_ZOOM, &CC::Zoom, 2, nullptr, 2, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_ROLL, &CC::LoopAE, 65535, nullptr, 65535, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_IRIS, &CC::TLine, 4095, nullptr, 4095, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_FOCUS, &CC::LevelAE, 0x12345, nullptr, 0x2345, 2, 1 },
        // exposure: the whole value
        { C, KSPROPERTY_CAMERACONTROL_EXPOSURE, &CC::Exposure, 100000, nullptr, 100000, 2, 1 },
        { C, KSPROPERTY_CAMERACONTROL_EXPOSURE, &CC::Exposure, 131071, &CC::ExposureFlag, 131071, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " stored " << c.stored);
        // The flags are cleared for each case, or an automatic flag set by one case would change
        // the reply to the next.
        context()->WhiteBalanceFlag = 0;
        context()->GainFlag = 0;
        context()->ExposureFlag = 0;
        context()->*(c.field) = c.stored;
        if (c.flag)
            context()->*(c.flag) = 1;
        const KSPROPERTY_VIDEOPROCAMP_S reply = get(*c.set, c.id);
        EXPECT_EQ(reply.Value, c.value);
        EXPECT_EQ(reply.Flags, c.flags);
        EXPECT_EQ(reply.Capabilities, c.capabilities);
    }
    EXPECT_TRUE(sim_->trace().empty()) << "a GET on model 2 needs no bus request";
}

// Both fields hold 3. On models 15 and 27 the extra value is placed from bit 8 up (0x300) and the
// base field contributes 1, giving 0x301. The other models return the base field as it is.
TEST_F(PropertiesTest, ColorEnableCarriesTheExtraBitsOnModels15And27)
{
    struct Case {
        int model;
        LONG reply;
    };
    for (const Case& c : { Case { 15, 0x301 }, Case { 27, 0x301 }, Case { 2, 0x3 }, Case { 21, 0x3 } }) {
        open(c.model);
        context()->ColorEnable = 3;
        context()->ColorEnableExtra = 3;
        EXPECT_EQ(get(PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_COLORENABLE).Value, c.reply)
            << "model " << c.model;
        camera_.reset();
    }
}

TEST_F(PropertiesTest, Model15RereadsExposureAndKeepsItWhenTheReadFails)
{
    open(15);
    ASSERT_TRUE(sim_->setChipRegister(0xBA, 9, 0x1234));
    // The upper half must survive the read: register 9 replaces only the low 16 bits, so 0x2FFFF
    // and 0x1234 make 0x21234.
    context()->Exposure = 0x2FFFF;
    EXPECT_EQ(get(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE).Value, 0x21234);
    // The refreshed value is also stored, so the context and the reply agree.
    EXPECT_EQ(context()->Exposure.load(), 0x21234);
    EXPECT_EQ(sent(), (std::vector<Sent> { { 35, 0, 9, 0xBA } }));

    // Makes the register reads fail. The GET then still succeeds and answers with the stored
    // value.
    sim_->failRequestCode(35);
    context()->Exposure = 777;
    EXPECT_EQ(get(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE).Value, 777);
    EXPECT_EQ(context()->Exposure.load(), 777);
}

// Fixes the record byte for byte, so a change in layout shows up even where the structures and the
// driver would change together.
TEST_F(PropertiesTest, GoldenGetReplyAfterASet)
{
    open(19);
    ASSERT_EQ(setProcAmp(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, -5), STATUS_SUCCESS);
    // A GET of proc-amp Brightness as a program sends it; the data buffer
    // carries the same record.
    // clang-format off
    const std::array<uint8_t, 40> request = {
        0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56, // set
        0x00, 0x00, 0x00, 0x00, // Id: brightness
        0x01, 0x00, 0x00, 0x00, // GET
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    const std::array<uint8_t, 40> reply = {
        0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56,
        0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,
        0xFB, 0xFF, 0xFF, 0xFF, // Value -5
        0x02, 0x00, 0x00, 0x00, // Flags: manual
        0x02, 0x00, 0x00, 0x00, // Capabilities: manual
        0x00, 0x00, 0x00, 0x00,
    };
    // clang-format on
    std::array<uint8_t, 40> data = request;
    ULONG actual = 0;
    // The request is read from one buffer and the reply written to the other, as when a program
    // passes two separate buffers.
    EXPECT_EQ(camera_->deviceProperty(request.data(), 40, data.data(), 40, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 40u);
    // Compares all 40 bytes, so the header and the padding must come back intact along with the
    // value, flags and capabilities.
    EXPECT_EQ(data, reply);
}

// Follows a SET from raw bytes through the context to the chip register.
TEST_F(PropertiesTest, GoldenSetRequestReachesTheDecoder)
{
    open(1);
    // Proc-amp Hue (the red balance), SET, Value -5, Flags manual.
    // clang-format off
    const std::array<uint8_t, 40> request = {
        0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56,
        0x02, 0x00, 0x00, 0x00, // Id: hue
        0x02, 0x00, 0x00, 0x00, // SET
        0xFB, 0xFF, 0xFF, 0xFF, // Value -5
        0x02, 0x00, 0x00, 0x00, // Flags: manual
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // clang-format on
    std::array<uint8_t, 40> data = request;
    ULONG actual = 0;
    EXPECT_EQ(camera_->deviceProperty(request.data(), 40, data.data(), 40, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 40u);
    EXPECT_EQ(context()->Hue.load(), -5);
    // The register takes the low byte of the value: -5 is 0xFB in 8 bits.
    EXPECT_EQ(sim_->chipRegister(0x4A, 13), 0xFB);
}

// --- Routing -----------------------------------------------------------------------

TEST_F(PropertiesTest, EveryStandardIdReachesItsControl)
{
    // On model 22 a SET is only stored, so each value can be followed from its id to its context
    // field and back.
    open(22);
    context()->Zoom = 1; // Pan moves only a zoomed window here
    // The frame height limits the tilt. At 480 the value 300 is kept as it is; a taller frame
    // could reduce it.
    context()->FrameHeight = 480;
    struct Case {
        const GUID* set;
        ULONG id;
        LONG value;
        ContextField field;
    };
    const GUID* P = &PROPSETID_VIDCAP_VIDEOPROCAMP;
    const GUID* C = &PROPSETID_VIDCAP_CAMERACONTROL;
    using CC = CameraContext;
    // The values are ones that model 22 stores unchanged. Gamma and colour enable use 1 because
    // larger values are reduced, and pan stays under 248 and comes before the zoom case. Negative
    // values and values above 32767 also test how the 16-bit replies are extended.
    const Case cases[] = {
        { P, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, -7, &CC::Brightness },
        { P, KSPROPERTY_VIDEOPROCAMP_CONTRAST, -300, &CC::Contrast },
        { P, KSPROPERTY_VIDEOPROCAMP_HUE, 1500, &CC::Hue },
        { P, KSPROPERTY_VIDEOPROCAMP_SATURATION, 48, &CC::Saturation },
        { P, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, 100, &CC::Sharpness },
        { P, KSPROPERTY_VIDEOPROCAMP_GAMMA, 1, &CC::Gamma },
        { P, KSPROPERTY_VIDEOPROCAMP_COLORENABLE, 1, &CC::ColorEnable },
        { P, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, -500, &CC::WhiteBalance },
        { P, KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, 4000, &CC::BackLightCompensation },
        { P, KSPROPERTY_VIDEOPROCAMP_GAIN, 500, &CC::Gain },
        { C, KSPROPERTY_CAMERACONTROL_PAN, 200, &CC::Pan },
        { C, KSPROPERTY_CAMERACONTROL_TILT, 300, &CC::Tilt },
        { C, KSPROPERTY_CAMERACONTROL_ROLL, 65000, &CC::LoopAE },
        { C, KSPROPERTY_CAMERACONTROL_ZOOM, 3, &CC::Zoom },
        { C, KSPROPERTY_CAMERACONTROL_EXPOSURE, 131071, &CC::Exposure },
        { C, KSPROPERTY_CAMERACONTROL_IRIS, 4095, &CC::TLine },
        { C, KSPROPERTY_CAMERACONTROL_FOCUS, 60000, &CC::LevelAE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        ULONG actual = 0;
        KSPROPERTY_VIDEOPROCAMP_S record {};
        record.Value = c.value;
        record.Flags = 2;
        EXPECT_EQ(control(*c.set, c.id, KSPROPERTY_TYPE_SET, record, &actual), STATUS_SUCCESS);
        EXPECT_EQ(actual, 40u);
        EXPECT_EQ((context()->*(c.field)).load(), c.value);
        // Reading back through the same id catches a GET that is routed to another field than the
        // SET.
        EXPECT_EQ(get(*c.set, c.id).Value, c.value);
    }
}

// An unknown set, an id past the end of a known set and a SET of a read-only property all get the
// same answer. The proc-amp ids end at 9, the camera ids at 6 and the video-control ids at 3.
TEST_F(PropertiesTest, UnknownSetsAndIdsAreNotSupported)
{
    open(19);
    struct Case {
        GUID set;
        ULONG id;
        bool isSet;
    };
    const GUID other = zelcam::ks::GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");
    const Case cases[] = {
        { other, 0, false },
        { other, 0, true },
        { PROPSETID_VIDCAP_VIDEOPROCAMP, 10, false },
        { PROPSETID_VIDCAP_VIDEOPROCAMP, 10, true },
        { PROPSETID_VIDCAP_CAMERACONTROL, 7, true },
        { PROPSETID_VIDCAP_VIDEOCONTROL, 4, false },
        { PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << (c.isSet ? " SET" : " GET"));
        KSPROPERTY_VIDEOPROCAMP_S record {};
        record.Property = KSPROPERTY { c.set, c.id, c.isSet ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET };
        // The descriptor is built by hand and given straight to the dispatcher, so the status
        // comes from the driver and not from the checks that the library makes first.
        STREAM_PROPERTY_DESCRIPTOR descriptor {};
        descriptor.Property = &record.Property;
        descriptor.PropertyInfo = &record;
        descriptor.PropertyInputSize = sizeof(record);
        descriptor.PropertyOutputSize = sizeof(record);
        HW_STREAM_REQUEST_BLOCK srb {};
        srb.CommandData.PropertyInfo = &descriptor;
        // Starts at a nonzero count, so the 0 expected below must have been written by the
        // dispatcher.
        srb.ActualBytesTransferred = 123;
        DispatchDeviceProperty(c.isSet, context(), &srb);
        EXPECT_EQ(srb.Status, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(srb.ActualBytesTransferred, 0u);
    }
}

// --- Video control --------------------------------------------------------------------

TEST_F(PropertiesTest, CapsAndModeAnswerTheTriggerCapability)
{
    open(19);
    KSPROPERTY_VIDEOCONTROL_CAPS_S caps {};
    ULONG actual = 0;
    // Stream 0 has no trigger capability; only stream 1, the still stream, answers.
    EXPECT_EQ(
        videoControl(KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_TYPE_GET, 0, &caps, 32, &actual), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_TYPE_GET, 1, &caps, 32, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 32u);
    // 12 combines the external trigger enable flag, 4, with the trigger flag, 8.
    EXPECT_EQ(caps.VideoControlCaps, 12u);
    // The mode GET does not look at the stream index: even 7, which the capabilities do not know,
    // gets the same 12.
    for (ULONG stream : { 0u, 1u, 7u }) {
        KSPROPERTY_VIDEOCONTROL_MODE_S mode {};
        // Starts at -1, so the reply has to overwrite it.
        mode.Mode = -1;
        EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_GET, stream, &mode, 32, &actual),
            STATUS_SUCCESS);
        EXPECT_EQ(actual, 32u);
        EXPECT_EQ(mode.Mode, 12);
    }
}

// The trigger is raised only for stream 1, and only by the flags 4 or 8. Mode 3 has neither bit,
// and stream 0 is ignored even with both. Calls that trigger nothing still succeed.
TEST_F(PropertiesTest, ModeSetTriggersOnlyTheStillStream)
{
    open(19);
    struct Case {
        ULONG stream;
        LONG mode;
        uint8_t trigger;
    };
    for (const Case& c :
        { Case { 1, 0, 0 }, Case { 0, 12, 0 }, Case { 1, 3, 0 }, Case { 1, 4, 1 }, Case { 1, 8, 1 } }) {
        // Cleared for each case, so a trigger raised earlier cannot pass for a new one.
        context()->StillTrigger = 0;
        KSPROPERTY_VIDEOCONTROL_MODE_S data {};
        data.Mode = c.mode;
        ULONG actual = 0;
        // The mode is passed in the property and in the data buffer alike, as a program that uses
        // one record for both would do.
        EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_SET, c.stream, &data, 32, &actual, c.mode),
            STATUS_SUCCESS);
        EXPECT_EQ(context()->StillTrigger.load(), c.trigger) << "stream " << c.stream << " mode " << c.mode;
    }
}

// The actual rate exists only for stream 0 while that stream is open; otherwise the GET is
// refused.
TEST_F(PropertiesTest, ActualFrameRateNeedsTheOpenCaptureStream)
{
    open(19);
    // Static because the context keeps a pointer to the table, and the camera is closed only after
    // the test body has ended.
    static const RateStep steps[] = { { 0, 0 }, { 1, 666666 }, { 2, 333333 } };
    context()->RateSteps = steps;
    context()->RateStepCount = 3;
    // Selects the step with interval 333333, which the reply gives as the current rate in 100 ns
    // units, about 30 frames a second.
    context()->RateIndex = 2;
    context()->StreamOpen = 0;
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S rate {};
    ULONG actual = 0;
    EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, KSPROPERTY_TYPE_GET, 0, &rate, 56, &actual),
        STATUS_NOT_SUPPORTED);

    context()->StreamOpen = 1;
    // The stream is open now, so the refusal is due to the stream index alone.
    EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, KSPROPERTY_TYPE_GET, 1, &rate, 56, &actual),
        STATUS_NOT_SUPPORTED);

    struct Case {
        uint8_t fallback;
        LONGLONG maxAvailable;
    };
    // RateFallback changes only the maximum: 2,000,000 without it, and the interval of the current
    // step with it.
    for (const Case& c : { Case { 0, 2'000'000 }, Case { 1, 333333 } }) {
        context()->RateFallback = c.fallback;
        // Emptied so that no value from the previous reply can satisfy the checks.
        rate = {};
        EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, KSPROPERTY_TYPE_GET, 0, &rate, 56, &actual),
            STATUS_SUCCESS);
        EXPECT_EQ(actual, 56u);
        EXPECT_EQ(rate.CurrentActualFrameRate, 333333);
        EXPECT_EQ(rate.CurrentMaxAvailableFrameRate, c.maxAvailable);
    }
}

TEST_F(PropertiesTest, FrameRatesReportTheSizeAndTheGroupOfTheFormat)
{
    open(19);
    // Entry 0 is empty; groups of four steps start at 1 and 5.
    // clang-format off
    static const RateStep steps[] = {
        { 0, 0 }, { 1, 1000 }, { 2, 1100 }, { 3, 1200 }, { 4, 1300 },
        { 1, 2000 }, { 2, 2100 }, { 3, 2200 }, { 4, 2300 },
    };
    // clang-format on
    context()->RateSteps = steps;
    context()->RateStepCount = 9;
    // One more than the four steps of a group: the reply is expected to hold 5 - 1 = 4 intervals.
    context()->RateStepsPerGroup = 5;

    ULONG actual = 0;
    // A call without a buffer asks for the size. The answer is 40 bytes: an 8-byte header and four
    // 8-byte intervals.
    EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET, 0, nullptr, 0, &actual),
        STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(actual, 40u);
    std::array<uint8_t, 40> out {};
    // A buffer that is present but one byte short is an error, not a size query.
    EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET, 0, out.data(), 39, &actual),
        STATUS_BUFFER_TOO_SMALL);

    struct Case {
        // Index of the group's first step in the table: 5 selects steps 5 to 8, that is 2000 to
        // 2300.
        int32_t groupStart;
        std::array<LONGLONG, 4> intervals;
    };
    // Before any negotiation (start 0) the first group answers.
    for (const Case& c : { Case { 5, { 2000, 2100, 2200, 2300 } }, Case { 1, { 1000, 1100, 1200, 1300 } },
             Case { 0, { 1000, 1100, 1200, 1300 } } }) {
        SCOPED_TRACE(testing::Message() << "group start " << c.groupStart);
        context()->RateGroupStart = c.groupStart;
        // Filled with a pattern, so bytes that the reply leaves unwritten do not look like valid
        // data.
        out.fill(0xEE);
        EXPECT_EQ(videoControl(KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET, 0, out.data(), 40, &actual),
            STATUS_SUCCESS);
        EXPECT_EQ(actual, 40u);
        KSMULTIPLE_ITEM header {};
        std::memcpy(&header, out.data(), sizeof(header));
        EXPECT_EQ(header.Count, 4u);
        // The size covers the four intervals of 8 bytes each, without the header.
        EXPECT_EQ(header.Size, 32u);
        std::array<LONGLONG, 4> intervals {};
        std::memcpy(intervals.data(), out.data() + 8, 32);
        EXPECT_EQ(intervals, c.intervals);
    }
}

// --- Derived weights -------------------------------------------------------------------

TEST_F(PropertiesTest, ColorMatrixFollowsSaturation)
{
    open(19);
    struct Case {
        LONG saturation;
        std::array<int16_t, 4> matrix;
    };
    // The rows follow w - w * s / 48 for the weights 77, 150 and 29, and 256 * s / 48 for the last
    // entry, with each quotient cut to a whole number. Saturation 1 gives 150 - 3 = 147 and 256 /
    // 48 = 5. At 0 only the three weights remain, which add up to 256; at 48 they cancel and the
    // last entry is 256; above 48 they turn negative.
    const Case cases[] = {
        { 0, { 77, 150, 29, 0 } },
        { 1, { 76, 147, 29, 5 } },
        { 48, { 0, 0, 0, 256 } },
        { 49, { -1, -3, 0, 261 } },
        { 96, { -77, -150, -29, 512 } },
        { 255, { -332, -646, -125, 1360 } },
    };
    for (const Case& c : cases) {
        // Called directly, so the weights can be checked over the whole range without the limits
        // of a model.
        ComputeColorMatrix(context(), c.saturation);
        const std::array<int16_t, 4> matrix = { context()->ColorMatrix[0], context()->ColorMatrix[1],
            context()->ColorMatrix[2], context()->ColorMatrix[3] };
        EXPECT_EQ(matrix, c.matrix) << "saturation " << c.saturation;
    }
}

TEST_F(PropertiesTest, SharpenKernelFollowsSharpness)
{
    open(19);
    struct Case {
        LONG sharpness;
        std::array<int32_t, 5> kernel; // neighbour, centre 4, centre 2, centre 3, divisor
    };
    // The divisor is 136 - s, with 65536 added above 128: 129 gives 7 + 65536 = 65543. From 1 up
    // the neighbour weight is 4096 divided by it, and the centre weights are 256 plus 4, 2 or 3
    // times 4096 divided by it. Sharpness 1 has divisor 135, so 4096 / 135 = 30 and 256 + 16384 /
    // 135 = 377. The large divisors bring the quotients to 0 and leave the centres at 256.
    // Sharpness 0 is a case of its own with neighbour weight 0.
    const Case cases[] = {
        { 0, { 0, 256, 256, 256, 136 } },
        { 1, { 30, 377, 316, 347, 135 } },
        { 72, { 64, 512, 384, 448, 64 } },
        { 127, { 455, 2076, 1166, 1621, 9 } },
        { 128, { 512, 2304, 1280, 1792, 8 } },
        { 129, { 0, 256, 256, 256, 65543 } },
        { 255, { 0, 256, 256, 256, 65417 } },
    };
    for (const Case& c : cases) {
        ComputeSharpenKernel(context(), c.sharpness);
        std::array<int32_t, 5> kernel {};
        for (int i = 0; i < 5; ++i)
            kernel[i] = context()->SharpenKernel[i];
        EXPECT_EQ(kernel, c.kernel) << "sharpness " << c.sharpness;
    }
}

// All four models accept both controls, but they differ in what they derive: model 0 nothing,
// model 2 only the matrix, models 19 and 23 both.
TEST_F(PropertiesTest, OnlyTheirBlocksDeriveWeights)
{
    struct Case {
        int model;
        bool matrix;
        bool kernel;
    };
    for (const Case& c :
        { Case { 0, false, false }, Case { 2, true, false }, Case { 19, true, true }, Case { 23, true, true } }) {
        open(c.model);
        ASSERT_EQ(setProcAmp(KSPROPERTY_VIDEOPROCAMP_SATURATION, 48), STATUS_SUCCESS);
        ASSERT_EQ(setProcAmp(KSPROPERTY_VIDEOPROCAMP_SHARPNESS, 72), STATUS_SUCCESS);
        // Saturation 48 makes the last matrix entry 256 and sharpness 72 makes the divisor 64; a 0
        // shows that the weights were not computed.
        EXPECT_EQ(context()->ColorMatrix[3].load(), c.matrix ? 256 : 0) << "model " << c.model;
        EXPECT_EQ(context()->SharpenKernel[4].load(), c.kernel ? 64 : 0) << "model " << c.model;
        camera_.reset();
    }
}

// --- Limits -----------------------------------------------------------------------------

struct LimitCase {
    int model;
    ControlIndex control;
    // A value that the model accepts. Where it is the neighbour of the refused value, the pair
    // marks the exact limit.
    LONG inside;
    LONG outside;
    // Passed with both values. The limit holds for automatic as well as manual SETs.
    ULONG flags;
};

class ControlLimitsTest : public PropertiesTest {
protected:
    // Goes to the control code directly, past the property records, so values such as 131072
    // arrive unaltered.
    NTSTATUS apply(const LimitCase& c, LONG value) { return ApplyControl(c.control, context(), value, c.flags); }
};

TEST_F(ControlLimitsTest, ValuesOutsideTheModelsLimitChangeNothing)
{
    // The limits belong to the model and not to the control: contrast starts at -2047 on model 0,
    // at 0 on model 1 and at -511 on model 20. The ranges declared in the property tables are
    // therefore no substitute for these checks.
    const LimitCase cases[] = {
        { 0, CONTROL_BRIGHTNESS, 2047, 2048, 2 },
        { 0, CONTROL_CONTRAST, -2047, -2048, 2 },
        { 0, CONTROL_SATURATION, 255, 256, 2 },
        { 0, CONTROL_SHARPNESS, 0, -1, 2 },
        { 0, CONTROL_WHITEBALANCE, 1023, 1024, 1 },
        { 0, CONTROL_GAMMA, 0, -1, 2 },
        { 0, CONTROL_GAIN, 511, 512, 2 },
        { 0, CONTROL_ZOOM, 2, 3, 2 },
        { 0, CONTROL_PAN, 2047, 2048, 2 },
        { 0, CONTROL_TILT, 0, -1, 2 },
        { 0, CONTROL_ROLL, 65535, 65536, 2 },
        { 0, CONTROL_EXPOSURE, 131071, 131072, 1 },
        { 7, CONTROL_WHITEBALANCE, -1023, 5000, 1 },
        { 17, CONTROL_WHITEBALANCE, -1023, -1024, 0 },
        { 1, CONTROL_BRIGHTNESS, -2047, -2048, 2 },
        { 1, CONTROL_CONTRAST, 0, -1, 2 },
        { 1, CONTROL_SATURATION, 127, 128, 2 },
        { 1, CONTROL_WHITEBALANCE, 0, -1, 1 },
        { 1, CONTROL_HUE, -127, -128, 2 },
        { 1, CONTROL_GAIN, 511, 512, 1 },
        { 2, CONTROL_CONTRAST, 2047, 2048, 1 },
        { 2, CONTROL_WHITEBALANCE, -1023, -1024, 1 },
        { 2, CONTROL_HUE, 127, 128, 2 },
        { 2, CONTROL_GAMMA, 127, 128, 2 },
        { 19, CONTROL_EXPOSURE, 1, 0, 2 },
        { 20, CONTROL_GAIN, 127, 128, 2 },
        { 19, CONTROL_HUE, -127, -128, 2 },
        { 20, CONTROL_CONTRAST, -511, -512, 2 },
        { 22, CONTROL_WHITEBALANCE, 1535, 1536, 1 },
        { 22, CONTROL_HUE, -512, -513, 2 },
        { 23, CONTROL_BACKLIGHT, 4095, 4096, 2 },
        { 23, CONTROL_EXPOSURE, 0, -1, 1 },
        { 23, CONTROL_IRIS, 4095, 4096, 2 },
        { 22, CONTROL_FOCUS, 65535, 65536, 2 },
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " control " << c.control << " value " << c.outside);
        open(c.model);
        const ControlState before = controlState(context());
        // An impossible index, so the test can tell that the converter was selected again. That
        // happens even when the value is refused.
        context()->ConverterIndex = 999;
        EXPECT_EQ(apply(c, c.outside), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(controlState(context()), before);
        // A refused value must be caught before the first bus request, or the sensor and the
        // stored state would disagree.
        EXPECT_TRUE(sim_->trace().empty());
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        // Runs on the same camera, which shows that the refusal left the control usable.
        EXPECT_EQ(apply(c, c.inside), STATUS_SUCCESS);
        camera_.reset();
    }
}

// A control that the model lacks is reported differently from a value out of range: not supported
// instead of invalid parameter. Programs can tell the two apart.
TEST_F(ControlLimitsTest, ControlsAModelDoesNotCarryAreNotSupported)
{
    struct Case {
        int model;
        std::vector<ControlIndex> controls;
    };
    const Case cases[] = {
        { 0, { CONTROL_HUE, CONTROL_BACKLIGHT, CONTROL_IRIS, CONTROL_FOCUS } },
        { 17, { CONTROL_HUE, CONTROL_BACKLIGHT, CONTROL_IRIS, CONTROL_FOCUS } },
        { 1,
            { CONTROL_PAN, CONTROL_TILT, CONTROL_ZOOM, CONTROL_EXPOSURE, CONTROL_BACKLIGHT, CONTROL_IRIS, CONTROL_FOCUS,
                CONTROL_ROLL } },
        { 2,
            { CONTROL_GAIN, CONTROL_BACKLIGHT, CONTROL_EXPOSURE, CONTROL_ZOOM, CONTROL_PAN, CONTROL_TILT, CONTROL_ROLL,
                CONTROL_IRIS, CONTROL_FOCUS } },
        { 19, { CONTROL_BACKLIGHT } },
    };
    for (const Case& c : cases) {
        open(c.model);
        for (ControlIndex control : c.controls) {
            const ControlState before = controlState(context());
            // The value 1 with manual flags is an ordinary setting, so the refusal comes from the
            // control and not from the value.
            EXPECT_EQ(ApplyControl(control, context(), 1, 2), STATUS_NOT_SUPPORTED)
                << "model " << c.model << " control " << control;
            // Compared after each control, so a failure names the one that changed something.
            EXPECT_EQ(controlState(context()), before);
        }
        EXPECT_TRUE(sim_->trace().empty());
        camera_.reset();
    }
}

// Models 18 and 26 answer success to any control index and value, but store and send nothing. The
// value 123456 would be out of range for controls such as brightness or gain on the models with
// limits.
TEST_F(ControlLimitsTest, ModelsWithoutABlockAcceptEverythingAndChangeNothing)
{
    for (int model : { 18, 26 }) {
        open(model);
        const ControlState before = controlState(context());
        for (int control = 1; control <= 22; ++control)
            EXPECT_EQ(ApplyControl(static_cast<ControlIndex>(control), context(), 123456, 1), STATUS_SUCCESS);
        EXPECT_EQ(controlState(context()), before) << "model " << model;
        EXPECT_TRUE(sim_->trace().empty());
        camera_.reset();
    }
}

// --- Bus sequences -----------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    int model;
    ControlIndex control;
    LONG value;
    ULONG flags;
    std::vector<std::pair<uint16_t, uint16_t>> registers; // preset (register, value) at the slave address
    // The complete traffic in order. An empty list means that the control is stored without a
    // request.
    std::vector<Sent> sent;
};

class ControlSequenceTest : public PropertiesTest {
protected:
    // Runs one case on a newly opened camera and compares each request sent, then checks that the
    // sensor is still the selected device.
    void run(const SequenceCase& c)
    {
        SCOPED_TRACE(c.name);
        open(c.model);
        // The port request carries the whole latch, so the expected values hold only if both latch
        // words start at 0.
        context()->PortLatch = 0;
        context()->PortLatch2 = 0;
        // The simulator takes an 8-bit address, while the context's address is wider.
        const uint8_t slave = static_cast<uint8_t>(slaveAddressOf(c.model));
        for (auto [reg, value] : c.registers)
            ASSERT_TRUE(sim_->setChipRegister(slave, reg, value));
        // Cleared after the presets and directly before the call, so the list compared below holds
        // the control's requests alone.
        sim_->clearTrace();
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, c.flags), STATUS_SUCCESS);
        EXPECT_EQ(sent(), c.sent);
        // Controls on the analog boards switch to the chip at 24 for a moment; the next control
        // relies on the sensor being selected again.
        EXPECT_EQ(sim_->bridgeRegister(0), slave);
        camera_.reset();
    }
};

TEST_F(ControlSequenceTest, AnalogBoardsDriveThePortLatchAndTheAuxiliaryChip)
{
    const uint8_t S = 0x19;
    // Request 6 sends PortLatch as its value and PortLatch2 as its index. Manual exposure uses the
    // low five bits: 9 gives 16 and 24 gives 31, that is the value plus 7, while 25 gives 0. Gamma
    // sets 0x40 and manual gain sets 0x20. Gain, pan, tilt and roll go to the chip at 24 in three
    // steps: select it, write, select the board's own address again. That chip gets 255 minus the
    // value, but not less than 0: gain 100 writes 155 and gain 300 writes 0.
    const SequenceCase cases[] = {
        { "exposure 9 manual: code 16", 0, CONTROL_EXPOSURE, 9, 2, {}, { { 6, 16, 0, S } } },
        { "exposure 8 manual: code 8", 0, CONTROL_EXPOSURE, 8, 2, {}, { { 6, 8, 0, S } } },
        { "exposure 24 manual: code 31", 7, CONTROL_EXPOSURE, 24, 2, {}, { { 6, 31, 0, S } } },
        { "exposure 25 manual: code 0", 0, CONTROL_EXPOSURE, 25, 2, {}, { { 6, 0, 0, S } } },
        { "exposure auto: code 15", 17, CONTROL_EXPOSURE, 3, 1, {}, { { 6, 15, 0, S } } },
        { "gamma on", 0, CONTROL_GAMMA, 5, 2, {}, { { 6, 0x40, 0, S } } },
        { "zoom 1", 0, CONTROL_ZOOM, 1, 2, {}, { { 6, 0x00, 0x80, S } } },
        { "zoom 2", 0, CONTROL_ZOOM, 2, 2, {}, { { 6, 0x80, 0x80, S } } },
        { "gain auto", 0, CONTROL_GAIN, 100, 1, {}, { { 6, 0x00, 0, S } } },
        { "gain manual", 0, CONTROL_GAIN, 100, 2, {},
            { { 6, 0x20, 0, S }, { 10, 24, 0, S }, { 2, 155, 17, 24 }, { 10, S, 0, 24 } } },
        { "gain manual above a byte", 7, CONTROL_GAIN, 300, 2, {},
            { { 6, 0x20, 0, S }, { 10, 24, 0, S }, { 2, 0, 17, 24 }, { 10, S, 0, 24 } } },
        { "pan", 0, CONTROL_PAN, 5, 2, {}, { { 10, 24, 0, S }, { 2, 250, 20, 24 }, { 10, S, 0, 24 } } },
        { "tilt", 17, CONTROL_TILT, 255, 2, {}, { { 10, 24, 0, S }, { 2, 0, 24, 24 }, { 10, S, 0, 24 } } },
        { "roll", 0, CONTROL_ROLL, 1000, 2, {}, { { 10, 24, 0, S }, { 2, 0, 18, 24 }, { 10, S, 0, 24 } } },
        { "saturation", 0, CONTROL_SATURATION, 100, 2, {}, { { 2, 100, 12, S } } },
        { "brightness is only stored", 0, CONTROL_BRIGHTNESS, -100, 2, {}, {} },
        { "white balance is only stored", 7, CONTROL_WHITEBALANCE, -100, 0, {}, {} },
    };
    for (const SequenceCase& c : cases)
        run(c);
}

// Zoom uses bit 0x80 in both latch words: 0 sets it in the first only, 1 in the second only, and 2
// in both.
TEST_F(ControlSequenceTest, AnalogBoardZoomSetsBothLatchWords)
{
    open(0);
    struct Case {
        LONG zoom;
        uint16_t latch;
        uint16_t latch2;
    };
    for (const Case& c : { Case { 0, 0x80, 0x00 }, Case { 1, 0x00, 0x80 }, Case { 2, 0x80, 0x80 } }) {
        // Both words start with the bit set, so a zoom that has to clear it is tested as well as
        // one that has to set it.
        context()->PortLatch = 0x80;
        context()->PortLatch2 = 0x80;
        EXPECT_EQ(ApplyControl(CONTROL_ZOOM, context(), c.zoom, 2), STATUS_SUCCESS);
        EXPECT_EQ(context()->PortLatch.load(), c.latch) << "zoom " << c.zoom;
        EXPECT_EQ(context()->PortLatch2.load(), c.latch2) << "zoom " << c.zoom;
        // The output port follows the first latch word, so the stored latch and the hardware stay
        // in step.
        EXPECT_EQ(sim_->outputPort(), c.latch);
    }
    ASSERT_EQ(ApplyControl(CONTROL_EXPOSURE, context(), 9, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->ExposureFlag.load(), 1);
    // The mask leaves out the zoom bit still set in the latch; automatic exposure puts 15 in the
    // low five bits.
    EXPECT_EQ(context()->PortLatch & 0x1F, 15);
    ASSERT_EQ(ApplyControl(CONTROL_WHITEBALANCE, context(), 10, 0), STATUS_SUCCESS);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 1) << "any Flags but manual is automatic here";
    ASSERT_EQ(ApplyControl(CONTROL_WHITEBALANCE, context(), 10, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0);
}

TEST_F(ControlSequenceTest, DecoderRegisters)
{
    const uint8_t S = 0x4A;
    // Brightness is offset by 128, so -5 writes 123, and it is limited to a byte. Sharpness 0, 2
    // and 3 go into the low two bits of register 9 with bit 6 cleared: 0xFF becomes 0xBC, 0xBE and
    // 0xBF. Bit 7 of the same register turns colour off. In register 3, bit 2 means manual gain
    // and bits 0 and 1 are set when the gain exceeds a byte: 300 turns 0xF0 into 0xF7 and writes
    // 255 to registers 4 and 5. The presets hold the opposite bits, so both the changed and the
    // kept ones show.
    const SequenceCase cases[] = {
        { "hue -5", 1, CONTROL_HUE, -5, 2, {}, { { 2, 0xFB, 13, S } } },
        { "brightness -5", 1, CONTROL_BRIGHTNESS, -5, 2, {}, { { 2, 123, 10, S } } },
        { "brightness clamped", 1, CONTROL_BRIGHTNESS, 300, 2, {}, { { 2, 255, 10, S } } },
        { "contrast clamped", 1, CONTROL_CONTRAST, 300, 2, {}, { { 2, 255, 11, S } } },
        { "saturation", 1, CONTROL_SATURATION, 127, 2, {}, { { 2, 127, 12, S } } },
        { "sharpness 0", 1, CONTROL_SHARPNESS, 0, 2, { { 9, 0xFF } }, { { 3, 0, 9, S }, { 2, 0xBC, 9, S } } },
        { "sharpness 2", 1, CONTROL_SHARPNESS, 2, 2, { { 9, 0xFF } }, { { 3, 0, 9, S }, { 2, 0xBE, 9, S } } },
        { "sharpness 3", 1, CONTROL_SHARPNESS, 3, 2, { { 9, 0xFF } }, { { 3, 0, 9, S }, { 2, 0xBF, 9, S } } },
        { "sharpness 4", 1, CONTROL_SHARPNESS, 4, 2, { { 9, 0x00 } }, { { 3, 0, 9, S }, { 2, 0x43, 9, S } } },
        { "sharpness 7", 1, CONTROL_SHARPNESS, 7, 2, { { 9, 0xFF } }, { { 3, 0, 9, S }, { 2, 0xBD, 9, S } } },
        { "grey", 1, CONTROL_COLORENABLE, 0, 2, { { 9, 0x01 } }, { { 3, 0, 9, S }, { 2, 0x81, 9, S } } },
        { "colour", 1, CONTROL_COLORENABLE, 5, 2, { { 9, 0xFF } }, { { 3, 0, 9, S }, { 2, 0x7F, 9, S } } },
        { "gain auto low", 1, CONTROL_GAIN, 100, 1, { { 3, 0xFF } }, { { 3, 0, 3, S }, { 2, 0xF8, 3, S } } },
        { "gain auto high", 1, CONTROL_GAIN, 300, 1, { { 3, 0xF4 } }, { { 3, 0, 3, S }, { 2, 0xF3, 3, S } } },
        { "gain manual low", 1, CONTROL_GAIN, 100, 2, { { 3, 0xF3 } },
            { { 3, 0, 3, S }, { 2, 0xF4, 3, S }, { 2, 100, 4, S }, { 2, 100, 5, S } } },
        { "gain manual high", 1, CONTROL_GAIN, 300, 2, { { 3, 0xF0 } },
            { { 3, 0, 3, S }, { 2, 0xF7, 3, S }, { 2, 255, 4, S }, { 2, 255, 5, S } } },
        { "gamma only stored", 1, CONTROL_GAMMA, 9, 2, {}, {} },
    };
    for (const SequenceCase& c : cases)
        run(c);
}

TEST_F(ControlSequenceTest, Ov7620Registers)
{
    const uint8_t S = 0x42;
    // Manual white balance and hue use one byte: a positive value writes 127 minus it, so 5 gives
    // 122, and a negative one writes 128 plus its size, so -5 gives 133, or 0x85. Large values end
    // at 0 and 0xFF. Bit 2 of register 18 switches white balance to automatic, and bit 0 of
    // register 19 does the same for contrast; in automatic mode the value itself is not written.
    // Gamma 0 only clears register 20 and sends no second write.
    const SequenceCase cases[] = {
        { "brightness up", 2, CONTROL_BRIGHTNESS, 1, 2, {}, { { 22, 128, 0, S } } },
        { "brightness down", 2, CONTROL_BRIGHTNESS, 0, 2, {}, { { 22, 0, 0, S } } },
        { "sharpness", 2, CONTROL_SHARPNESS, 200, 2, {}, { { 2, 200, 16, S } } },
        { "gamma 10", 2, CONTROL_GAMMA, 10, 2, {}, { { 2, 4, 20, S }, { 2, 20, 98, S } } },
        { "gamma off", 2, CONTROL_GAMMA, 0, 2, {}, { { 2, 0, 20, S } } },
        { "contrast auto", 2, CONTROL_CONTRAST, 300, 1, { { 19, 0x10 } }, { { 3, 0, 19, S }, { 2, 0x11, 19, S } } },
        { "contrast manual", 2, CONTROL_CONTRAST, 300, 2, { { 19, 0x11 } },
            { { 3, 0, 19, S }, { 2, 0x10, 19, S }, { 2, 255, 0, S } } },
        { "white balance auto", 2, CONTROL_WHITEBALANCE, 5, 1, { { 18, 0x00 } },
            { { 3, 0, 18, S }, { 2, 0x04, 18, S } } },
        { "white balance 5", 2, CONTROL_WHITEBALANCE, 5, 2, { { 18, 0xFF } },
            { { 3, 0, 18, S }, { 2, 0xFB, 18, S }, { 2, 122, 1, S } } },
        { "white balance -5", 2, CONTROL_WHITEBALANCE, -5, 2, { { 18, 0x04 } },
            { { 3, 0, 18, S }, { 2, 0x00, 18, S }, { 2, 0x85, 1, S } } },
        { "white balance clamped", 2, CONTROL_WHITEBALANCE, -1000, 2, { { 18, 0x00 } },
            { { 3, 0, 18, S }, { 2, 0x00, 18, S }, { 2, 0xFF, 1, S } } },
        { "white balance high", 2, CONTROL_WHITEBALANCE, 1000, 2, { { 18, 0x00 } },
            { { 3, 0, 18, S }, { 2, 0x00, 18, S }, { 2, 0, 1, S } } },
        { "hue 5", 2, CONTROL_HUE, 5, 2, {}, { { 2, 122, 2, S } } },
        { "hue -5", 2, CONTROL_HUE, -5, 2, {}, { { 2, 0x85, 2, S } } },
        { "saturation only stored", 2, CONTROL_SATURATION, 96, 2, {}, {} },
    };
    for (const SequenceCase& c : cases)
        run(c);
}

TEST_F(ControlSequenceTest, StoredValuesFollowTheirRules)
{
    open(2);
    ASSERT_EQ(ApplyControl(CONTROL_GAMMA, context(), 10, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gamma.load(), 10) << "model 2 keeps its gamma whole";
    // On model 2 the automatic flag of contrast is kept in GainFlag, as this model has no gain
    // control of its own.
    ASSERT_EQ(ApplyControl(CONTROL_CONTRAST, context(), 30, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->GainFlag.load(), 1);
    camera_.reset();

    for (int model : { 0, 1, 19, 22 }) {
        open(model);
        ASSERT_EQ(ApplyControl(CONTROL_GAMMA, context(), 10, 2), STATUS_SUCCESS);
        // Limited to 3, not masked: the low two bits of 10 would give 2.
        EXPECT_EQ(context()->Gamma.load(), 3) << "model " << model;
        ASSERT_EQ(ApplyControl(CONTROL_COLORENABLE, context(), -4, 2), STATUS_SUCCESS);
        // Any nonzero value counts as on and is stored as 1, here even a negative one.
        EXPECT_EQ(context()->ColorEnable.load(), 1) << "model " << model;
        camera_.reset();
    }
}

TEST_F(ControlSequenceTest, StoreOnlyModelsKeepTheirFlagsAndWindows)
{
    open(19);
    for (ControlIndex control : { CONTROL_WHITEBALANCE, CONTROL_GAIN, CONTROL_EXPOSURE })
        ASSERT_EQ(ApplyControl(control, context(), 5, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0) << "models 19 and 20 keep no flags";
    EXPECT_EQ(context()->GainFlag.load(), 0);
    EXPECT_EQ(context()->ExposureFlag.load(), 0);
    // Model 19 stores the pan as given, without the zoom condition and the limit that apply on
    // model 23 below.
    ASSERT_EQ(ApplyControl(CONTROL_PAN, context(), 2000, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Pan.load(), 2000);
    camera_.reset();

    open(23);
    for (ControlIndex control : { CONTROL_WHITEBALANCE, CONTROL_GAIN, CONTROL_EXPOSURE })
        ASSERT_EQ(ApplyControl(control, context(), 5, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 1);
    EXPECT_EQ(context()->GainFlag.load(), 1);
    EXPECT_EQ(context()->ExposureFlag.load(), 1);
    // Flags 0 is manual here, whereas the analog boards take anything but manual as automatic.
    ASSERT_EQ(ApplyControl(CONTROL_GAIN, context(), 5, 0), STATUS_SUCCESS);
    EXPECT_EQ(context()->GainFlag.load(), 0) << "only Flags 1 is automatic";

    // Pan moves the zoom window only.
    context()->Zoom = 0;
    // A known value, so the refused SET can be seen to leave it alone.
    context()->Pan = 7;
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 100, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(context()->Pan.load(), 7);
    context()->Zoom = 1;
    // Starts nonzero, because a successful pan must reset the offset to 0.
    context()->ZoomOffset = 9;
    ASSERT_EQ(ApplyControl(CONTROL_PAN, context(), 300, 2), STATUS_SUCCESS);
    // The value 300 is within the accepted range but beyond the window, so it is reduced to 248
    // instead of being refused.
    EXPECT_EQ(context()->Pan.load(), 248);
    EXPECT_EQ(context()->ZoomOffset.load(), 0);

    struct TiltCase {
        uint32_t frameHeight;
        LONG value;
        int32_t stored;
    };
    // The largest tilt shrinks as the frame grows: from height 480 to 1944, 1464 more rows, the
    // limit drops by half of that, from 735 to 3. At 2448 no room is left and the tilt becomes 0.
    // A tilt above the limit is reduced and the SET still succeeds.
    for (const TiltCase& t : { TiltCase { 1944, 3, 3 }, TiltCase { 1944, 100, 3 }, TiltCase { 480, 735, 735 },
             TiltCase { 480, 736, 735 }, TiltCase { 2448, 10, 0 } }) {
        context()->FrameHeight = t.frameHeight;
        ASSERT_EQ(ApplyControl(CONTROL_TILT, context(), t.value, 2), STATUS_SUCCESS);
        EXPECT_EQ(context()->Tilt.load(), t.stored) << "height " << t.frameHeight << " tilt " << t.value;
    }
    // Covers all the SETs on model 23 above: its controls are stored without bus traffic.
    EXPECT_TRUE(sim_->trace().empty());
}

// The new value is stored before the hardware is written and stays stored when a write fails. The
// remaining requests still go out, and the first failure is returned.
TEST_F(ControlSequenceTest, AFailingWriteKeepsTheValueAndReportsTheFirstFailure)
{
    open(0);
    context()->PortLatch = 0;
    context()->ConverterIndex = 999;
    sim_->failNthRequest(1); // the port-latch write
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 100, 2), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(context()->Gain.load(), 100);
    // The converter is selected again after a failed write too, so it matches the stored controls.
    EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
    // The auxiliary write still went out after the failure.
    EXPECT_EQ(sent(),
        (std::vector<Sent> { { 6, 0x20, 0, 0x19 }, { 10, 24, 0, 0x19 }, { 2, 155, 17, 24 }, { 10, 0x19, 0, 24 } }));
    // 255 - 100, which shows that the chip at 24 received the write although the port request
    // before it had failed.
    EXPECT_EQ(sim_->chipRegister(24, 17), 155);

    // Through the property path the failure reaches the program with no bytes.
    sim_->failNthRequest(1);
    // Starts nonzero, so the 0 expected below shows that a failed SET reports no transferred
    // bytes.
    ULONG actual = 99;
    KSPROPERTY_VIDEOPROCAMP_S record {};
    record.Value = 7;
    record.Flags = 2;
    EXPECT_EQ(
        control(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_PAN, KSPROPERTY_TYPE_SET, record, &actual),
        STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(actual, 0u);
    // The same rule through the property path: the program sees an error, yet a later GET would
    // return the new pan.
    EXPECT_EQ(context()->Pan.load(), 7);
}
