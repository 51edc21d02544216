/*
 * Holds the steps a captured frame goes through, as free functions that work only on what the
 * caller passes in. CheckFrame must accept a frame before CopyFramePixels, which trusts its sizes;
 * the packed rows that result suit FramePicture, which turns them top-down. SavePicture can then
 * grey and write the picture. Frame timing is separate: RecordFrameTick fills the statistics that
 * RateCurvePoints turns into a curve.
 */
#include "measure/app/pipeline.h"

#include <cmath>
#include <cstring>

#include "platform/text/numbers.h"

namespace zelcam::measure {

bool RecordFrameTick(FrameRateStats& stats, uint32_t T)
{
    // A tick that ran backwards, as when the 32-bit counter wraps, only restarts the timing.
    // Otherwise the unsigned difference below could become a huge interval.
    if (T < stats.LastFrameTick)
        stats.LastFrameTick = T;
    const bool recorded = T != stats.LastFrameTick;
    if (recorded) {
        // Moves from the oldest end down, so no interval is overwritten before it is copied; the
        // newest lands at index 0.
        for (int i = kFrameIntervals - 1; i > 0; --i)
            stats.FrameIntervals[i] = stats.FrameIntervals[i - 1];
        stats.FrameIntervals[0] = T - stats.LastFrameTick;
        double sum = 0.0;
        for (uint32_t interval : stats.FrameIntervals)
            sum += interval;
        // The sum cannot be zero, as the newest interval is at least 1. With every interval at 40
        // ms the rate is 25.
        stats.MeasuredFrameRate = 1000.0 / (sum / kFrameIntervals);
    }
    stats.LastFrameTick = T;
    return recorded;
}

std::vector<std::pair<int, int>> RateCurvePoints(const FrameRateStats& stats, int W, int H)
{
    std::vector<std::pair<int, int>> points;
    points.reserve(2 * kFrameIntervals + 1);
    for (int i = 1; i <= kFrameIntervals; ++i) {
        const uint32_t interval = stats.FrameIntervals[i - 1];
        // An empty slot counts as 50 fps, which also avoids dividing by zero. With H = 102, 40 ms
        // gives f = 25, h = 50 and y = 50; intervals under 20 ms give a negative y, above the
        // panel.
        const double f = interval != 0 ? 1000.0 / interval : 50.0;
        const double h = (H - 2) * f / 50.0;
        const int y = static_cast<int>(std::trunc((H - 2) - h));
        const int x0 = (i - 1) * (W - 2) / kFrameIntervals + 1;
        const int x1 = i * (W - 2) / kFrameIntervals + 1;
        if (i == 1)
            points.emplace_back(x0, y);
        points.emplace_back(x0, y);
        points.emplace_back(x1, y);
    }
    return points;
}

std::string FrameRateText(double rate) { return text::formatFixed(rate, 5, 2) + " fps"; }

FrameCheck CheckFrame(const FrameHeader& header, size_t bytes)
{
    if (header.biBitCount != 24 || header.biPlanes != 1 || header.biCompression != 0)
        return FrameCheck::NotRgb24;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return FrameCheck::Malformed;
    // Multiplied in 64 bits so that large header sizes cannot overflow before the limit is
    // checked.
    const uint64_t need = uint64_t(header.biWidth) * uint64_t(header.biHeight) * 3;
    if (need > uint64_t(picture::kMaxPoints) * 3 || bytes < need)
        return FrameCheck::Malformed;
    return FrameCheck::Good;
}

void CopyFramePixels(const FrameHeader& header, const uint8_t* pixels, size_t bytes, std::vector<uint8_t>& framePixels)
{
    const size_t row = size_t(header.biWidth) * 3;
    const size_t padded = (row + 3) & ~size_t(3);
    const size_t height = size_t(header.biHeight);
    framePixels.resize(row * height);
    // Rows padded to four bytes are packed: at width 5, 15 of every 16 bytes are kept. A buffer
    // too short for padding is taken as already packed.
    if (padded != row && bytes >= padded * height) {
        for (size_t y = 0; y < height; ++y)
            std::memcpy(framePixels.data() + y * row, pixels + y * padded, row);
    } else {
        std::memcpy(framePixels.data(), pixels, row * height);
    }
}

picture::Picture FramePicture(const uint8_t* bits, int32_t width, int32_t height)
{
    picture::Picture picture(width, height);
    const size_t row = size_t(width) * 3;
    // The source is bottom-up, so picture row 0 comes from the last source row.
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(picture.row(r), bits + size_t(height - 1 - r) * row, row);
    return picture;
}

picture::Picture StillPicture(const Picture& still)
{
    picture::Picture picture(still.Width, still.Height);
    picture.bgr = still.Pixels;
    return picture;
}

void MakeGrey(picture::Picture& picture, const YWeights& weights)
{
    int64_t wr = weights.WeightR, wg = weights.WeightG, wb = weights.WeightB;
    // Equal weights replace a zero sum, which would divide by zero. Blue 10, green 20, red 40 then
    // give 70 / 3 = 23.
    if (wr + wg + wb == 0)
        wr = wg = wb = 1;
    const int64_t total = wr + wg + wb;
    for (size_t i = 0; i + 2 < picture.bgr.size(); i += 3) {
        const int64_t y = (picture.bgr[i + 2] * wr + picture.bgr[i + 1] * wg + picture.bgr[i] * wb) / total;
        const uint8_t v = static_cast<uint8_t>(y < 0 ? 0 : y > 255 ? 255 : y);
        picture.bgr[i] = picture.bgr[i + 1] = picture.bgr[i + 2] = v;
    }
}

// The picture is taken by value, so greying does not touch the caller's copy.
bool SavePicture(const std::filesystem::path& baseName, picture::Picture picture, const PictureSaveControls& save,
    const YWeights& weights, std::filesystem::path& written, std::string& error)
{
    if (save.ColorCB)
        MakeGrey(picture, weights);
    written = baseName;
    if (save.UseJPEGCB) {
        // Appends rather than replacing an extension: "shot.1" becomes "shot.1.jpg".
        written += ".jpg";
        return picture::writeJpeg(written, picture, save.JpegQuality, error);
    }
    written += ".bmp";
    return picture::writeBmp(written, picture, error);
}

} // namespace zelcam::measure
