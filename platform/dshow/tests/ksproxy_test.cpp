// The proxy calls on a simulated camera run by the zelcam driver: the custom
// set through KsSynchronousDeviceControl, the standard sets through
// IAMVideoProcAmp and IAMCameraControl, the status mapping, and buffers left
// alone by failed requests.
#include <array>
#include <cstring>

#include "driver/properties.h"
#include "driver/tests/driver_fixture.h"
#include "platform/dshow/ksproxy.h"

namespace {

// The custom set's record, written out here byte by byte as a program would.
struct Record {
    // Bytes 0-15 hold the set's GUID, 16-19 the id, 20-23 the flags and 24-27 the value. The first
    // 24 are the property header, so a request cut to 16 bytes ends before its id.
    std::array<uint8_t, 40> bytes {};

    static Record get(ULONG id) { return make(id, KSPROPERTY_TYPE_GET); }
    static Record set(ULONG id, LONG value0)
    {
        Record r = make(id, KSPROPERTY_TYPE_SET);
        std::memcpy(r.bytes.data() + 24, &value0, 4);
        return r;
    }
    // Copies the bytes out, since a byte array gives no promise of LONG alignment.
    LONG value0() const
    {
        LONG v;
        std::memcpy(&v, bytes.data() + 24, 4);
        return v;
    }

private:
    // The bytes from 24 on stay zero unless set() fills them, so a value of 22 after a get() must
    // have come from the camera.
    static Record make(ULONG id, ULONG flags)
    {
        Record r;
        const GUID set = zelcam::ks::GuidFromText("89E5D015-223B-404D-8BD8-019A59875B7E");
        std::memcpy(r.bytes.data(), &set, 16);
        std::memcpy(r.bytes.data() + 16, &id, 4);
        std::memcpy(r.bytes.data() + 20, &flags, 4);
        return r;
    }
};

// HRESULT is signed and failure codes have the top bit set; the cast lets them be compared with
// unsigned literals such as 0x80070032u.
constexpr uint32_t u(HRESULT hr) { return static_cast<uint32_t>(hr); }

} // namespace

// Reaches one simulated camera by two ways: ks_ and handle_ go through the proxy, while camera_
// and sim_ from the base fixture act on the driver directly. Tests can therefore change something
// on one side and check it on the other.
class DshowKsProxyTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_TRUE(openModel(22));
        ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:22", IID_IKsObject, reinterpret_cast<void**>(&ks_)), S_OK);
        // The handle belongs to the object behind ks_ and stops working once that object is
        // released, so it is not closed separately.
        handle_ = ks_->KsGetObjectHandle();
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT ended SetUp early, and then ks_ may still be
        // null. The proxy object goes before the base fixture, the reverse of the order in SetUp.
        if (ks_)
            ks_->Release();
        DriverFixture::TearDown();
    }

    // in and out may be the same record. The lengths are separate arguments so that a test can
    // claim fewer bytes than the 40 that are really there.
    HRESULT control(Record& in, Record& out, ULONG* bytes, ULONG inLength = 40, ULONG outLength = 40)
    {
        return KsSynchronousDeviceControl(handle_, IOCTL_KS_PROPERTY, in.bytes.data(), inLength, out.bytes.data(),
            outLength, bytes);
    }

    IKsObject* ks_ = nullptr;
    HANDLE handle_ = nullptr;
};

TEST_F(DshowKsProxyTest, CustomIdZeroReturnsTheModel)
{
    // Programs pass the same 40 bytes as property and value.
    Record record = Record::get(REQ_DEVICE_ID);
    ULONG bytes = 0;
    EXPECT_EQ(control(record, record, &bytes), S_OK);
    EXPECT_EQ(record.value0(), 22);
    EXPECT_EQ(bytes, 40u);
}

TEST_F(DshowKsProxyTest, StatusesMapToHresultsAndFailuresLeaveTheBufferAsItWas)
{
    Record out;
    out.bytes.fill(0xA5);
    // The fill pattern is kept as a copy, so one comparison after each failure shows whether even
    // a single byte was written.
    const Record untouched = out;
    // Starts at a value no step expects, so the 0 checked after the refused SET must have been
    // written by the call.
    ULONG bytes = 7;

    // Id 0 is read-only: the stream class refuses the SET.
    Record in = Record::set(REQ_DEVICE_ID, 5);
    // 0x8007 marks a Win32 error carried in an HRESULT and the low word is its code: 0x32 is 50,
    // ERROR_NOT_SUPPORTED.
    EXPECT_EQ(u(control(in, out, &bytes)), 0x80070032u);
    EXPECT_EQ(out.bytes, untouched.bytes);
    EXPECT_EQ(bytes, 0u);

    // Shorter than the record: too small.
    in = Record::get(REQ_DEVICE_ID);
    // One byte short of the 40-byte record is enough to be refused: 0x7A is 122,
    // ERROR_INSUFFICIENT_BUFFER. A length of 0 is a different case below, 0xEA or 234,
    // ERROR_MORE_DATA.
    EXPECT_EQ(u(control(in, out, &bytes, 40, 39)), 0x8007007Au);
    EXPECT_EQ(out.bytes, untouched.bytes);

    // No value buffer: the size it needs comes back.
    EXPECT_EQ(u(control(in, out, &bytes, 40, 0)), 0x800700EAu);
    EXPECT_EQ(bytes, 40u);
    EXPECT_EQ(out.bytes, untouched.bytes);

    // Not even a property header.
    EXPECT_EQ(u(control(in, out, &bytes, 16, 40)), 0x80070057u);
    EXPECT_EQ(out.bytes, untouched.bytes);

    // Anything but a property request, or a handle that names no camera.
    EXPECT_TRUE(FAILED(KsSynchronousDeviceControl(handle_, 0x002F0007, in.bytes.data(), 40, out.bytes.data(), 40,
        &bytes)));
    EXPECT_EQ(KsSynchronousDeviceControl(reinterpret_cast<HANDLE>(0x3), IOCTL_KS_PROPERTY, in.bytes.data(), 40,
                  out.bytes.data(), 40, &bytes),
        E_HANDLE);
    EXPECT_EQ(out.bytes, untouched.bytes);
}

TEST_F(DshowKsProxyTest, LostCameraFailsWithoutTouchingTheBuffer)
{
    // Unplugged after SetUp has opened the proxy, so this covers losing a camera in use and not
    // failing to open one.
    sim_->unplug();
    Record in = Record::get(REQ_DEVICE_ID);
    Record out;
    out.bytes.fill(0x5A);
    const Record untouched = out;
    ULONG bytes = 0;
    EXPECT_TRUE(FAILED(control(in, out, &bytes)));
    EXPECT_EQ(out.bytes, untouched.bytes);

    IAMVideoProcAmp* procAmp = nullptr;
    // Asking for the interface still succeeds with the camera gone; the failure shows up in the
    // calls made through it.
    ASSERT_EQ(ks_->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)), S_OK);
    // Arbitrary marks: if Get wrote either output before failing, the comparisons below would
    // catch it.
    LONG value = 1234, flags = 4321;
    EXPECT_TRUE(FAILED(procAmp->Get(VideoProcAmp_Brightness, &value, &flags)));
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(flags, 4321);
    procAmp->Release();
}

TEST_F(DshowKsProxyTest, VideoProcAmpBrightnessSetReadsBackWithinItsRange)
{
    IAMVideoProcAmp* procAmp = nullptr;
    ASSERT_EQ(ks_->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)), S_OK);
    LONG minimum = 0, maximum = 0, delta = 0, defaultValue = 1, caps = 0;
    ASSERT_EQ(procAmp->GetRange(VideoProcAmp_Brightness, &minimum, &maximum, &delta, &defaultValue, &caps), S_OK);
    EXPECT_LT(minimum, 0);
    // Guarantees that the 100 set below lies inside the range, so it must read back unchanged.
    EXPECT_GT(maximum, 100);
    EXPECT_EQ(delta, 1);
    EXPECT_GE(defaultValue, minimum);
    EXPECT_LE(defaultValue, maximum);
    EXPECT_NE(caps, 0);

    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, 100, VideoProcAmp_Flags_Manual), S_OK);
    LONG value = 0, flags = 0;
    ASSERT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    // A second, negative value shows that the sign survives the trip and that the read does not
    // just repeat the first setting.
    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, -50, VideoProcAmp_Flags_Manual), S_OK);
    ASSERT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, -50);

    // A property the set does not have.
    EXPECT_EQ(u(procAmp->Get(42, &value, &flags)), 0x80070490u);
    // Still the value from the last good Get: an unknown property leaves the output alone too.
    EXPECT_EQ(value, -50);
    procAmp->Release();
}

TEST_F(DshowKsProxyTest, CameraControlExposureGoesToTheSameDriverInstance)
{
    IAMCameraControl* cameraControl = nullptr;
    ASSERT_EQ(ks_->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cameraControl)), S_OK);
    LONG minimum = 0, maximum = 0, delta = 0, defaultValue = 0, caps = 0;
    ASSERT_EQ(cameraControl->GetRange(CameraControl_Exposure, &minimum, &maximum, &delta, &defaultValue, &caps),
        S_OK);
    EXPECT_LT(minimum, maximum);
    // Stays in range while moving off the default where there is room: with a default of 100 and a
    // maximum of 150 it is 150, with a maximum of 1000 it is 200.
    const LONG wanted = std::min<LONG>(maximum, defaultValue + 100);
    ASSERT_EQ(cameraControl->Set(CameraControl_Exposure, wanted, CameraControl_Flags_Manual), S_OK);
    LONG value = 0, flags = 0;
    ASSERT_EQ(cameraControl->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(value, wanted);

    // The same request straight to the camera the fixture opened sees it.
    KSPROPERTY_CAMERACONTROL_S request {};
    request.Property.Set = PROPSETID_VIDCAP_CAMERACONTROL;
    request.Property.Id = KSPROPERTY_CAMERACONTROL_EXPOSURE;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    // The reply starts with the request's header and a zero Value, which the driver's answer
    // replaces.
    KSPROPERTY_CAMERACONTROL_S reply = request;
    ASSERT_EQ(camera_->deviceProperty(&request, sizeof(request), &reply, sizeof(reply), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(reply.Value, wanted);

    // Interfaces of one object: asking again from either gives the same
    // identity.
    IUnknown* a = nullptr;
    // COM promises a stable pointer for IUnknown alone; pointers to other interfaces of one object
    // may differ, so identity is compared through it. Each successful QueryInterface adds a
    // reference, hence the releases below.
    IUnknown* b = nullptr;
    ASSERT_EQ(cameraControl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(ks_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    cameraControl->Release();
}

TEST(DshowKsProxyOpenTest, UnknownCameraIsNotFound)
{
    // Starts non-null, so the null check proves that a failed creation clears the output and
    // leaves no stale pointer behind.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_TRUE(FAILED(zelcam::dshow::CreateKsCameraObject("sim:99", IID_IKsObject, &object)));
    EXPECT_EQ(object, nullptr);
}

TEST_F(DshowKsProxyTest, AHandleOutlivesNoObjectAndEveryObjectHasItsOwn)
{
    IKsObject* second = nullptr;
    ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:22", IID_IKsObject, reinterpret_cast<void**>(&second)), S_OK);
    const HANDLE other = second->KsGetObjectHandle();
    EXPECT_NE(other, handle_);
    Record record = Record::get(REQ_DEVICE_ID);
    ULONG bytes = 0;
    EXPECT_EQ(KsSynchronousDeviceControl(other, IOCTL_KS_PROPERTY, record.bytes.data(), 40, record.bytes.data(), 40,
                  &bytes),
        S_OK);
    EXPECT_EQ(record.value0(), 22);
    // This is the sole reference to the second object, so releasing it ends the object and its
    // handle together.
    second->Release();
    // The same number, now naming nothing.
    EXPECT_EQ(KsSynchronousDeviceControl(other, IOCTL_KS_PROPERTY, record.bytes.data(), 40, record.bytes.data(), 40,
                  &bytes),
        E_HANDLE);
    // The record can be sent again because a successful GET leaves its header usable.
    EXPECT_EQ(control(record, record, &bytes), S_OK); // the first object's handle still works
}
