// The custom-property client byte for byte against a device that records
// what reaches it, and once through the driver on a simulated camera.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "driver/tests/driver_fixture.h"
#include "platform/dshow/ksproxy.h"
#include "platform/ks/ks.h"
#include "proxy/ZCustomProperty.h"

namespace {

// One request as the device saw it: the 40 bytes, and whether the same
// buffer served as property and value.
struct Seen {
    // Bytes 0 to 15 hold the set's GUID, 16 the id, 20 the flags, and 24, 28 and 32 the three
    // values. The last four bytes, from 36, belong to no accessor.
    std::array<uint8_t, 40> bytes {};
    bool sameBuffer = false;

    // Copies four bytes out in the machine's own byte order, which avoids an unaligned or wrongly
    // typed access. The offset must not exceed 36.
    uint32_t word(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    uint32_t id() const { return word(16); }
    uint32_t flags() const { return word(20); }
    std::array<int32_t, 3> values() const
    {
        return { static_cast<int32_t>(word(24)), static_cast<int32_t>(word(28)), static_cast<int32_t>(word(32)) };
    }
};

// Records each request and answers it with reply(): a failure, or words
// written into the value buffer.
class RecordingDevice final : public zelcam::dshow::KsDeviceObject {
public:
    // With write false the value buffer stays as the client sent it, which lets a test tell an
    // answer from words left over from the request.
    struct Answer {
        HRESULT result = S_OK;
        std::array<int32_t, 3> words {};
        bool write = false;
    };
    // Unless a test replaces it, each request succeeds and nothing is written back.
    std::function<Answer(const Seen&)> reply = [](const Seen&) { return Answer {}; };
    std::vector<Seen> seen;

    HRESULT propertyRequest(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) override
    {
        Seen request;
        EXPECT_EQ(inLength, 40u);
        EXPECT_EQ(outLength, 40u);
        // The request is copied before the reply is written, because in and out may be one buffer
        // and the answer would overwrite the words to be recorded.
        std::memcpy(request.bytes.data(), in, 40);
        request.sameBuffer = in == out;
        seen.push_back(request);
        const Answer answer = reply(request);
        // A failure touches neither the buffer nor the byte count, so whatever the caller then
        // finds in its words is the client's doing.
        if (SUCCEEDED(answer.result) && answer.write) {
            std::memcpy(static_cast<uint8_t*>(out) + 24, answer.words.data(), 12);
            *bytes = 40;
        }
        return answer.result;
    }
};

class ZCustomPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps its own reference to the device, so a test can change the reply and
        // look at the requests while the client knows only the handle.
        device_ = std::make_shared<RecordingDevice>();
        handle_ = zelcam::dshow::OpenKsHandle(device_);
    }
    void TearDown() override { zelcam::dshow::CloseKsHandle(handle_); }

    std::shared_ptr<RecordingDevice> device_;
    HANDLE handle_ = nullptr;
};

// This has the same value as E_INVALIDARG, 0x80070057. The result alone cannot tell the device's
// refusal from the client's own check, so the tests also look at which requests arrived.
constexpr HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

} // namespace

TEST_F(ZCustomPropertyTest, RequestIsTheFortyBytesOfTheSetRecord)
{
    // The three words show byte order and sign: 0x2278 goes out as 78 22 00 00, and -2 as FE FF FF
    // FF. The last four bytes of the record must be zero.
    ASSERT_EQ(SetCustomProperty(handle_, REQ_I2C_REG, { 0x2278, 0x3012, -2 }), S_OK);
    ASSERT_EQ(device_->seen.size(), 1u);
    const Seen& request = device_->seen[0];
    // The set's GUID in its memory layout: Data1 to Data3 little-endian.
    const uint8_t guid[16] = { 0x15, 0xD0, 0xE5, 0x89, 0x3B, 0x22, 0x4D, 0x40, 0x8B, 0xD8, 0x01, 0x9A, 0x59, 0x87,
        0x5B, 0x7E };
    EXPECT_EQ(std::memcmp(request.bytes.data(), guid, 16), 0);
    const uint8_t rest[24] = { 3, 0, 0, 0, 2, 0, 0, 0, 0x78, 0x22, 0, 0, 0x12, 0x30, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
        0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(request.bytes.data() + 16, rest, 24), 0);
    EXPECT_TRUE(request.sameBuffer);
}

TEST_F(ZCustomPropertyTest, SetSendsTheFirstThreeWordsAndZerosForMissingOnes)
{
    // The record has room for three words. A fourth is dropped without an error, so { 1, 2, 3, 4 }
    // sends 1, 2, 3 and still succeeds.
    const struct {
        std::vector<LONG> values;
        std::array<int32_t, 3> sent;
    } cases[] = {
        { { 12 }, { 12, 0, 0 } },
        { { 12, 7 }, { 12, 7, 0 } },
        { { 1, 2, 3, 4 }, { 1, 2, 3 } },
    };
    for (const auto& c : cases) {
        device_->seen.clear();
        EXPECT_EQ(SetCustomProperty(handle_, REQ_ADD, c.values), S_OK);
        ASSERT_EQ(device_->seen.size(), 1u);
        EXPECT_EQ(device_->seen[0].id(), 7u);
        EXPECT_EQ(device_->seen[0].flags(), KSPROPERTY_TYPE_SET);
        EXPECT_EQ(device_->seen[0].values(), c.sent) << c.values.size() << " words";
    }
    // The driver's answer is the caller's.
    device_->reply = [](const Seen&) { return RecordingDevice::Answer { kRefused }; };
    EXPECT_EQ(SetCustomProperty(handle_, REQ_ADD, { 256 }), kRefused);
}

TEST_F(ZCustomPropertyTest, RegisterAndOptionReadsPresetFirstInTheSameBuffer)
{
    // Only the read is answered with words. The preset leaves the buffer alone, so the read can be
    // checked for carrying the same words on.
    device_->reply = [](const Seen& request) {
        if (request.flags() == KSPROPERTY_TYPE_GET)
            return RecordingDevice::Answer { S_OK, { 0x60, 1, 0x9A }, true };
        return RecordingDevice::Answer {};
    };
    LONG words[3] = { 0x60, 1, 0 };
    EXPECT_EQ(GetCustomProperty(handle_, REQ_I2C_REG, words), S_OK);
    ASSERT_EQ(device_->seen.size(), 2u);
    // The preset goes to the id after the one being read: 4 before the register read 3, and 8
    // before the option read 7. It tells the driver which register or option the read means.
    EXPECT_EQ(device_->seen[0].id(), 4u);
    EXPECT_EQ(device_->seen[0].flags(), KSPROPERTY_TYPE_SET);
    EXPECT_EQ(device_->seen[0].values(), (std::array<int32_t, 3> { 0x60, 1, 0 }));
    EXPECT_EQ(device_->seen[1].id(), 3u);
    EXPECT_EQ(device_->seen[1].flags(), KSPROPERTY_TYPE_GET);
    EXPECT_EQ(device_->seen[1].values(), (std::array<int32_t, 3> { 0x60, 1, 0 })); // left as the preset had them
    EXPECT_EQ(words[0], 0x60);
    EXPECT_EQ(words[1], 1);
    EXPECT_EQ(words[2], 0x9A);

    device_->seen.clear();
    LONG option[3] = { 2, 0, 0 };
    GetCustomProperty(handle_, REQ_ADD, option);
    ASSERT_EQ(device_->seen.size(), 2u);
    EXPECT_EQ(device_->seen[0].id(), 8u);
    EXPECT_EQ(device_->seen[0].flags(), KSPROPERTY_TYPE_SET);
    EXPECT_EQ(device_->seen[1].id(), 7u);
}

TEST_F(ZCustomPropertyTest, OtherReadsAreOneRequestAndFillAsMuchAsTheArrayHolds)
{
    device_->reply = [](const Seen& request) {
        return RecordingDevice::Answer { S_OK, { 22, 5, 9 }, request.flags() == KSPROPERTY_TYPE_GET };
    };
    // The -1 must not reach the device: for an id without a preset the request goes out with
    // zeros, whatever the caller's array held.
    LONG model[1] = { -1 };
    EXPECT_EQ(GetCustomProperty(handle_, REQ_DEVICE_ID, model), S_OK);
    ASSERT_EQ(device_->seen.size(), 1u);
    EXPECT_EQ(device_->seen[0].id(), 0u);
    EXPECT_EQ(device_->seen[0].flags(), KSPROPERTY_TYPE_GET);
    EXPECT_EQ(device_->seen[0].values(), (std::array<int32_t, 3> {})); // nothing undefined goes out
    EXPECT_EQ(model[0], 22);

    LONG two[2] = { -1, -1 };
    GetCustomProperty(handle_, REQ_DEVICE_STATE, two);
    EXPECT_EQ(two[0], 22);
    EXPECT_EQ(two[1], 5);

    // A register read does take its words from the caller, but just the first three. back() is the
    // read, the second of the two requests, and it still carries 1, 2, 3.
    LONG four[4] = { 1, 2, 3, 4 };
    GetCustomProperty(handle_, REQ_I2C_REG, four);
    EXPECT_EQ(device_->seen.back().values(), (std::array<int32_t, 3> { 1, 2, 3 }));
    EXPECT_EQ(four[2], 9);
    EXPECT_EQ(four[3], 4); // beyond the three words: untouched
}

TEST_F(ZCustomPropertyTest, RefusedRequestsHandBackNothingUndefined)
{
    // A refused read of another id gives zeros and its failure.
    device_->reply = [](const Seen&) { return RecordingDevice::Answer { kRefused }; };
    // The sevens make the zeroing visible. After a failure a caller who ignores the result sees
    // zeros, not its old words.
    LONG state[3] = { 7, 7, 7 };
    EXPECT_EQ(GetCustomProperty(handle_, REQ_DEVICE_STATE, state), kRefused);
    EXPECT_EQ(state[0], 0);
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(state[2], 0);

    // A refused preset: no read at all, the caller's words stay, its failure.
    device_->seen.clear();
    // Here the words name the option asked for, so they are kept and not zeroed. One recorded
    // request, id 8, proves that the read was never tried.
    LONG option[3] = { 3, 256, 0 };
    EXPECT_EQ(GetCustomProperty(handle_, REQ_ADD, option), kRefused);
    ASSERT_EQ(device_->seen.size(), 1u);
    EXPECT_EQ(device_->seen[0].id(), 8u);
    EXPECT_EQ(option[0], 3);
    EXPECT_EQ(option[1], 256);

    // A refused register read after a good preset: the preset's words.
    device_->seen.clear();
    // Accepts the preset and refuses the read, so both requests are made and the failure returned
    // is that of the second.
    device_->reply = [](const Seen& request) {
        return RecordingDevice::Answer { request.flags() == KSPROPERTY_TYPE_GET ? kRefused : S_OK };
    };
    LONG reg[3] = { 0x60, 2, 0 };
    EXPECT_EQ(GetCustomProperty(handle_, REQ_I2C_REG, reg), kRefused);
    EXPECT_EQ(device_->seen.size(), 2u);
    EXPECT_EQ(reg[0], 0x60);
    EXPECT_EQ(reg[1], 2);
    EXPECT_EQ(reg[2], 0);

    // No words at all: nothing sent.
    device_->seen.clear();
    EXPECT_EQ(SetCustomProperty(handle_, REQ_ADD, std::span<const LONG> {}), E_INVALIDARG);
    EXPECT_EQ(GetCustomProperty(handle_, REQ_DEVICE_ID, std::span<LONG> {}), E_INVALIDARG);
    EXPECT_TRUE(device_->seen.empty());

    // A handle that names nothing.
    LONG model[1] = { 5 };
    // The failure follows the rule for ids without a preset: the 5 is replaced by 0 even though no
    // device was reached.
    EXPECT_EQ(GetCustomProperty(reinterpret_cast<HANDLE>(0x3), REQ_DEVICE_ID, model), E_HANDLE);
    EXPECT_EQ(model[0], 0);
}

TEST(ZCustomPropertyDelayTest, WaitsGoThroughTheHandlerAndNeverBackwards)
{
    std::vector<int32_t> waits;
    // The handler refers to the local waits, so the previous one must be put back before the test
    // ends. It is put back before the last call too, which then takes the real path.
    DelayHandler previous = SetDelayHandler([&](int32_t milliseconds) { waits.push_back(milliseconds); });
    DelayMs(12000);
    DelayMs(-5);
    DelayMs(0);
    SetDelayHandler(previous);
    // A negative time is raised to 0 but still reaches the handler: -5 gives the second entry.
    EXPECT_EQ(waits, (std::vector<int32_t> { 12000, 0, 0 }));
    DelayMs(-1); // the real wait, for no time
}

TEST(SensorNamesTest, NamesEveryModelNumber)
{
    // The size is asserted first, because the lines below index up to 28, the last entry.
    ASSERT_EQ(SensorNames.size(), 29u);
    EXPECT_STREQ(SensorNames[0], "Unknown");
    EXPECT_STREQ(SensorNames[1], "AV4 Quad");
    EXPECT_STREQ(SensorNames[3], "OV9630");
    EXPECT_STREQ(SensorNames[7], "Analog");
    EXPECT_STREQ(SensorNames[17], SensorNames[7]);
    EXPECT_STREQ(SensorNames[22], "OV5642");
    EXPECT_STREQ(SensorNames[27], "OV2710");
    EXPECT_STREQ(SensorNames[28], "Error!");
}

// Through the driver on a simulated OV5620 camera.
class ZCustomPropertyDriverTest : public DriverFixture { };

TEST_F(ZCustomPropertyDriverTest, OptionAndRegisterReadsReachTheCamera)
{
    ASSERT_TRUE(openModel(10));
    // The handle is got from this object, which is therefore held until the last request has been
    // made.
    IKsObject* ks = nullptr;
    ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:10", IID_IKsObject, reinterpret_cast<void**>(&ks)), S_OK);
    const HANDLE handle = ks->KsGetObjectHandle();

    LONG model[1] = { 0 };
    EXPECT_EQ(GetCustomProperty(handle, REQ_DEVICE_ID, model), S_OK);
    EXPECT_EQ(model[0], 10);

    ASSERT_EQ(SetCustomProperty(handle, REQ_ADD, { REQADD_NOISE, 5 }), S_OK);
    // Only the sub-id is filled in. The preset passes it on, and the read brings back the 5 in the
    // second word.
    LONG option[3] = { REQADD_NOISE, 0, 0 };
    EXPECT_EQ(GetCustomProperty(handle, REQ_ADD, option), S_OK);
    EXPECT_EQ(option[0], REQADD_NOISE);
    EXPECT_EQ(option[1], 5);
    EXPECT_EQ(option[2], 0);

    // The sensor's identification, and a register written and read back.
    LONG id[3] = { 0x60, 0x0A, 0 };
    EXPECT_EQ(GetCustomProperty(handle, REQ_I2C_REG, id), S_OK);
    EXPECT_EQ(id[2], 0x56);
    ASSERT_EQ(SetCustomProperty(handle, REQ_I2C_REG, { 0x60, 0x01, 0x42 }), S_OK);
    // Looking into the simulated chip shows that the write arrived. The read after it shows that
    // the way back works as well.
    EXPECT_EQ(sim_->chipRegister(0x60, 0x01), 0x42);
    LONG gain[3] = { 0x60, 0x01, 0 };
    EXPECT_EQ(GetCustomProperty(handle, REQ_I2C_REG, gain), S_OK);
    EXPECT_EQ(gain[2], 0x42);

    // An option sub-id the driver refuses to preset reads nothing, rather
    // than the option preset before.
    LONG refused[3] = { 300, 0, 0 };
    EXPECT_TRUE(FAILED(GetCustomProperty(handle, REQ_ADD, refused)));
    EXPECT_EQ(refused[0], 300);
    EXPECT_EQ(refused[1], 0);
    ks->Release();
}
