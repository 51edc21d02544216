#include "driver/gst/caps.h"

#include <cstdlib>
#include <numeric>

namespace zelcam::gst {

namespace {
constexpr int64_t kUnitsPerSecond = 10'000'000;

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
} // namespace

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
    if (interval <= 0) {
        *numerator = 0;
        *denominator = 1;
        return;
    }
    const int64_t divisor = std::gcd(kUnitsPerSecond, interval);
    int64_t num = kUnitsPerSecond / divisor;
    int64_t den = interval / divisor;
    // Intervals are whole 100 ns units, so both fit once reduced; guard anyway.
    while (den > INT32_MAX || num > INT32_MAX) {
        num /= 2;
        den /= 2;
    }
    *numerator = static_cast<int>(num);
    *denominator = static_cast<int>(std::max<int64_t>(den, 1));
}

int64_t fractionToInterval(int numerator, int denominator)
{
    if (numerator <= 0)
        return 0;
    return (kUnitsPerSecond * denominator + numerator / 2) / numerator;
}

uint32_t dibStride(uint32_t width, uint32_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

GstStructure* structureForRange(const KS_DATARANGE_VIDEO& range)
{
    const auto packing = packingOf(range);
    if (!packing)
        return nullptr;
    const KS_BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
    GstStructure* s = *packing == Packing::Jpeg
        ? gst_structure_new("image/jpeg", "parsed", G_TYPE_BOOLEAN, TRUE, nullptr)
        : gst_structure_new("video/x-raw", "format", G_TYPE_STRING, videoFormatName(*packing), nullptr);
    gst_structure_set(s, "width", G_TYPE_INT, static_cast<int>(header.biWidth), "height", G_TYPE_INT,
        static_cast<int>(std::abs(header.biHeight)), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);

    int64_t fastest = range.ConfigCaps.MinFrameInterval;
    int64_t slowest = range.ConfigCaps.MaxFrameInterval;
    if (fastest <= 0 || slowest <= 0)
        fastest = slowest = range.VideoInfoHeader.AvgTimePerFrame;
    int lowN, lowD, highN, highD;
    intervalToFraction(slowest, &lowN, &lowD);
    intervalToFraction(fastest, &highN, &highD);
    if (fastest == slowest)
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, highN, highD, nullptr);
    else
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION_RANGE, lowN, lowD, highN, highD, nullptr);
    return s;
}

GstCaps* capsForCamera(const usbcamd::Camera& camera)
{
    GstCaps* caps = gst_caps_new_empty();
    if (camera.streams().empty())
        return caps;
    for (const KSDATARANGE* format : camera.streams()[0].formats) {
        if (format->FormatSize < sizeof(KS_DATARANGE_VIDEO))
            continue;
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        if (GstStructure* s = structureForRange(*range))
            gst_caps_append_structure(caps, s);
    }
    return caps;
}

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

} // namespace zelcam::gst
