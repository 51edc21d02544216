// The window-free frame work: rate statistics and curve against plainly
// written references, the frame check, the copy of padded rows, the upright
// picture, the black-and-white form and the dialog filters.
#include <gtest/gtest.h>

#include <numeric>

#include "measure/app/language.h"
#include "measure/app/pipeline.h"

using namespace zelcam::measure;

TEST(FrameRate, IntervalsShiftInNewestFirstAndTheMeanCountsEmptyEntries)
{
    FrameRateStats stats;
    // The first interval runs from tick 0.
    EXPECT_TRUE(RecordFrameTick(stats, 100));
    EXPECT_EQ(stats.FrameIntervals[0], 100u);
    EXPECT_DOUBLE_EQ(stats.MeasuredFrameRate, 1000.0 / (100.0 / 200));
    // The same tick again records nothing.
    EXPECT_FALSE(RecordFrameTick(stats, 100));
    EXPECT_TRUE(RecordFrameTick(stats, 140));
    EXPECT_EQ(stats.FrameIntervals[0], 40u);
    EXPECT_EQ(stats.FrameIntervals[1], 100u);
    // A tick counter that went back starts again from there.
    EXPECT_FALSE(RecordFrameTick(stats, 50));
    EXPECT_EQ(stats.LastFrameTick, 50u);
    // 250 frames 20 ms apart: the oldest ones fell out.
    for (uint32_t t = 70; t < 70 + 250 * 20; t += 20)
        RecordFrameTick(stats, t);
    for (uint32_t v : stats.FrameIntervals)
        EXPECT_EQ(v, 20u);
    EXPECT_DOUBLE_EQ(stats.MeasuredFrameRate, 50.0);
    EXPECT_EQ(FrameRateText(stats.MeasuredFrameRate), "50.00 fps");
}

TEST(FrameRate, TheCurveDrawsTheNewestAtTheLeftAndEmptyEntriesAtFullHeight)
{
    FrameRateStats stats;
    stats.FrameIntervals[0] = 40; // 25 fps
    stats.FrameIntervals[1] = 20; // 50 fps
    const int W = 402, H = 102;
    const auto points = RateCurvePoints(stats, W, H);
    ASSERT_EQ(points.size(), 401u);
    // Entry i spans x from (i-1)*400/200+1 to i*400/200+1 at y = 100 - 100 f / 50.
    EXPECT_EQ(points[0], std::make_pair(1, 50));
    EXPECT_EQ(points[1], std::make_pair(1, 50));
    EXPECT_EQ(points[2], std::make_pair(3, 50));
    EXPECT_EQ(points[3], std::make_pair(3, 0));
    EXPECT_EQ(points[4], std::make_pair(5, 0));
    EXPECT_EQ(points[400], std::make_pair(401, 0)); // empty: 50 fps
}

TEST(FrameCheck, OnlyWholeUncompressedTwentyFourBitFramesPass)
{
    struct Case {
        int w, h;
        uint16_t bits, planes;
        uint32_t compression;
        size_t bytes;
        FrameCheck expected;
    };
    const Case cases[] = {
        { 640, 480, 24, 1, 0, 640 * 480 * 3, FrameCheck::Good },
        { 640, 480, 24, 1, 0, 640 * 480 * 3 + 7, FrameCheck::Good },
        { 640, 480, 32, 1, 0, 640 * 480 * 4, FrameCheck::NotRgb24 },
        { 640, 480, 16, 1, 0, 640 * 480 * 2, FrameCheck::NotRgb24 },
        { 640, 480, 24, 2, 0, 640 * 480 * 3, FrameCheck::NotRgb24 },
        { 640, 480, 24, 1, 0x47504A4D, 640 * 480 * 3, FrameCheck::NotRgb24 }, // MJPG
        { 640, 480, 24, 1, 0, 640 * 480 * 3 - 1, FrameCheck::Malformed },
        { 0, 480, 24, 1, 0, 100, FrameCheck::Malformed },
        { 640, -480, 24, 1, 0, 640 * 480 * 3, FrameCheck::Malformed },
        { 0x7fffffff, 0x7fffffff, 24, 1, 0, 1000, FrameCheck::Malformed },
    };
    for (const Case& c : cases) {
        FrameHeader h;
        h.biWidth = c.w;
        h.biHeight = c.h;
        h.biBitCount = c.bits;
        h.biPlanes = c.planes;
        h.biCompression = c.compression;
        EXPECT_EQ(CheckFrame(h, c.bytes), c.expected) << c.w << "x" << c.h << " " << c.bits << " " << c.bytes;
    }
}

TEST(FrameCopy, PaddedRowsLoseTheirPaddingAndPackedRowsAreCopiedWhole)
{
    FrameHeader h;
    h.biWidth = 3; // 9 bytes a row, 12 padded
    h.biHeight = 2;
    std::vector<uint8_t> padded = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0 };
    std::vector<uint8_t> out;
    CopyFramePixels(h, padded.data(), padded.size(), out);
    EXPECT_EQ(out, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    std::vector<uint8_t> packed(18);
    std::iota(packed.begin(), packed.end(), 1);
    CopyFramePixels(h, packed.data(), packed.size(), out);
    EXPECT_EQ(out, packed);
}

TEST(FramePictures, TheUprightPictureTurnsRowsAndTheGreyFormUsesTheWeights)
{
    // Two rows: stored first (bottom) blue, then red.
    const uint8_t frame[] = { 255, 0, 0, 0, 0, 255 };
    zelcam::picture::Picture p = FramePicture(frame, 1, 2);
    EXPECT_EQ(p.bgr, (std::vector<uint8_t> { 0, 0, 255, 255, 0, 0 }));
    // Y = (R 1 + G 2 + B 3) div 6: red 255 -> 42, blue 255 -> 127.
    MakeGrey(p, YWeights { 1, 2, 3 });
    EXPECT_EQ(p.bgr, (std::vector<uint8_t> { 42, 42, 42, 127, 127, 127 }));
    // Weights adding up to 0 count as 1, 1, 1.
    zelcam::picture::Picture q(1, 1);
    q.bgr = { 30, 60, 90 };
    MakeGrey(q, YWeights { 1, -1, 0 });
    EXPECT_EQ(q.bgr, (std::vector<uint8_t> { 60, 60, 60 }));
}

TEST(DialogFilters, TheLanguageFilesPairsBecomeQtFilters)
{
    EXPECT_EQ(DialogFilter("Параметры (*.pdt)|*.pdt"), "Параметры (*.pdt)");
    EXPECT_EQ(DialogFilter("Sums|*.sum|All files|*.*"), "Sums (*.sum);;All files (*.*)");
    EXPECT_EQ(DialogFilter("Pictures (*.bmp)|*.bmp;*.jpg"), "Pictures (*.bmp *.jpg)");
    EXPECT_EQ(DialogFilter(""), "");
}
