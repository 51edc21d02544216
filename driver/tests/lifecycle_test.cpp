// The driver's entry, request dispatch and lifecycle on the class library.
#include "driver/bridge.h"
#include "driver/tests/driver_fixture.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ksmedia.h"

using namespace zelcam;

// Starts simulated cameras through the class library and checks what the driver leaves in its
// device context: pipe settings, buffers, signature and interface version. Other tests call the
// Cam callbacks or AdapterReceivePacket directly, using the context of a camera opened first with
// openModel(). Pool block counts taken before and after tie each allocation to its release, and
// the fake clock shows how long a removal waited. The pool is shared by the tests, so teardown
// resets it even when a fatal assertion ended a test early.
class DriverLifecycleTest : public DriverFixture {
protected:
    void TearDown() override
    {
        pool::reset();
        DriverFixture::TearDown();
    }
};

TEST_F(DriverLifecycleTest, ConfiguresTheVideoPipeForTheWindowsVersion)
{
    struct Case {
        int osClass;
        ULONG transferSize;
    };
    // The class is set before each open because the transfer size is already fixed in the
    // interface copy when openModel() returns. Class 3 gets 4193280, and classes 2, 1 and 0 share
    // 7996800.
    for (const Case& c : { Case { 3, 4193280 }, Case { 2, 7996800 }, Case { 1, 7996800 }, Case { 0, 7996800 } }) {
        setOsClass(c.osClass);
        ASSERT_TRUE(openModel(2)) << NtStatusName(lastOpenStatus_);
        const USBD_INTERFACE_INFORMATION* info = context()->InterfaceInfo.load();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->AlternateSetting, 0);
        EXPECT_EQ(info->Pipes[1].MaximumPacketSize, 512);
        EXPECT_EQ(info->Pipes[1].MaximumTransferSize, c.transferSize) << "class " << c.osClass;
        EXPECT_EQ(context()->StreamCount.load(), 1u);
        EXPECT_EQ(context()->Signature.load(), kContextSignature);
        EXPECT_NE(context()->WorkBuffer.load(), nullptr);
        EXPECT_NE(context()->FieldBuffer.load(), nullptr);
        EXPECT_EQ(context()->UsbcamdInterface.Interface.Version, USBCAMD_VERSION_200);
        EXPECT_NE(context()->UsbcamdInterface.USBCAMD_SetVideoFormat, nullptr);
        // Closing the camera here makes the next pass configure from a fresh start under its own
        // class.
        camera_.reset();
    }
}

TEST_F(DriverLifecycleTest, OutOfMemoryAnywhereInInitialisationFailsCleanly)
{
    // The pool allocations of a start, in order: the interface copy, the
    // two work buffers, the bus-interface buffer and the query's request.
    struct Case {
        uint64_t failing;
        bool opens;
    };
    // Baseline with no camera open; every pass must come back to exactly this count.
    const uint64_t blocksBefore = pool::outstandingBlocks();
    for (const Case& c :
        { Case { 1, false }, Case { 2, false }, Case { 3, false }, Case { 4, false }, Case { 5, true } }) {
        // Armed just before the open, so the count runs from the first allocation of the start.
        // With 3, the interface copy and the first work buffer already exist when the second work
        // buffer fails, and both must be freed again.
        pool::failNth(c.failing);
        const bool opened = openModel(2) != nullptr;
        EXPECT_EQ(opened, c.opens) << "allocation " << c.failing;
        if (!c.opens) {
            EXPECT_EQ(lastOpenStatus_, STATUS_INSUFFICIENT_RESOURCES) << "allocation " << c.failing;
        } else {
            // Without the bus interface the driver marks it absent.
            EXPECT_EQ(context()->UsbcamdInterface.Interface.Version, 0);
        }
        // The pass that opens still holds its blocks, so the camera has to go before the count is
        // compared.
        camera_.reset();
        pool::reset();
        EXPECT_EQ(pool::outstandingBlocks(), blocksBefore) << "allocation " << c.failing;
    }
}

TEST_F(DriverLifecycleTest, ConfigurationReplacesItsCopyAndNeedsTheVideoPipe)
{
    ASSERT_TRUE(openModel(2));
    const uint64_t blocks = pool::outstandingBlocks();
    // The structure ends in an array of pipes, so its size depends on their number and it is built
    // in a byte buffer.
    std::vector<uint8_t> bytes(GET_USBD_INTERFACE_SIZE(2), 0);
    auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(bytes.data());
    info->Length = GET_USBD_INTERFACE_SIZE(2);
    info->NumberOfPipes = 2;
    // Neither -1 is a valid pipe index, so the 1 and 0 expected below prove that the callback
    // wrote both.
    LONG data = -1;
    LONG sync = -1;
    // The open has already stored one copy. Two more calls would leave two extra blocks if a
    // replaced copy were not freed.
    EXPECT_EQ(CamConfigure(nullptr, context(), info, nullptr, &data, &sync), STATUS_SUCCESS);
    EXPECT_EQ(CamConfigure(nullptr, context(), info, nullptr, &data, &sync), STATUS_SUCCESS);
    EXPECT_EQ(pool::outstandingBlocks(), blocks); // the old copy went
    EXPECT_EQ(data, 1);
    EXPECT_EQ(sync, 0);

    std::vector<uint8_t> onePipe(GET_USBD_INTERFACE_SIZE(1), 0);
    auto* small = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(onePipe.data());
    small->Length = GET_USBD_INTERFACE_SIZE(1);
    small->NumberOfPipes = 1;
    // The video pipe is index 1, which a one-pipe interface lacks. The refusal also drops the copy
    // held from before, so no stale pipe information stays in the context.
    EXPECT_EQ(CamConfigure(nullptr, context(), small, nullptr, &data, &sync), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(context()->InterfaceInfo.load(), nullptr);

    // Without interface information the copy is dropped.
    EXPECT_EQ(CamConfigure(nullptr, context(), info, nullptr, &data, &sync), STATUS_SUCCESS);
    EXPECT_EQ(CamConfigure(nullptr, context(), nullptr, nullptr, &data, &sync), STATUS_SUCCESS);
    EXPECT_EQ(context()->InterfaceInfo.load(), nullptr);

    // Only index 1, the video pipe, is shared by the video and still streams; its neighbours on
    // both sides are marked as not cared about.
    USBCAMD_Pipe_Config_Descriptor pipes[3] = {};
    EXPECT_EQ(CamConfigureEx(nullptr, context(), info, nullptr, 3, pipes, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(pipes[0].StreamAssociation, 0u);
    EXPECT_EQ(pipes[0].PipeConfigFlags, USBCAMD_DONT_CARE_PIPE);
    EXPECT_EQ(pipes[1].StreamAssociation, USBCAMD_VIDEO_STILL_STREAM);
    EXPECT_EQ(pipes[1].PipeConfigFlags, USBCAMD_MULTIPLEX_PIPE);
    EXPECT_EQ(pipes[2].PipeConfigFlags, USBCAMD_DONT_CARE_PIPE);
}

TEST_F(DriverLifecycleTest, RawFramesWithoutBytesAreDroppedBeforeAnyConverter)
{
    ASSERT_TRUE(openModel(2));
    uint8_t frame[16] = {};
    uint8_t raw[16] = {};
    // A marker value: still 99 after both calls, it shows that a dropped frame leaves the byte
    // count unwritten. The first call has no raw bytes, the second no room in the frame buffer.
    ULONG bytes = 99;
    EXPECT_EQ(CamProcessRawVideoFrameEx(nullptr, context(), nullptr, frame, sizeof(frame), raw, 0, 1, &bytes, 0, 0),
        STATUS_CANCELLED);
    EXPECT_EQ(CamProcessRawVideoFrameEx(nullptr, context(), nullptr, frame, 0, raw, sizeof(raw), 1, &bytes, 0, 0),
        STATUS_CANCELLED);
    EXPECT_EQ(bytes, 99u);

    // The still stream's allocation only reports the raw size.
    context()->FrameWidth = 640;
    context()->FrameHeight = 480;
    ULONG rawLength = 0;
    EXPECT_EQ(CamAllocateBandwidthEx(nullptr, context(), &rawLength, nullptr, 1), STATUS_SUCCESS);
    EXPECT_EQ(rawLength, 640u * 480u);
    EXPECT_EQ(CamStartCaptureEx(nullptr, context(), 1), STATUS_SUCCESS);
    EXPECT_EQ(CamStopCaptureEx(nullptr, context(), 1), STATUS_SUCCESS);
}

// A removed camera gets up to a second to go; one that is gone already is
// not waited for, so stopping after an unplug does not hang for a second.
TEST_F(DriverLifecycleTest, SurpriseRemovalWaitsOnlyWhileTheCameraStillAnswers)
{
    ASSERT_TRUE(openModel(2));
    const uint64_t blocksOpen = pool::outstandingBlocks();
    EXPECT_GE(blocksOpen, 3u);
    // Drops the waits recorded during the open, so that only those of the removal are counted.
    clock_.clear();
    sim_->unplug();
    // Confirms that the driver already sees the camera as gone before the close begins.
    EXPECT_EQ(WriteBridgeRegister(context(), kBridgeControl, 21), STATUS_DEVICE_NOT_CONNECTED);
    camera_.reset();
    EXPECT_EQ(clock_.sleeps(), std::vector<int64_t> {}) << "the camera was gone: nothing to wait for";
    EXPECT_EQ(pool::outstandingBlocks(), blocksOpen - 3); // interface copy and work buffers freed

    // A removal the camera still answers through waits the whole second,
    // looking between slices whether it has gone.
    ASSERT_TRUE(openModel(2));
    clock_.clear();
    // Sent straight to the driver's packet entry while the simulator is still plugged in, which
    // closing the camera after unplug() cannot show.
    HW_STREAM_REQUEST_BLOCK removal {};
    removal.SizeOfThisPacket = sizeof(removal);
    removal.Command = SRB_SURPRISE_REMOVAL;
    removal.HwDeviceExtension = context();
    AdapterReceivePacket(&removal);
    // Waits are counted in units of 100 ns, so 10,000,000 make one second. More than one sleep
    // means it was split into slices.
    EXPECT_EQ(clock_.totalSlept(), 10'000'000);
    EXPECT_GT(clock_.sleeps().size(), 1u);
}

TEST_F(DriverLifecycleTest, PowerCycleRunsDetectionAndPowerUpAgain)
{
    ASSERT_TRUE(openModel(2));
    // Forgets the traffic of the open; otherwise the trace could not be empty after the change to
    // D3.
    sim_->clearTrace();
    EXPECT_EQ(camera_->changePowerState(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_TRUE(sim_->trace().empty()); // saving state does nothing
    EXPECT_EQ(camera_->changePowerState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_FALSE(sim_->trace().empty());
    EXPECT_EQ(sim_->bridgeRegister(15), 21);
}

// Every model the detection can find starts, offers its formats through the
// stream class and shuts down again.
TEST_F(DriverLifecycleTest, EveryModelInitialisesOffersItsFormatsAndShutsDown)
{
    struct Case {
        unsigned model;
        size_t formats;
    };
    // The counts include repeated entries: of model 1's 14 formats, index 6 repeats index 0 and
    // index 13 repeats index 7.
    const Case cases[] = { { 1, 14 }, { 2, 4 }, { 3, 6 }, { 4, 4 }, { 5, 12 }, { 6, 12 }, { 7, 4 }, { 8, 6 }, { 9, 14 },
        { 10, 14 }, { 13, 16 }, { 14, 15 }, { 15, 20 }, { 17, 4 }, { 18, 4 }, { 19, 2 }, { 20, 1 }, { 21, 20 },
        { 22, 20 }, { 23, 20 }, { 24, 6 }, { 26, 3 }, { 27, 14 } };
    const uint64_t blocksBefore = pool::outstandingBlocks();
    for (const Case& c : cases) {
        ASSERT_TRUE(openModel(c.model)) << "model " << c.model << ": " << NtStatusName(lastOpenStatus_);
        EXPECT_EQ(context()->SensorModel.load(), static_cast<int32_t>(c.model));
        ASSERT_EQ(camera_->streams().size(), 1u) << "model " << c.model;
        const auto& stream = camera_->streams()[0];
        EXPECT_EQ(stream.formats.size(), c.formats) << "model " << c.model;
        EXPECT_TRUE(*stream.information.Name == PINNAME_VIDEO_CAPTURE) << "model " << c.model;
        // Code that casts a listed range to KS_DATARANGE_VIDEO, as the negotiation tests do,
        // relies on this size.
        for (const KSDATARANGE* range : stream.formats)
            EXPECT_EQ(range->FormatSize, sizeof(KS_DATARANGE_VIDEO)) << "model " << c.model;
        // The camera, the simulator handle and the simulator's list are released in turn before
        // counting, so a block left over is reported against the model that leaked it.
        camera_.reset();
        sim_.reset();
        zelcam::sim::forgetCameras();
        EXPECT_EQ(pool::outstandingBlocks(), blocksBefore) << "model " << c.model;
    }
}
