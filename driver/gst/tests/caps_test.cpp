// The caps zelcamsrc offers against what the driver does: every frame rate
// a format offers is a rate the driver runs it at, and the rates read as the
// simple fractions people write.
#include "driver/gst/tests/gst_test_env.h"

#include <gst/video/video.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "driver/formats.h"
#include "driver/gst/caps.h"
#include "platform/kernel/delay.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"

using namespace zelcam::gst::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr unsigned kModels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 };

// The simplest rate whose interval, cut to whole 100 ns units, is the
// given one: the smallest denominator first, plainly searched.
std::pair<int64_t, int64_t> simplestRateByHand(int64_t interval)
{
    for (int64_t q = 1;; ++q) {
        // p / q with floor(10^7 q / p) == interval: p above 10^7 q / (interval + 1).
        const int64_t p = 10'000'000 * q / (interval + 1) + 1;
        if (p * interval <= 10'000'000 * q)
            return { p, q };
    }
}

// The driver's interval in force on an open stream.
int64_t runningInterval(zelcam::usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range)
{
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S request {};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Dimensions.cx = range.VideoInfoHeader.bmiHeader.biWidth;
    request.Dimensions.cy = std::abs(range.VideoInfoHeader.bmiHeader.biHeight);
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S reply = request;
    ULONG bytes = 0;
    if (!NT_SUCCESS(camera.deviceProperty(&request, sizeof(request), &reply, sizeof(reply), &bytes)))
        return 0;
    return reply.CurrentActualFrameRate;
}

// The rates of a caps structure's framerate field, in order.
std::vector<std::pair<int, int>> ratesOf(const GstStructure* s)
{
    std::vector<std::pair<int, int>> rates;
    const GValue* value = gst_structure_get_value(s, "framerate");
    if (!value)
        return rates;
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        rates.emplace_back(gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* rate = gst_value_list_get_value(value, i);
            rates.emplace_back(gst_value_get_fraction_numerator(rate), gst_value_get_fraction_denominator(rate));
        }
    }
    return rates;
}

} // namespace

TEST(ZelcamsrcCapsTest, RatesAreTheSimplestFractionsOfTheDriversIntervals)
{
    struct Case {
        int64_t interval;
        int numerator, denominator;
    };
    // clang-format off
    const Case cases[] = {
        { 333'333, 30, 1 }, { 666'666, 15, 1 }, { 400'000, 25, 1 }, { 2'500'000, 4, 1 },
        { 7'490'636, 267, 200 }, { 10'000'000, 1, 1 }, { 10'000'000'000, 1, 1000 }, { 42'372, 236, 1 },
    };
    // clang-format on
    for (const Case& c : cases) {
        int num = 0, den = 0;
        zelcam::gst::intervalToFraction(c.interval, &num, &den);
        EXPECT_EQ(num, c.numerator) << c.interval;
        EXPECT_EQ(den, c.denominator) << c.interval;
    }
    // Every step of every table: the simplest fraction, and back to the step.
    for (unsigned model : kModels) {
        const RateStepTable table = RateStepTableFor(static_cast<int>(model));
        for (USHORT i = 1; i < table.count; ++i) {
            const int64_t interval = table.steps[i].FrameInterval;
            if (interval <= 0)
                continue; // model 4's table ends in two empty entries
            int num = 0, den = 0;
            zelcam::gst::intervalToFraction(interval, &num, &den);
            const auto [p, q] = simplestRateByHand(interval);
            EXPECT_EQ(num, p) << "model " << model << " step " << i;
            EXPECT_EQ(den, q) << "model " << model << " step " << i;
            EXPECT_EQ(zelcam::gst::fractionToInterval(num, den), interval);
        }
    }
    EXPECT_EQ(zelcam::gst::fractionToInterval(0, 1), 0);
    EXPECT_EQ(zelcam::gst::fractionToInterval(30000, 1001), 333'666);
}

TEST(ZelcamsrcCapsTest, AnOddRateTakesTheNearestStep)
{
    const std::vector<int64_t> steps = { 333'333, 666'666, 2'500'000 }; // 30, 15 and 4 a second
    EXPECT_EQ(zelcam::gst::nearestInterval(steps, 30, 1), 333'333);
    EXPECT_EQ(zelcam::gst::nearestInterval(steps, 25, 1), 333'333);
    EXPECT_EQ(zelcam::gst::nearestInterval(steps, 20, 1), 666'666);
    EXPECT_EQ(zelcam::gst::nearestInterval(steps, 1, 1), 2'500'000); // slower than every step: the slowest
    EXPECT_EQ(zelcam::gst::nearestInterval(steps, 1000, 1), 333'333);
    EXPECT_EQ(zelcam::gst::nearestInterval({ 333'333, 1'000'000 }, 20, 1), 1'000'000); // as near: the slower
    EXPECT_EQ(zelcam::gst::nearestInterval({}, 30, 1), 0);
}

// Every format of every model offers the rates of its group that the driver
// can be asked for, and asked for each, the driver runs exactly that rate.
TEST(ZelcamsrcCapsTest, EveryOfferedRateIsTheRateTheDriverRuns)
{
    // The driver's settling waits pass at once.
    zelcam::kernel::FakeClock clock;
    zelcam::kernel::ScopedClock scoped(clock);
    size_t formats = 0, rates = 0;
    for (unsigned model : kModels) {
        const std::string device = "sim:" + std::to_string(model);
        SCOPED_TRACE(device);
        auto camera = zelcam::usbcamd::DeviceManager::open(device);
        ASSERT_TRUE(camera);
        GstCaps* caps = zelcam::gst::capsForCamera(*camera);
        guint index = 0;
        std::set<const KSDATARANGE*> seen;
        for (const KSDATARANGE* format : camera->streams().at(0).formats) {
            const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
            const int width = range.VideoInfoHeader.bmiHeader.biWidth;
            const int height = std::abs(static_cast<int>(range.VideoInfoHeader.bmiHeader.biHeight));
            SCOPED_TRACE(testing::Message() << "format " << index << " " << width << "x" << height);
            ASSERT_LT(index, gst_caps_get_size(caps));
            const GstStructure* s = gst_caps_get_structure(caps, index++);
            EXPECT_EQ(zelcam::gst::rangeForStructure(*camera, s), &range);
            if (!seen.insert(format).second)
                continue; // a list's repeat of an earlier entry
            ++formats;
            const auto offered = ratesOf(s);
            ASSERT_FALSE(offered.empty());
            for (auto [num, den] : offered) {
                ++rates;
                const int64_t interval = zelcam::gst::fractionToInterval(num, den);
                KS_DATARANGE_VIDEO wanted = range;
                wanted.VideoInfoHeader.AvgTimePerFrame = interval;
                std::vector<uint64_t> buffer(1024 / 8, 0);
                ULONG actual = 0;
                ASSERT_EQ(camera->dataIntersection(0, &wanted, sizeof(wanted), buffer.data(),
                              static_cast<ULONG>(buffer.size() * 8), &actual),
                    STATUS_SUCCESS);
                std::unique_ptr<zelcam::usbcamd::Stream> stream;
                ASSERT_EQ(camera->openStream(0, buffer.data(), actual, stream), STATUS_SUCCESS);
                const NTSTATUS status = stream->setState(KSSTATE_PAUSE);
                EXPECT_EQ(status, STATUS_SUCCESS) << num << "/" << den << ": " << NtStatusName(status);
                if (NT_SUCCESS(status)) {
                    EXPECT_EQ(runningInterval(*camera, range), interval) << num << "/" << den;
                }
            }
        }
        EXPECT_EQ(index, gst_caps_get_size(caps));
        gst_caps_unref(caps);
        camera.reset();
        zelcam::sim::forgetCameras();
    }
    EXPECT_GT(formats, 200u);
    EXPECT_GT(rates, formats);
}

// The two examples: a format whose default rate the driver never
// runs offers only what it does run, and a default slower than every step
// is offered none slower than the slowest step.
TEST(ZelcamsrcCapsTest, FormatsOfferOnlyTheRatesTheirGroupRuns)
{
    zelcam::kernel::FakeClock clock;
    zelcam::kernel::ScopedClock scoped(clock);
    struct Case {
        unsigned model;
        const char* format;
        int width, height;
        std::vector<std::pair<int, int>> rates; // fastest first
    };
    const Case cases[] = {
        { 2, "BGRx", 640, 480, { { 15, 1 } } },    // steps 333,333 then 666,666: only the second runs
        { 18, "UYVY", 1280, 1024, { { 15, 1 } } }, // its default is 1 a second; its range stops at 15
        { 18, "UYVY", 640, 480, { { 60, 1 }, { 30, 1 }, { 15, 1 } } },
        { 4, "BGR", 800, 600, { { 10, 1 }, { 5, 1 } } }, // an unordered group
        { 1, "UYVY", 720, 576, { { 25, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " " << c.format << " " << c.width);
        auto camera = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(c.model));
        ASSERT_TRUE(camera);
        GstCaps* caps = zelcam::gst::capsForCamera(*camera);
        bool found = false;
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            const GstStructure* s = gst_caps_get_structure(caps, i);
            int w = 0, h = 0;
            gst_structure_get_int(s, "width", &w);
            gst_structure_get_int(s, "height", &h);
            if (w != c.width || h != c.height || g_strcmp0(gst_structure_get_string(s, "format"), c.format) != 0)
                continue;
            found = true;
            EXPECT_EQ(ratesOf(s), c.rates);
            break;
        }
        EXPECT_TRUE(found);
        gst_caps_unref(caps);
        camera.reset();
        zelcam::sim::forgetCameras();
    }
}

// A compressed frame goes on at the JPEG's own length: the camera's frame
// buffer pads it, with zeros or with whatever the buffer held before.
TEST(ZelcamsrcJpegTest, LengthEndsAtTheEndOfImageMarker)
{
    const std::vector<uint8_t> jpeg = zelcam::sim::encodeJpeg(zelcam::sim::Pattern::bars(), 320, 240, 85);
    ASSERT_GT(jpeg.size(), 4u);
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    ASSERT_EQ(jpeg.back(), 0xD9);

    std::vector<uint8_t> zeros = jpeg;
    zeros.resize(jpeg.size() + 5000, 0);
    EXPECT_EQ(zelcam::gst::jpegLength(zeros.data(), zeros.size()), jpeg.size());

    // Stale bytes after the picture, an old end marker among them.
    std::vector<uint8_t> stale = jpeg;
    stale.insert(stale.end(), jpeg.begin(), jpeg.end());
    EXPECT_EQ(zelcam::gst::jpegLength(stale.data(), stale.size()), jpeg.size());

    EXPECT_EQ(zelcam::gst::jpegLength(jpeg.data(), jpeg.size()), jpeg.size());
    // Cut short, or not a JPEG: the whole data goes on as it came.
    EXPECT_EQ(zelcam::gst::jpegLength(jpeg.data(), jpeg.size() - 2), jpeg.size() - 2);
    const std::vector<uint8_t> other(64, 0x11);
    EXPECT_EQ(zelcam::gst::jpegLength(other.data(), other.size()), other.size());
    EXPECT_EQ(zelcam::gst::jpegLength(nullptr, 0), 0u);
}
