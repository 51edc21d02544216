// Every model streams every format it offers: negotiation, bandwidth, start,
// raw frames of the allocated length through the driver, stop.
#include <future>

#include "driver/capture.h"
#include "driver/tests/driver_fixture.h"
#include "platform/ks/ksmedia.h"

using namespace zelcam;
using namespace std::chrono_literals;

class StreamingTest : public DriverFixture {
protected:
    // Starts the format at index, lets one raw frame through and stops.
    void streamOnce(size_t index)
    {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera_->streams().at(0).formats.at(index));
        SCOPED_TRACE(testing::Message() << "model " << context()->SensorModel.load() << " format " << index << " "
                                        << range->VideoInfoHeader.bmiHeader.biWidth << "x"
                                        << range->VideoInfoHeader.bmiHeader.biHeight);
        // Ask for the fastest rate the format allows: some formats' default
        // intervals are slower than every rate step of their group.
        KS_DATARANGE_VIDEO wanted = *range;
        wanted.VideoInfoHeader.AvgTimePerFrame = range->ConfigCaps.MinFrameInterval;
        KS_DATAFORMAT_VIDEOINFOHEADER format {};
        ASSERT_EQ(
            camera_->dataIntersection(0, &wanted, sizeof(wanted), &format, sizeof(format), nullptr), STATUS_SUCCESS);
        std::unique_ptr<usbcamd::Stream> stream;
        ASSERT_EQ(camera_->openStream(0, &format, sizeof(format), stream), STATUS_SUCCESS);
        ASSERT_EQ(stream->setState(KSSTATE_RUN), STATUS_SUCCESS);
        const LONG width = format.VideoInfoHeader.bmiHeader.biWidth;
        const LONG height = format.VideoInfoHeader.bmiHeader.biHeight;
        EXPECT_EQ(stream->rawFrameLength(), RawFrameLength(context(), width, height));
        EXPECT_GT(stream->rawFrameLength(), 0u);
        EXPECT_EQ(sim_->bridgeRegister(15), 31);

        // One frame reaches the driver: it is delivered or dropped, not lost.
        std::vector<uint8_t> frame(format.DataFormat.SampleSize);
        auto reader = std::async(std::launch::async,
            [&] { return stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), nullptr, 5s); });
        for (int tries = 0; tries < 100 && stream->pendingReads() == 0; ++tries)
            std::this_thread::sleep_for(1ms);
        const uint64_t before = sim_->framesDelivered();
        ASSERT_TRUE(sim_->awaitReader(2s));
        ASSERT_TRUE(sim_->pumpFrame());
        ASSERT_TRUE(sim_->awaitReader(2s));
        EXPECT_EQ(sim_->framesDelivered(), before + 1);
        const usbcamd::FrameCounters counters = stream->counters();
        EXPECT_EQ(counters.pictureNumber + counters.dropCount, 1);
        // A frame the driver dropped leaves the reader waiting; stopping
        // releases it.
        EXPECT_EQ(stream->setState(KSSTATE_STOP), STATUS_SUCCESS);
        reader.wait();
    }
};

TEST_F(StreamingTest, EveryModelStreamsEveryFormatItOffers)
{
    for (unsigned model :
        { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 26u, 27u }) {
        ASSERT_TRUE(openModel(model)) << model << ": " << NtStatusName(lastOpenStatus_);
        const size_t count = camera_->streams().at(0).formats.size();
        for (size_t index = 0; index < count; ++index)
            streamOnce(index);
        camera_.reset();
        sim_.reset();
        sim::forgetCameras();
    }
}
