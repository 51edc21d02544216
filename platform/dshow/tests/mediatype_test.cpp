// Media types from caps and back, checked against the platform's layout
// written out by hand: bit counts, compression codes, image sizes with the
// four-byte row rounding, frame intervals, and the formats a capture pin
// makes of a device's caps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/dshow/mediatype.h"

using namespace zelcam::dshow;

namespace {

// Caps alone need no plugin: GStreamer starts without looking for any.
struct InitGst {
    // The variables are set before gst_init because it reads them while starting. The global gInit
    // runs this before main, so each test finds GStreamer initialised.
    InitGst()
    {
        ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
        ::setenv("GST_REGISTRY_1_0", "/dev/null", 1);
        ::setenv("GST_REGISTRY_UPDATE", "no", 1);
        gst_init(nullptr, nullptr);
    }
} gInit;

// The caller owns the returned structure and frees it with gst_structure_free. A text that does
// not parse gives null.
GstStructure* structure(const char* text) { return gst_structure_from_string(text, nullptr); }

// One row of the table below: the caps to convert and the fields expected in the media type. An
// interval of 0 marks caps that name no frame rate.
struct VideoCase {
    const char* caps;
    GUID subtype;
    int width, height;
    USHORT bits;
    ULONG compression;
    ULONG imageSize; // worked out by hand
    // In units of 100 ns, 10000000 x denominator / numerator, rounded to the nearest: 30/1 gives
    // 333333, and 30000/1001 gives 333666.67, so 333667.
    REFERENCE_TIME interval;
};

} // namespace

TEST(MediaTypeTest, VideoCapsBecomeVideoInfoHeaders)
{
    const ULONG mjpg = zelcam::ks::MakeFourcc('M', 'J', 'P', 'G');
    const ULONG uyvy = zelcam::ks::MakeFourcc('U', 'Y', 'V', 'Y');
    const ULONG i420 = zelcam::ks::MakeFourcc('I', '4', '2', '0');
    // The RGB565 row shows the rounding at its smallest: 3 points x 2 bytes = 6, rounded up to 8,
    // times 2 rows = 16. For JPEG the size expected is that of the unpacked picture at 3 bytes a
    // point.
    const VideoCase cases[] = {
        // 3 x 641 = 1923 bytes, rounded up to 1924 per row.
        { "video/x-raw, format=BGR, width=641, height=3, framerate=30/1", MEDIASUBTYPE_RGB24, 641, 3, 24, BI_RGB,
            1924 * 3, 333333 },
        { "video/x-raw, format=BGRx, width=5, height=2, framerate=25/1", MEDIASUBTYPE_RGB32, 5, 2, 32, BI_RGB, 40,
            400000 },
        { "video/x-raw, format=RGB16, width=3, height=2", MEDIASUBTYPE_RGB565, 3, 2, 16, BI_BITFIELDS, 16, 0 },
        { "video/x-raw, format=UYVY, width=640, height=480, framerate=15/2", MEDIASUBTYPE_UYVY, 640, 480, 16, uyvy,
            640 * 2 * 480, 1333333 },
        // Y plane 320 x 240 and two quarter planes.
        { "video/x-raw, format=I420, width=320, height=240, framerate=30000/1001", MEDIASUBTYPE_I420, 320, 240, 12,
            i420, 320 * 240 * 3 / 2, 333667 },
        { "image/jpeg, width=1920, height=1080, framerate=5/1", MEDIASUBTYPE_MJPG, 1920, 1080, 24, mjpg,
            1920 * 1080 * 3, 2000000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        GstStructure* s = structure(c.caps);
        AM_MEDIA_TYPE type;
        ASSERT_TRUE(mediaTypeFromStructure(s, type));
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.subtype, c.subtype);
        EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
        // 48 bytes of VIDEOINFOHEADER fields and the 40 of its BITMAPINFOHEADER. RGB565 has the
        // same length, so no colour masks follow the header. It is an ASSERT because the copies
        // below read up to the end of those 88 bytes.
        ASSERT_EQ(type.cbFormat, 88u);
        // The header sits 48 bytes into the block.
        BITMAPINFOHEADER header;
        std::memcpy(&header, type.pbFormat + 48, sizeof(header));
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, c.width);
        EXPECT_EQ(header.biHeight, c.height);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.bits);
        EXPECT_EQ(header.biCompression, c.compression);
        EXPECT_EQ(header.biSizeImage, c.imageSize);
        REFERENCE_TIME interval;
        // The interval lies behind two 16-byte rectangles and two 4-byte rates: 32 + 8 = 40.
        std::memcpy(&interval, type.pbFormat + 40, sizeof(interval));
        EXPECT_EQ(interval, c.interval);
        EXPECT_EQ(type.lSampleSize, c.imageSize);

        // And back: the same format, size and rate.
        GstCaps* caps = capsFromMediaType(type);
        ASSERT_NE(caps, nullptr);
        // gst_caps_new_full takes over the structure it is given, so it gets a copy; s itself is
        // still freed at the end of the loop.
        GstCaps* original = gst_caps_new_full(gst_structure_copy(s), nullptr);
        // Caps without a rate have nothing to compare, so the field is dropped on both sides and
        // only format and size are checked.
        if (c.interval == 0) {
            gst_structure_remove_field(gst_caps_get_structure(original, 0), "framerate");
            gst_structure_remove_field(gst_caps_get_structure(caps, 0), "framerate");
        }
        // A subset is enough: the caps that come back may leave a field out or hold it wider, but
        // they must not contradict the original.
        EXPECT_TRUE(gst_caps_is_subset(original, caps)) << gst_caps_to_string(caps);
        gst_caps_unref(caps);
        gst_caps_unref(original);
        FreeMediaType(type);
        gst_structure_free(s);
    }
}

TEST(MediaTypeTest, DvAndAudioCapsBecomeTheirFormats)
{
    AM_MEDIA_TYPE type;
    // These caps name no size and no rate, so the expected sample size cannot be worked out from
    // them as it is for raw video.
    GstStructure* dv = structure("video/x-dv, systemstream=true");
    ASSERT_TRUE(mediaTypeFromStructure(dv, type));
    EXPECT_EQ(type.majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(type.formattype, FORMAT_DvInfo);
    EXPECT_EQ(type.cbFormat, 32u);
    EXPECT_EQ(type.lSampleSize, 144000u);
    FreeMediaType(type);
    gst_structure_free(dv);

    GstStructure* audio = structure("audio/x-raw, format=S16LE, rate=44100, channels=2, layout=interleaved");
    ASSERT_TRUE(mediaTypeFromStructure(audio, type));
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(type.cbFormat, 18u);
    // WAVEFORMATEX in little-endian order: tag 1 (PCM), 2 channels, 0xAC44 = 44100 samples a
    // second, 0x2B110 = 176400 bytes a second (44100 x 4), 4 bytes a block, 16 bits, and no extra
    // bytes.
    const uint8_t expected[18] = { 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(type.pbFormat, expected, 18), 0);
    GstCaps* back = capsFromMediaType(type);
    GstCaps* original = gst_caps_new_full(gst_structure_copy(audio), nullptr);
    // Audio must come back exactly, the layout field included, so this asks for equality and not
    // for a subset.
    EXPECT_TRUE(gst_caps_is_equal(back, original)) << gst_caps_to_string(back);
    gst_caps_unref(back);
    gst_caps_unref(original);
    FreeMediaType(type);
    gst_structure_free(audio);

    // Open sizes, unknown formats and RGB4 give nothing to carry.
    for (const char* text : { "video/x-raw, format=BGR, width=[1,100], height=10", "video/x-raw, format=v210, width=8, height=8",
             "application/x-rtp" }) {
        GstStructure* s = structure(text);
        // Nothing is freed after a refusal; the type's last format block was already freed above.
        EXPECT_FALSE(mediaTypeFromStructure(s, type)) << text;
        gst_structure_free(s);
    }
    // The braces zero the type, so it has no format block and the refusal has to come without
    // reading one.
    AM_MEDIA_TYPE rgb4 {};
    rgb4.majortype = MEDIATYPE_Video;
    rgb4.subtype = MEDIASUBTYPE_RGB4;
    EXPECT_EQ(capsFromMediaType(rgb4), nullptr);
}

TEST(MediaTypeTest, CapabilitiesOpenFormatListsAndChooseTheNearestOfferedRate)
{
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw, format={ BGR, UYVY }, width=640, height=480, framerate={ 30/1, 15/1, 5/1 }; "
        "video/x-raw, format=BGR, width=[1, 4096], height=[1, 4096]; "
        "image/jpeg, width=1280, height=720, framerate=[ 1/1, 60/1 ]");
    Capabilities capabilities(caps);
    gst_caps_unref(caps);
    // The first structure opens into BGR (index 0) and UYVY (1), and JPEG is 2. The three listed
    // rates add no entries of their own. The caps were let go above, so the object must keep what
    // it needs itself.
    ASSERT_EQ(capabilities.count(), 3); // the open size is left out
    AM_MEDIA_TYPE type;
    ASSERT_TRUE(capabilities.mediaType(1, type));
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_UYVY);
    VIDEO_STREAM_CONFIG_CAPS config;
    capabilities.videoCaps(1, config);
    // The shortest interval belongs to the highest rate: 30/1 gives 333333 and 5/1 gives 2000000.
    EXPECT_EQ(config.MinFrameInterval, 333333);
    EXPECT_EQ(config.MaxFrameInterval, 2000000);
    EXPECT_EQ(config.InputSize.cx, 640);
    EXPECT_EQ(config.MaxOutputSize.cy, 480);

    // 12 fps is nearer 15 than 5; a rate faster than a range takes its top.
    const struct {
        int index;
        // As rates, 833333 is 12 fps, 100000 is 100 fps and 400000 is 25 fps. An interval of 0
        // asks for no particular rate and is expected to get the first and fastest in the list.
        REFERENCE_TIME interval;
        const char* rate;
    } rates[] = { { 1, 833333, "15/1" }, { 1, 0, "30/1" }, { 2, 100000, "60/1" }, { 2, 400000, "25/1" } };
    for (const auto& r : rates) {
        AM_MEDIA_TYPE wanted;
        ASSERT_TRUE(capabilities.mediaType(r.index, wanted));
        // Only the interval at offset 40 is overwritten, so format and size still match the entry
        // and the rate alone decides the result.
        std::memcpy(wanted.pbFormat + 40, &r.interval, sizeof(r.interval));
        GstCaps* fixed = capabilities.fixedCaps(wanted);
        ASSERT_NE(fixed, nullptr);
        int n = 0, d = 1;
        ASSERT_TRUE(gst_structure_get_fraction(gst_caps_get_structure(fixed, 0), "framerate", &n, &d));
        EXPECT_EQ(std::to_string(n) + "/" + std::to_string(d), r.rate) << r.interval;
        EXPECT_TRUE(gst_caps_is_fixed(fixed));
        gst_caps_unref(fixed);
        FreeMediaType(wanted);
    }
    // A size the device does not offer fits no format.
    BITMAPINFOHEADER header;
    // This is still the UYVY type taken from index 1. Its width alone becomes 800, so the refusal
    // can only come from the size.
    std::memcpy(&header, type.pbFormat + 48, sizeof(header));
    header.biWidth = 800;
    std::memcpy(type.pbFormat + 48, &header, sizeof(header));
    EXPECT_EQ(capabilities.fixedCaps(type), nullptr);
    FreeMediaType(type);
}

TEST(MediaTypeTest, FormatTextsAndNames)
{
    // 10000000/769230 is 13.000013 fps and must read as plain 13, while 30000/1001 below keeps its
    // decimals as 29.97.
    GstStructure* s = structure("video/x-raw, format=BGR, width=1920, height=1080, framerate=10000000/769230");
    AM_MEDIA_TYPE type;
    ASSERT_TRUE(mediaTypeFromStructure(s, type));
    EXPECT_EQ(videoFormatText(type), "1920x1080, 24 bits, 13 fps");
    FreeMediaType(type);
    gst_structure_free(s);
    s = structure("video/x-raw, format=UYVY, width=720, height=576, framerate=30000/1001");
    ASSERT_TRUE(mediaTypeFromStructure(s, type));
    EXPECT_EQ(videoFormatText(type), "720x576, 16 bits, 29.97 fps");
    FreeMediaType(type);
    gst_structure_free(s);
    EXPECT_EQ(subtypeName(MEDIASUBTYPE_RGB24), "RGB24");
    EXPECT_EQ(subtypeName(MEDIASUBTYPE_MJPG), "MJPG");
    EXPECT_EQ(majorTypeName(MEDIATYPE_Interleaved), "Interleaved");
    EXPECT_EQ(formatTypeName(FORMAT_VideoInfo), "VideoInfo");
}
