// Every model's pictures through zelcamsrc, one format of each kind the
// model offers (RGB24, RGB32, UYVY, MJPG): the simulated camera shows the
// eight colour bars, and after videoconvert (or, for JPEG, after decoding)
// each bar is in its place in its colour. Cameras without colour show the
// bars as greys in the order of their brightness.
#include "driver/gst/tests/gst_test_env.h"

#include <gst/video/video.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/gst/caps.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"

using namespace zelcam::gst::testing;
using zelcam::gst::Packing;
using zelcam::sim::kBarColours;
using zelcam::sim::Rgb;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr unsigned kModels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 };
constexpr GstClockTime kFrameTimeout = 20 * GST_SECOND;

// How close a bar must come to its colour: conversions round, and the
// converters' colour mix and YUV arithmetic are integer.
constexpr int kColourTolerance = 16;

enum class Look {
    Colour, // the bars in their colours
    Grey,   // a camera without colour: greys, brighter to darker as the bars' luminance
};

Look lookOf(unsigned model) { return model == 7 || model == 17 || model == 24 ? Look::Grey : Look::Colour; }

// A picture as RGB bytes, top row first.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rgb;

    Rgb at(int x, int y) const
    {
        const uint8_t* p = rgb.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
        return { p[0], p[1], p[2] };
    }
};

std::string describe(Rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

const char* formatName(Packing packing)
{
    const char* name = zelcam::gst::videoFormatName(packing);
    return name ? name : "JPEG";
}

// The first frame of the format, as RGB.
std::optional<Picture> firstPicture(unsigned model, Packing packing, int width, int height)
{
    const std::string size = ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
    const std::string device = "zelcamsrc device=sim:" + std::to_string(model) + " ! ";
    const bool jpeg = packing == Packing::Jpeg;
    const std::string launch = jpeg ? device + "image/jpeg" + size + " ! appsink name=sink sync=false"
                                    : device + "video/x-raw,format=" + formatName(packing) + size
            + " ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink sync=false";
    Pipeline pipeline(launch);
    if (!pipeline || !pipeline.play())
        return std::nullopt;
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
    if (!sample) {
        if (GstMessage* error = pipeline.waitForError(0)) {
            GError* e = nullptr;
            gst_message_parse_error(error, &e, nullptr);
            ADD_FAILURE() << e->message;
            g_error_free(e);
            gst_message_unref(error);
        }
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes = bytesOf(sample);
    Picture picture;
    if (jpeg) {
        const zelcam::sim::DecodedPicture decoded = zelcam::sim::decodeJpeg(bytes.data(), bytes.size());
        picture.width = static_cast<int>(decoded.width);
        picture.height = static_cast<int>(decoded.height);
        picture.stride = picture.width * 3;
        picture.rgb = decoded.rgb;
    } else {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            picture.width = GST_VIDEO_INFO_WIDTH(&info);
            picture.height = GST_VIDEO_INFO_HEIGHT(&info);
            picture.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
            picture.rgb = bytes;
        }
    }
    gst_sample_unref(sample);
    if (picture.rgb.size() < static_cast<size_t>(picture.stride) * picture.height)
        return std::nullopt;
    return picture;
}

// The eight bars along row y, each sampled at its centre.
void expectBars(const Picture& picture, int y, Look look)
{
    SCOPED_TRACE("row " + std::to_string(y));
    std::vector<Rgb> seen;
    for (unsigned bar = 0; bar < 8; ++bar) {
        const Rgb c = picture.at(static_cast<int>((2 * bar + 1) * picture.width / 16), y);
        seen.push_back(c);
        if (look == Look::Colour) {
            const Rgb want = kBarColours[bar];
            EXPECT_NEAR(c.r, want.r, kColourTolerance) << "bar " << bar << " " << describe(c);
            EXPECT_NEAR(c.g, want.g, kColourTolerance) << "bar " << bar << " " << describe(c);
            EXPECT_NEAR(c.b, want.b, kColourTolerance) << "bar " << bar << " " << describe(c);
        } else {
            EXPECT_NEAR(c.r, c.g, 8) << "bar " << bar << " is grey " << describe(c);
            EXPECT_NEAR(c.g, c.b, 8) << "bar " << bar << " is grey " << describe(c);
        }
    }
    if (look == Look::Grey) {
        // White, yellow, cyan, green, magenta, red, blue, black: each darker.
        for (unsigned bar = 1; bar < 8; ++bar)
            EXPECT_GT(seen[bar - 1].g, seen[bar].g + 8) << "bar " << bar << " " << describe(seen[bar]);
        EXPECT_GT(seen[0].g, 180) << "white";
        EXPECT_LT(seen[7].g, 40) << "black";
    }
}

void expectBlackRow(const Picture& picture, int y)
{
    for (int x : { 0, picture.width / 2, picture.width - 1 }) {
        const Rgb c = picture.at(x, y);
        EXPECT_LE(std::max({ c.r, c.g, c.b }), 8) << "x " << x << " row " << y << " " << describe(c);
    }
}

class PictureTest : public ::testing::TestWithParam<unsigned> {
protected:
    void TearDown() override { zelcam::sim::forgetCameras(); }

    const zelcam::sim::ScopedPattern bars_ { "bars" };
};

} // namespace

TEST_P(PictureTest, EachKindOfFormatShowsTheBarsInTheirPlacesAndColours)
{
    const unsigned model = GetParam();
    // Held open, so each pipeline finds the driver initialised.
    auto camera = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(model));
    ASSERT_TRUE(camera);
    std::vector<std::pair<Packing, const KS_DATARANGE_VIDEO*>> kinds;
    for (const KSDATARANGE* format : camera->streams().at(0).formats) {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        const auto packing = zelcam::gst::packingOf(*range);
        if (!packing)
            continue;
        // The analog boards weave their fields differently at each height:
        // every format of theirs.
        bool seen = false;
        for (const auto& kind : kinds)
            seen |= kind.first == *packing && !(model == 7 || model == 17);
        if (!seen)
            kinds.emplace_back(*packing, range);
    }
    ASSERT_FALSE(kinds.empty());
    for (const auto& [packing, range] : kinds) {
        const int width = range->VideoInfoHeader.bmiHeader.biWidth;
        const int height = std::abs(static_cast<int>(range->VideoInfoHeader.bmiHeader.biHeight));
        SCOPED_TRACE(std::string(formatName(packing)) + " " + std::to_string(width) + "x" + std::to_string(height));
        const std::optional<Picture> picture = firstPicture(model, packing, width, height);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, width);
        ASSERT_EQ(picture->height, height);
        if (model == 26) {
            // The driver copies what the camera sends, half a byte a pixel:
            // the picture's first bytes (its bottom rows as a bottom-up DIB,
            // its top rows in UYVY), and black after them.
            const int bytesPerRow = packing == Packing::Uyvy ? 2 * width : ((width * 24 + 31) / 32) * 4;
            const int covered = width * height / 2 / bytesPerRow;
            const bool fromTheTop = packing == Packing::Uyvy;
            expectBars(*picture, fromTheTop ? covered / 2 : height - covered / 2, Look::Colour);
            expectBlackRow(*picture, fromTheTop ? (covered + height) / 2 : (height - covered) / 2);
            continue;
        }
        // Rows of both parities: interlaced fields fill one each.
        expectBars(*picture, height / 2, lookOf(model));
        expectBars(*picture, height / 4 + 1, lookOf(model));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, PictureTest, ::testing::ValuesIn(kModels),
    [](const ::testing::TestParamInfo<unsigned>& info) { return "model" + std::to_string(info.param); });
