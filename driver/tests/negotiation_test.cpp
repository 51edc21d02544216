// Format negotiation through the stream class, as a media element does it.
#include <cstring>

#include "driver/tests/driver_fixture.h"
#include "platform/ks/ksmedia.h"

using namespace zelcam;

// Takes ranges from a camera's format list, has the driver turn them into concrete formats, and
// uses those to open a stream or change its format. offered() supplies a listed range, of which a
// test may alter a copy, and intersect() passes it to dataIntersection() and returns the answer.
// Both need a camera opened with openModel() first. A successful intersection also records a rate
// group in the device context, so RateGroupStart is read right after the intersection it belongs
// to.
class NegotiationTest : public DriverFixture {
protected:
    const KS_DATARANGE_VIDEO& offered(size_t index) const
    {
        // Refers to the list entry itself, so a test that changes a range copies it first. An
        // index past the end throws from at().
        return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera_->streams().at(0).formats.at(index));
    }

    NTSTATUS intersect(const KS_DATARANGE_VIDEO& range, KS_DATAFORMAT_VIDEOINFOHEADER& answer, ULONG* actual = nullptr)
    {
        // A local count lets callers leave out actual while the driver still gets somewhere to
        // write.
        ULONG bytes = 0;
        NTSTATUS status = camera_->dataIntersection(0, &range, sizeof(range), &answer, sizeof(answer), &bytes);
        if (actual)
            *actual = bytes;
        return status;
    }
};

TEST_F(NegotiationTest, IntersectionClampsTheIntervalAndNamesTheGroup)
{
    ASSERT_TRUE(openModel(2));
    KS_DATARANGE_VIDEO range = offered(1); // RGB24 640 x 480
    ASSERT_EQ(range.VideoInfoHeader.bmiHeader.biWidth, 640);
    // In 100 ns units this asks for 5 ms per frame, faster than the format allows; the answer
    // below is raised to 80000, or 8 ms.
    range.VideoInfoHeader.AvgTimePerFrame = 50000;
    ULONG needed = 0;
    // No buffer and length 0 is a size query: the overflow status comes with the bytes needed, 64
    // for the data format plus 88 for the video header.
    EXPECT_EQ(camera_->dataIntersection(0, &range, sizeof(range), nullptr, 0, &needed), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 152u);
    KS_DATAFORMAT_VIDEOINFOHEADER answer {};
    ULONG actual = 0;
    ASSERT_EQ(intersect(range, answer, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 152u);
    EXPECT_EQ(answer.DataFormat.FormatSize, 152u);
    EXPECT_EQ(answer.VideoInfoHeader.AvgTimePerFrame, 80000);
    // 640 x 480 x 3 bytes x 8 bits x 125 frames a second, the rate that the clamped 8 ms interval
    // gives.
    EXPECT_EQ(answer.VideoInfoHeader.dwBitRate, 921600000u);
    EXPECT_EQ(answer.VideoInfoHeader.bmiHeader.biSizeImage, 640u * 480u * 3u);
    EXPECT_EQ(answer.DataFormat.SampleSize, 640u * 480u * 3u);
    EXPECT_EQ(context()->RateGroupStart.load(), 3); // group 1 of 3-entry groups

    // An interval beyond the slowest is clamped to it, with the lowest rate.
    range.VideoInfoHeader.AvgTimePerFrame = 1LL << 40;
    // The interval needs 64 bits. Cut to 32 it would be 0 and would clamp to the fastest end
    // instead of the slowest.
    ASSERT_EQ(intersect(range, answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.VideoInfoHeader.AvgTimePerFrame, range.ConfigCaps.MaxFrameInterval);
    EXPECT_EQ(answer.VideoInfoHeader.dwBitRate, static_cast<ULONG>(range.ConfigCaps.MinBitsPerSecond));
}

TEST_F(NegotiationTest, GroupsFollowTheListPosition)
{
    struct Case {
        unsigned model;
        int osClass;
        size_t index;
        int32_t groupStart;
    };
    // Group starts come from the position in the list, not from the size of the picture. For model
    // 24, index 4 gives 4 x 6 + 1 = 25, while index 5 counts as index 0 and gives 1.
    const Case cases[] = {
        { 9, 2, 8, 5 },                   // RGB32 2592 x 1458 shares group 1 with RGB24 2584 x 1454
        { 19, 3, 0, 1 }, { 19, 3, 1, 1 }, // both formats of model 19 use group 0
        { 1, 3, 6, 1 },                   // a repeat of index 0 answers as index 0
        { 1, 3, 13, 1 },                  // a repeat of index 7 answers as index 7, which shares group 0
        { 24, 3, 4, 25 },                 // model 24 gives each format its own group of six
        { 24, 3, 5, 1 },                  // its last format repeats the first
    };
    for (const Case& c : cases) {
        setOsClass(c.osClass);
        ASSERT_TRUE(openModel(c.model)) << c.model;
        KS_DATAFORMAT_VIDEOINFOHEADER answer {};
        ASSERT_EQ(intersect(offered(c.index), answer), STATUS_SUCCESS) << c.model << " " << c.index;
        EXPECT_EQ(context()->RateGroupStart.load(), c.groupStart) << c.model << " " << c.index;
        camera_.reset();
    }
}

TEST_F(NegotiationTest, NoCallerRangeMakesTheAnswerOverflow)
{
    ASSERT_TRUE(openModel(2));
    KS_DATARANGE_VIDEO range = offered(1);
    KS_DATAFORMAT_VIDEOINFOHEADER answer {};
    struct Case {
        const char* what;
        void (*change)(KS_DATARANGE_VIDEO&);
        NTSTATUS expected;
    };
    // A malformed header size is an invalid parameter, while a well-formed range that matches no
    // entry is not found. The huge size would wrap to 32 if the 48 bytes before the bitmap header
    // were added in 32 bits. A negative height only flips the row order, so -480 still matches
    // 480.
    const Case cases[] = {
        { "short bitmap header", [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biSize = 20; },
            STATUS_INVALID_PARAMETER },
        { "huge bitmap header", [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0u; },
            STATUS_INVALID_PARAMETER },
        { "other size", [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biWidth = 641; }, STATUS_NOT_FOUND },
        { "other caps", [](KS_DATARANGE_VIDEO& r) { r.ConfigCaps.CropAlignX = 2; }, STATUS_NOT_FOUND },
        { "other specifier", [](KS_DATARANGE_VIDEO& r) { r.DataRange.Specifier = KSDATAFORMAT_TYPE_VIDEO; },
            STATUS_NOT_FOUND },
        { "mirrored height", [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biHeight = -480; },
            STATUS_SUCCESS },
    };
    for (const Case& c : cases) {
        // Each case alters a fresh copy, so one change never carries over into the next.
        KS_DATARANGE_VIDEO changed = range;
        c.change(changed);
        EXPECT_EQ(intersect(changed, answer), c.expected) << c.what;
    }
    ULONG actual = 0;
    // One byte short of the 152 needed. Unlike the size query with length 0, a real but short
    // buffer gets STATUS_BUFFER_TOO_SMALL.
    EXPECT_EQ(camera_->dataIntersection(0, &range, sizeof(range), &answer, 151, &actual), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(camera_->dataIntersection(2, &range, sizeof(range), &answer, sizeof(answer), &actual),
        STATUS_INVALID_PARAMETER);
}

TEST_F(NegotiationTest, StreamOpenAndFormatChangesCheckTheList)
{
    ASSERT_TRUE(openModel(2));
    KS_DATAFORMAT_VIDEOINFOHEADER format {};
    ASSERT_EQ(intersect(offered(1), format), STATUS_SUCCESS);

    // A format the list does not hold is refused before the library sees it.
    KS_DATAFORMAT_VIDEOINFOHEADER other = format;
    other.VideoInfoHeader.bmiHeader.biWidth = 800;
    std::unique_ptr<usbcamd::Stream> stream;
    EXPECT_EQ(camera_->openStream(0, &other, sizeof(other), stream), STATUS_INVALID_PARAMETER);
    // A refused open must leave no stream marked open, since the next one starts from this state.
    EXPECT_EQ(context()->StreamOpen.load(), 0);
    ASSERT_EQ(camera_->openStream(0, &format, sizeof(format), stream), STATUS_SUCCESS);
    EXPECT_EQ(context()->StreamOpen.load(), 1);

    KS_DATAFORMAT_VIDEOINFOHEADER shortSample = format;
    // The image takes 921600 bytes, so a sample of 921599 could not hold it and the proposal is
    // turned down.
    shortSample.DataFormat.SampleSize = format.VideoInfoHeader.bmiHeader.biSizeImage - 1;
    EXPECT_EQ(stream->proposeFormat(&shortSample, sizeof(shortSample)), STATUS_NO_MATCH);
    EXPECT_EQ(stream->proposeFormat(&format, sizeof(format)), STATUS_SUCCESS);
    EXPECT_EQ(stream->getFormat(nullptr, 0, nullptr), STATUS_NOT_IMPLEMENTED);

    KS_DATAFORMAT_VIDEOINFOHEADER rgb32 {};
    ASSERT_EQ(intersect(offered(3), rgb32), STATUS_SUCCESS);
    EXPECT_EQ(stream->setFormat(&rgb32, sizeof(rgb32)), STATUS_SUCCESS);
    std::vector<uint8_t> now = stream->format();
    // Fatal on a mismatch, because the comparison below reads sizeof(rgb32) bytes from this
    // vector.
    ASSERT_EQ(now.size(), sizeof(rgb32));
    EXPECT_EQ(std::memcmp(now.data(), &rgb32, sizeof(rgb32)), 0); // the library took it
}
