/*
 * Describes a camera's video ranges as GStreamer caps and finds the range that a caps structure
 * asks for. On the way out, capsForCamera walks the first stream's ranges, rateStepsOf finds the
 * intervals a range can run at, and structureForRange writes size, packing and rates. The rates
 * come from the driver through reportedGroup, which needs a negotiation and a query in one
 * unbroken sequence. On the way back, rangeForStructure matches packing and size but not the rate.
 * jpegLength stands apart and works on frame bytes alone.
 */
#include "driver/gst/caps.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "driver/formats.h"
#include "platform/ks/frame_rate.h"

namespace zelcam::gst {

namespace {
constexpr int64_t kUnitsPerSecond = ks::kIntervalUnitsPerSecond;

// The driver's steps of a range come from the group of the format last
// negotiated; our own asks for them must not interleave.
std::mutex gRateQueryMutex;

// Negotiates the range first, so that the driver's rate list is the one for this range's group,
// then reads that list in two calls, one for its size and one for its data. A failure at any step
// gives an empty list.
std::vector<int64_t> reportedGroup(usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range)
{
    std::lock_guard lock(gRateQueryMutex);
    std::vector<uint64_t> format(1024 / 8, 0);
    ULONG actual = 0;
    if (!NT_SUCCESS(camera.dataIntersection(
            0, &range, sizeof(range), format.data(), static_cast<ULONG>(format.size() * 8), &actual)))
        return {};
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request {};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_FRAME_RATES;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Dimensions.cx = range.VideoInfoHeader.bmiHeader.biWidth;
    request.Dimensions.cy = range.VideoInfoHeader.bmiHeader.biHeight;
    ULONG needed = 0;
    if (camera.deviceProperty(&request, sizeof(request), nullptr, 0, &needed) != STATUS_BUFFER_OVERFLOW
        || needed < sizeof(KSMULTIPLE_ITEM))
        return {};
    std::vector<uint64_t> reply((needed + 7) / 8, 0);
    if (!NT_SUCCESS(camera.deviceProperty(&request, sizeof(request), reply.data(), needed, &actual))
        || actual < sizeof(KSMULTIPLE_ITEM) || actual > needed)
        return {};
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, reply.data(), sizeof(header));
    // The header's count is held to what the bytes can carry: 32 bytes returned, less the 8-byte
    // header, hold three intervals even if the header claims five.
    const size_t count = std::min<size_t>(header.Count, (actual - sizeof(header)) / sizeof(int64_t));
    std::vector<int64_t> group(count);
    std::memcpy(group.data(), reinterpret_cast<const uint8_t*>(reply.data()) + sizeof(header), count * sizeof(int64_t));
    return group;
}
} // namespace

const char* videoFormatName(Packing packing)
{
    switch (packing) {
    case Packing::Bgr:
        return "BGR";
    case Packing::Bgrx:
        return "BGRx";
    case Packing::Uyvy:
        return "UYVY";
    case Packing::Jpeg:
        break;
    }
    return nullptr;
}

std::optional<Packing> packingOf(const KS_DATARANGE_VIDEO& range)
{
    const GUID& subtype = range.DataRange.SubFormat;
    if (subtype == MEDIASUBTYPE_RGB24)
        return Packing::Bgr;
    if (subtype == MEDIASUBTYPE_RGB32)
        return Packing::Bgrx;
    if (subtype == MEDIASUBTYPE_UYVY)
        return Packing::Uyvy;
    if (subtype == MEDIASUBTYPE_MJPG)
        return Packing::Jpeg;
    return std::nullopt;
}

void intervalToFraction(int64_t interval, int* numerator, int* denominator)
{
    ks::rateOfInterval(interval, ks::IntervalRounding::Cut, numerator, denominator);
}

int64_t fractionToInterval(int numerator, int denominator)
{
    return ks::intervalOfRate(numerator, denominator, ks::IntervalRounding::Cut);
}

// Compares rates, not intervals, and the two can disagree. For 22/1 among 333,333 and 666,666 the
// rates are about 30 and 15, at distances 8 and 7, so 666,666 wins, though 333,333 lies nearer to
// 22/1's own interval of 454,545.
int64_t nearestInterval(const std::vector<int64_t>& intervals, int numerator, int denominator)
{
    if (denominator <= 0)
        return 0;
    const double wanted = static_cast<double>(numerator) / denominator;
    int64_t best = 0;
    double bestDistance = 0;
    for (int64_t interval : intervals) {
        if (interval <= 0)
            continue;
        const double distance
            = std::fabs(static_cast<double>(kUnitsPerSecond) / static_cast<double>(interval) - wanted);
        // best stays 0 until a positive interval has been seen, so it doubles as the mark for no
        // candidate yet. The tie rule makes the result independent of list order: for 15/1,
        // 500,000 and 1,000,000 are both 5 away and 1,000,000 is taken.
        if (best == 0 || distance < bestDistance || (distance == bestDistance && interval > best)) {
            best = interval;
            bestDistance = distance;
        }
    }
    return best;
}

// Rounds the row up to whole 32-bit words: 322 pixels of 24 bits are 7,728 bits, which take 242
// words or 968 bytes, against 966 bytes of pixels.
uint32_t dibStride(uint32_t width, uint32_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

std::vector<int64_t> rateStepsOf(usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range)
{
    const std::vector<int64_t> group = reportedGroup(camera, range);
    std::vector<RateStep> steps;
    for (int64_t interval : group)
        steps.push_back({ 0, interval });
    // Negotiation holds a request within the range's bounds, and a step the
    // walk never stops at (a faster one behind it already qualifies) is no
    // rate the camera runs at: ask for each step as negotiation would pass
    // it on, and keep what the driver would take.
    const int64_t fastest = range.ConfigCaps.MinFrameInterval;
    const int64_t slowest = range.ConfigCaps.MaxFrameInterval;
    std::vector<int64_t> runnable;
    const auto last = static_cast<LONG>(steps.size()) - 1;
    for (const RateStep& step : steps) {
        // With steps 666,666 and 333,333 and a shortest allowed interval of 400,000, the second
        // step is asked for as 400,000; the walk passes over 333,333 and stops at 666,666, so both
        // steps yield the same runnable rate.
        int64_t asked = step.FrameInterval;
        if (slowest > 0 && asked > slowest)
            asked = slowest;
        if (fastest > 0 && asked < fastest)
            asked = fastest;
        const LONG taken = RateStepFor(steps.data(), 0, last, asked);
        if (taken >= 0 && steps[taken].FrameInterval > 0)
            runnable.push_back(steps[taken].FrameInterval);
    }
    // unique merges only neighbours, so the sort must come first; it also puts the shortest
    // interval, the fastest rate, in front.
    std::sort(runnable.begin(), runnable.end());
    runnable.erase(std::unique(runnable.begin(), runnable.end()), runnable.end());
    if (runnable.empty() && range.VideoInfoHeader.AvgTimePerFrame > 0)
        runnable.push_back(range.VideoInfoHeader.AvgTimePerFrame);
    return runnable;
}

GstStructure* structureForRange(const KS_DATARANGE_VIDEO& range, const std::vector<int64_t>& intervals)
{
    const auto packing = packingOf(range);
    if (!packing)
        return nullptr;
    const KS_BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
    GstStructure* s = *packing == Packing::Jpeg
        ? gst_structure_new("image/jpeg", "parsed", G_TYPE_BOOLEAN, TRUE, nullptr)
        : gst_structure_new("video/x-raw", "format", G_TYPE_STRING, videoFormatName(*packing), nullptr);
    // biHeight is negative for a top-down image, while caps take a plain height, so the sign is
    // dropped here and again in rangeForStructure's comparison.
    gst_structure_set(s, "width", G_TYPE_INT, static_cast<int>(header.biWidth), "height", G_TYPE_INT,
        static_cast<int>(std::abs(header.biHeight)), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    if (*packing == Packing::Uyvy) {
        // The decoder converters undo a full-range BT.601 conversion, and the
        // sensors' own UYVY is read the same way.
        GstVideoColorimetry colorimetry {};
        colorimetry.range = GST_VIDEO_COLOR_RANGE_0_255;
        colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
        colorimetry.transfer = GST_VIDEO_TRANSFER_UNKNOWN;
        colorimetry.primaries = GST_VIDEO_COLOR_PRIMARIES_UNKNOWN;
        gchar* text = gst_video_colorimetry_to_string(&colorimetry);
        gst_structure_set(s, "colorimetry", G_TYPE_STRING, text, nullptr);
        g_free(text);
    }

    std::vector<int64_t> fastestFirst(intervals);
    std::sort(fastestFirst.begin(), fastestFirst.end());
    if (fastestFirst.empty())
        fastestFirst.push_back(range.VideoInfoHeader.AvgTimePerFrame);
    int num = 0, den = 1;
    // A single rate is set as a plain fraction because a list, even of one entry, does not count
    // as a fixed value in caps.
    if (fastestFirst.size() == 1) {
        intervalToFraction(fastestFirst[0], &num, &den);
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
        return s;
    }
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (int64_t interval : fastestFirst) {
        GValue rate = G_VALUE_INIT;
        g_value_init(&rate, GST_TYPE_FRACTION);
        intervalToFraction(interval, &num, &den);
        gst_value_set_fraction(&rate, num, den);
        // The list takes over the rate's contents, and the structure later takes over the list, so
        // neither GValue is unset here.
        gst_value_list_append_and_take_value(&list, &rate);
    }
    gst_structure_take_value(s, "framerate", &list);
    return s;
}

GstCaps* capsForCamera(usbcamd::Camera& camera)
{
    GstCaps* caps = gst_caps_new_empty();
    if (camera.streams().empty())
        return caps;
    for (const KSDATARANGE* format : camera.streams()[0].formats) {
        // A shorter entry has no full video header behind it, so its size is checked before the
        // cast.
        if (format->FormatSize < sizeof(KS_DATARANGE_VIDEO))
            continue;
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        if (!packingOf(*range))
            continue;
        if (GstStructure* s = structureForRange(*range, rateStepsOf(camera, *range)))
            gst_caps_append_structure(caps, s);
    }
    return caps;
}

// A width or height that is absent or not a single integer stays 0 and so fails to match a range
// of real size. The first match in the driver's order wins; the pointer refers to the camera's
// entry and is not the caller's to free.
const KS_DATARANGE_VIDEO* rangeForStructure(const usbcamd::Camera& camera, const GstStructure* structure)
{
    if (camera.streams().empty())
        return nullptr;
    int width = 0, height = 0;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    const bool jpeg = gst_structure_has_name(structure, "image/jpeg");
    const char* format = gst_structure_get_string(structure, "format");
    for (const KSDATARANGE* candidate : camera.streams()[0].formats) {
        if (candidate->FormatSize < sizeof(KS_DATARANGE_VIDEO))
            continue;
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(candidate);
        const auto packing = packingOf(*range);
        if (!packing || (*packing == Packing::Jpeg) != jpeg)
            continue;
        if (!jpeg && (!format || g_strcmp0(format, videoFormatName(*packing)) != 0))
            continue;
        const KS_BITMAPINFOHEADER& header = range->VideoInfoHeader.bmiHeader;
        if (header.biWidth == width && std::abs(header.biHeight) == height)
            return range;
    }
    return nullptr;
}

// Steps from marker to marker without decoding. A segment FF E0 00 10 at offset 2 has length 16,
// which counts its own two bytes but not the marker, so the next marker is due at 2 + 2 + 16 = 20.
// A marker out of place or a segment running past the data gives size.
size_t jpegLength(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return size;
    // Marker segments carry their length up to the start of scan; in the
    // entropy-coded data after it a 0xFF byte is followed by 0x00 (a stuffed
    // byte), a restart marker or the end of the image.
    size_t at = 2;
    bool inScan = false;
    while (at + 1 < size) {
        if (inScan) {
            if (data[at] != 0xFF) {
                ++at;
                continue;
            }
            const uint8_t next = data[at + 1];
            if (next == 0xD9)
                return at + 2;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                // After FF FF only one byte is skipped, since the second FF may itself open a
                // marker: in FF FF D9 the next pass finds the end of the image.
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            inScan = false; // another marker: a further scan or table
            continue;
        }
        if (data[at] != 0xFF)
            return size;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9)
            return at + 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 3 >= size)
            return size;
        const size_t length = (size_t { data[at + 2] } << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return size;
        at += 2 + length;
        inScan = marker == 0xDA;
    }
    return size;
}

} // namespace zelcam::gst
