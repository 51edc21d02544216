/*
 * Translates between DirectShow media type records and GStreamer caps, with two static tables as
 * the common vocabulary for subtypes and audio formats. Device caps enter through the Capabilities
 * constructor, which splits format lists, keeps the structures mediaTypeFromStructure accepts and
 * derives interval bounds from their frame rates. Later queries rebuild a media type from the
 * stored structure, and fixedCaps goes the other way, matching a requested type against those
 * rebuilt ones and settling on one rate. Format blocks live in task memory, so a successful
 * conversion must be followed by FreeMediaType, which also drops the record's pUnk reference.
 */
#include "platform/dshow/mediatype.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ks/frame_rate.h"
#include "platform/text/numbers.h"

namespace zelcam::dshow {
namespace {

constexpr int64_t kUnitsPerSecond = zelcam::ks::kIntervalUnitsPerSecond;

using zelcam::ks::MakeFourcc;

// Subtypes the framework knows, with their GStreamer names. RGB1 and RGB4
// have no GStreamer format: a grabber asked for them cannot be connected.
const SubtypeInfo kSubtypes[] = {
    { MEDIASUBTYPE_RGB24, "RGB24", "BGR", 24, BI_RGB },
    { MEDIASUBTYPE_RGB32, "RGB32", "BGRx", 32, BI_RGB },
    { MEDIASUBTYPE_ARGB32, "ARGB32", "BGRA", 32, BI_RGB },
    { MEDIASUBTYPE_RGB565, "RGB565", "RGB16", 16, BI_BITFIELDS },
    { MEDIASUBTYPE_RGB555, "RGB555", "RGB15", 16, BI_RGB },
    { MEDIASUBTYPE_RGB8, "RGB8", "RGB8P", 8, BI_RGB },
    { MEDIASUBTYPE_RGB4, "RGB4", nullptr, 4, BI_RGB },
    { MEDIASUBTYPE_RGB1, "RGB1", nullptr, 1, BI_RGB },
    { MEDIASUBTYPE_YUY2, "YUY2", "YUY2", 16, MakeFourcc('Y', 'U', 'Y', '2') },
    { MEDIASUBTYPE_UYVY, "UYVY", "UYVY", 16, MakeFourcc('U', 'Y', 'V', 'Y') },
    { MEDIASUBTYPE_YVYU, "YVYU", "YVYU", 16, MakeFourcc('Y', 'V', 'Y', 'U') },
    { MEDIASUBTYPE_YVU9, "YVU9", "YVU9", 9, MakeFourcc('Y', 'V', 'U', '9') },
    { MEDIASUBTYPE_Y411, "Y411", nullptr, 12, MakeFourcc('Y', '4', '1', '1') },
    { MEDIASUBTYPE_Y41P, "Y41P", nullptr, 12, MakeFourcc('Y', '4', '1', 'P') },
    { MEDIASUBTYPE_Y211, "Y211", nullptr, 8, MakeFourcc('Y', '2', '1', '1') },
    { MEDIASUBTYPE_I420, "I420", "I420", 12, MakeFourcc('I', '4', '2', '0') },
    { MEDIASUBTYPE_YV12, "YV12", "YV12", 12, MakeFourcc('Y', 'V', '1', '2') },
    { MEDIASUBTYPE_NV12, "NV12", "NV12", 12, MakeFourcc('N', 'V', '1', '2') },
    { MEDIASUBTYPE_GREY, "Y800", "GRAY8", 8, MakeFourcc('Y', '8', '0', '0') },
    { MEDIASUBTYPE_MJPG, "MJPG", nullptr, 24, MakeFourcc('M', 'J', 'P', 'G') },
    { MEDIASUBTYPE_dvsd, "dvsd", nullptr, 24, MakeFourcc('d', 'v', 's', 'd') },
};

// One row serves both directions: mediaTypeFromStructure looks up the tag and bits by GStreamer
// name, capsFromMediaType looks up the name by tag and bits.
struct AudioFormat {
    const char* gstFormat;
    USHORT tag;
    USHORT bits;
};
// The pair of tag and bits must stay unique, because the reverse lookup does not stop at its first
// match. Formats not listed, such as big-endian samples, are refused in both directions.
const AudioFormat kAudioFormats[] = {
    { "U8", WAVE_FORMAT_PCM, 8 },
    { "S16LE", WAVE_FORMAT_PCM, 16 },
    { "S24LE", WAVE_FORMAT_PCM, 24 },
    { "S32LE", WAVE_FORMAT_PCM, 32 },
    { "F32LE", WAVE_FORMAT_IEEE_FLOAT, 32 },
};

// The old pbFormat is overwritten without being freed, so the record must not own a block yet. The
// copy has to come from CoTaskMemAlloc because FreeMediaType hands it to CoTaskMemFree.
void setFormatBlock(AM_MEDIA_TYPE& type, const GUID& formatType, const void* block, ULONG size)
{
    type.formattype = formatType;
    type.cbFormat = size;
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    std::memcpy(type.pbFormat, block, size);
}

// The fastest and slowest rate a frame-rate field allows; false without one.
bool rateBounds(const GValue* value, int* fastN, int* fastD, int* slowN, int* slowD)
{
    // A structure without the field arrives here as null.
    if (!value)
        return false;
    // A fixed rate is both bounds at once. 0/1, GStreamer's notation for a variable rate, counts
    // as no rate.
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        *fastN = *slowN = gst_value_get_fraction_numerator(value);
        *fastD = *slowD = gst_value_get_fraction_denominator(value);
        return *fastN > 0;
    }
    // The four outputs are written before the checks below, so they hold the range's ends even
    // when the result is false. nearestRate relies on that, as it ignores the result.
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue* low = gst_value_get_fraction_range_min(value);
        const GValue* high = gst_value_get_fraction_range_max(value);
        *slowN = gst_value_get_fraction_numerator(low);
        *slowD = gst_value_get_fraction_denominator(low);
        *fastN = gst_value_get_fraction_numerator(high);
        *fastD = gst_value_get_fraction_denominator(high);
        if (*fastN <= 0)
            return false;
        if (*fastD > 0 && static_cast<double>(*fastN) / *fastD > 1000.0) {
            // An open range ([0, MAX]) names no useful rate.
            return false;
        }
        return true;
    }
    // List entries may come in any order, so the bounds are found by comparing quotients: { 15/1,
    // 30000/1001, 5/1 } gives 30000/1001 as fastest and 5/1 as slowest.
    if (GST_VALUE_HOLDS_LIST(value)) {
        bool any = false;
        double fastest = 0, slowest = 0;
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (!GST_VALUE_HOLDS_FRACTION(item))
                continue;
            const int n = gst_value_get_fraction_numerator(item);
            const int d = gst_value_get_fraction_denominator(item);
            if (n <= 0 || d <= 0)
                continue;
            const double rate = static_cast<double>(n) / d;
            // The first usable entry sets both bounds, which is why this test and the next one
            // look at the flag before it is raised.
            if (!any || rate > fastest) {
                fastest = rate;
                *fastN = n;
                *fastD = d;
            }
            if (!any || rate < slowest) {
                slowest = rate;
                *slowN = n;
                *slowD = d;
            }
            any = true;
        }
        return any;
    }
    return false;
}

// Succeeds for a single integer. A range or list of sizes fails like a missing field and leaves
// the value untouched, which is how structures of open size come to be treated as unsized.
bool fixedInt(const GstStructure* s, const char* field, int* value)
{
    const GValue* v = gst_structure_get_value(s, field);
    if (!v || !G_VALUE_HOLDS_INT(v))
        return false;
    *value = g_value_get_int(v);
    return true;
}

// Fills everything of a video type except bFixedSizeSamples, which stays as the caller set it:
// TRUE for raw video, FALSE for JPEG and plain DV.
void fillVideoInfo(AM_MEDIA_TYPE& type, const SubtypeInfo& info, int width, int height, REFERENCE_TIME interval,
    ULONG imageSize)
{
    VIDEOINFOHEADER header {};
    // An interval of 0 means that the rate is unknown; the bit rate then stays 0 too.
    header.AvgTimePerFrame = interval;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height; // RGB rows bottom-up, as the platform presents them
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = info.bitCount;
    header.bmiHeader.biCompression = info.compression;
    header.bmiHeader.biSizeImage = imageSize;
    // Worked out in double because the product exceeds 32 bits, and capped before the cast because
    // an out-of-range conversion is undefined. A 640x480 RGB24 frame of 921600 bytes at interval
    // 333333 gives 221184221 bits per second.
    if (interval > 0)
        header.dwBitRate = static_cast<ULONG>(
            std::min<double>(4294967295.0, static_cast<double>(imageSize) * 8.0 * kUnitsPerSecond / interval));
    type.majortype = MEDIATYPE_Video;
    type.subtype = info.subtype;
    type.lSampleSize = imageSize;
    setFormatBlock(type, FORMAT_VideoInfo, &header, sizeof(header));
}

// The nearest rate a frame-rate field offers to a wished interval.
void nearestRate(const GValue* value, REFERENCE_TIME wished, int* n, int* d)
{
    // The wished interval must be above 0, since it is the divisor; fixedCaps checks that before
    // calling.
    const double wishedRate = static_cast<double>(kUnitsPerSecond) / static_cast<double>(wished);
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        int fastN = 0, fastD = 1, slowN = 0, slowD = 1;
        rateBounds(value, &fastN, &fastD, &slowN, &slowD);
        // Inside a range the wished rate itself is used and then clamped to the ends. For [5/1,
        // 30/1], an interval of 1000000 (10 fps) is kept, while 166667 (about 60 fps) becomes
        // 30/1.
        fractionFromInterval(wished, n, d);
        const double rate = static_cast<double>(*n) / *d;
        // A range that starts at 0/1 has no lower limit to clamp to, hence the test of slowN in
        // the second branch.
        if (rate > static_cast<double>(fastN) / fastD) {
            *n = fastN;
            *d = fastD;
        } else if (slowN > 0 && rate < static_cast<double>(slowN) / slowD) {
            *n = slowN;
            *d = slowD;
        }
        return;
    }
    // The distance is measured in frames per second, not in intervals. With { 30/1, 15/1, 5/1 }
    // and interval 500000 (20 fps) the distances are 10, 5 and 15, so 15/1 wins. On a tie the
    // earlier entry stays. Without a usable entry the outputs keep the caller's values.
    if (GST_VALUE_HOLDS_LIST(value)) {
        double best = -1;
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (!GST_VALUE_HOLDS_FRACTION(item))
                continue;
            const int in = gst_value_get_fraction_numerator(item);
            const int id = gst_value_get_fraction_denominator(item);
            if (in <= 0 || id <= 0)
                continue;
            const double distance = std::abs(static_cast<double>(in) / id - wishedRate);
            if (best < 0 || distance < best) {
                best = distance;
                *n = in;
                *d = id;
            }
        }
        return;
    }
    // A fixed rate is taken whatever was wished, as there is nothing to choose from.
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        *n = gst_value_get_fraction_numerator(value);
        *d = gst_value_get_fraction_denominator(value);
    }
}

} // namespace

// The pointer leads into the static table, so it stays valid and is not to be freed.
// mediaTypeFromStructure dereferences the results for MJPG and dvsd without a test, so those two
// rows must remain in the table.
const SubtypeInfo* subtypeInfo(const GUID& subtype)
{
    for (const auto& entry : kSubtypes) {
        if (entry.subtype == subtype)
            return &entry;
    }
    return nullptr;
}

const SubtypeInfo* subtypeForGstFormat(const char* format)
{
    // gst_structure_get_string yields null for a missing field and for a list of formats, so both
    // end up as unknown here.
    if (!format)
        return nullptr;
    for (const auto& entry : kSubtypes) {
        // Rows without a GStreamer name have to be skipped before strcmp, which cannot take null.
        if (entry.gstFormat && std::strcmp(entry.gstFormat, format) == 0)
            return &entry;
    }
    return nullptr;
}

std::string majorTypeName(const GUID& major)
{
    if (major == MEDIATYPE_Video)
        return "Video";
    if (major == MEDIATYPE_Audio)
        return "Audio";
    if (major == MEDIATYPE_Interleaved)
        return "Interleaved";
    if (major == MEDIATYPE_Stream)
        return "Stream";
    return zelcam::ks::GuidToString(major);
}

// The video table is asked first; the names below it are audio and stream subtypes that have no
// row there.
std::string subtypeName(const GUID& subtype)
{
    if (const SubtypeInfo* info = subtypeInfo(subtype))
        return info->shortName;
    if (subtype == MEDIASUBTYPE_PCM)
        return "PCM";
    if (subtype == MEDIASUBTYPE_IEEE_FLOAT)
        return "IEEE_FLOAT";
    if (subtype == MEDIASUBTYPE_Avi)
        return "Avi";
    return zelcam::ks::GuidToString(subtype);
}

std::string formatTypeName(const GUID& format)
{
    if (format == FORMAT_VideoInfo)
        return "VideoInfo";
    if (format == FORMAT_VideoInfo2)
        return "VideoInfo2";
    if (format == FORMAT_WaveFormatEx)
        return "WaveFormatEx";
    if (format == FORMAT_DvInfo)
        return "DvInfo";
    // An absent format block can be marked by either GUID, and both read the same.
    if (format == FORMAT_None || format == GUID_NULL)
        return "None";
    return zelcam::ks::GuidToString(format);
}

// Uses the same rounding mode as fractionFromInterval, so the two conversions stay consistent. At
// 30/1 the interval is 333333, the nearest whole number of 100 ns units.
REFERENCE_TIME intervalFromFraction(int numerator, int denominator)
{
    return zelcam::ks::intervalOfRate(numerator, denominator, zelcam::ks::IntervalRounding::Nearest);
}

void fractionFromInterval(REFERENCE_TIME interval, int* numerator, int* denominator)
{
    zelcam::ks::rateOfInterval(interval, zelcam::ks::IntervalRounding::Nearest, numerator, denominator);
}

bool mediaTypeFromStructure(const GstStructure* s, AM_MEDIA_TYPE& type)
{
    // The record is reset without freeing its former contents, so the caller must not pass one
    // that still owns a block. Each failure path returns before a block is allocated, so a false
    // result leaves nothing to free.
    type = AM_MEDIA_TYPE {};
    int fastN = 0, fastD = 1, slowN = 0, slowD = 1;
    REFERENCE_TIME interval = 0;
    // Without a usable rate the interval stays 0, and the type is still built.
    if (rateBounds(gst_structure_get_value(s, "framerate"), &fastN, &fastD, &slowN, &slowD))
        interval = intervalFromFraction(fastN, fastD);
    int width = 0, height = 0;
    // A width or height given as a range makes the structure unsized. Raw video and JPEG are then
    // refused, whereas DV falls back to a default size.
    const bool sized = fixedInt(s, "width", &width) && fixedInt(s, "height", &height) && width > 0 && height > 0;

    if (gst_structure_has_name(s, "video/x-raw")) {
        const SubtypeInfo* info = subtypeForGstFormat(gst_structure_get_string(s, "format"));
        if (!info || !sized)
            return false;
        ULONG size = 0;
        // RGB sizes follow the DIB rule of rows padded to 4 bytes: an RGB24 row of 322 pixels is
        // 966 bytes, padded to 968, so 240 rows take 232320.
        if (info->compression == BI_RGB || info->compression == BI_BITFIELDS) {
            size = dibStride(width, info->bitCount) * static_cast<ULONG>(height);
        } else {
            // For the FourCC formats GStreamer computes the size, so that it includes the planes
            // and row padding of the buffers GStreamer lays out.
            GstVideoInfo video;
            gst_video_info_init(&video);
            if (!gst_video_info_set_format(&video, gst_video_format_from_string(info->gstFormat),
                    static_cast<guint>(width), static_cast<guint>(height)))
                return false;
            size = static_cast<ULONG>(GST_VIDEO_INFO_SIZE(&video));
        }
        type.bFixedSizeSamples = TRUE;
        fillVideoInfo(type, *info, width, height, interval, size);
        return true;
    }
    // Compressed frames vary in length, so the size given is that of an uncompressed 24-bit
    // picture, 921600 bytes for 640x480, and the samples are not marked as fixed in size.
    if (gst_structure_has_name(s, "image/jpeg")) {
        if (!sized)
            return false;
        fillVideoInfo(type, *subtypeInfo(MEDIASUBTYPE_MJPG), width, height, interval,
            static_cast<ULONG>(width) * static_cast<ULONG>(height) * 3u);
        return true;
    }
    if (gst_structure_has_name(s, "video/x-dv")) {
        // The lookup leaves this variable alone when the field is missing, so DV without the field
        // is treated as plain video.
        gboolean system = FALSE;
        gst_structure_get_boolean(s, "systemstream", &system);
        // A DV system stream carries sound and picture together, so it gets the interleaved major
        // type and a DVINFO block instead of a video header. The frame rate and size are not
        // recorded in it.
        if (system) {
            type.majortype = MEDIATYPE_Interleaved;
            type.subtype = MEDIASUBTYPE_dvsd;
            type.bFixedSizeSamples = TRUE;
            // A frame of 625-line DV is 144000 bytes, of 525-line DV 120000.
            const bool pal = !sized || height == 576;
            type.lSampleSize = pal ? 144000 : 120000;
            DVINFO info {};
            info.dwDVVAuxSrc = pal ? 0x00200000u : 0;
            setFormatBlock(type, FORMAT_DvInfo, &info, sizeof(info));
            return true;
        }
        // Unsized DV is taken as 625-line here as well, matching the choice made for system
        // streams.
        if (!sized) {
            width = 720;
            height = 576;
        }
        fillVideoInfo(type, *subtypeInfo(MEDIASUBTYPE_dvsd), width, height, interval, height == 576 ? 144000 : 120000);
        return true;
    }
    if (gst_structure_has_name(s, "audio/x-raw")) {
        const char* format = gst_structure_get_string(s, "format");
        int rate = 0, channels = 0;
        // Rate and channels must be single positive integers; a device that offers a range of
        // either yields no media type.
        if (!format || !fixedInt(s, "rate", &rate) || !fixedInt(s, "channels", &channels) || rate <= 0
            || channels <= 0)
            return false;
        for (const auto& entry : kAudioFormats) {
            if (std::strcmp(entry.gstFormat, format) != 0)
                continue;
            WAVEFORMATEX wave {};
            wave.wFormatTag = entry.tag;
            wave.nChannels = static_cast<USHORT>(channels);
            wave.nSamplesPerSec = static_cast<ULONG>(rate);
            wave.wBitsPerSample = entry.bits;
            // A block is one sample for every channel: 16-bit stereo gives 2 * 16 / 8 = 4 bytes,
            // and at 48000 Hz the next line gives 192000 bytes per second.
            wave.nBlockAlign = static_cast<USHORT>(channels * entry.bits / 8);
            wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
            type.majortype = MEDIATYPE_Audio;
            type.subtype = entry.tag == WAVE_FORMAT_PCM ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT;
            type.bFixedSizeSamples = TRUE;
            type.lSampleSize = wave.nBlockAlign;
            setFormatBlock(type, FORMAT_WaveFormatEx, &wave, sizeof(wave));
            return true;
        }
        return false;
    }
    return false;
}

bool videoHeaderOf(const AM_MEDIA_TYPE& type, BITMAPINFOHEADER& header, REFERENCE_TIME* interval)
{
    // The size test keeps the copy inside the block, and a longer block is accepted with its tail
    // ignored. Copying to a local also avoids relying on the alignment of pbFormat. When no header
    // is found, the outputs keep the caller's values.
    if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER info;
        std::memcpy(&info, type.pbFormat, sizeof(info));
        header = info.bmiHeader;
        if (interval)
            *interval = info.AvgTimePerFrame;
        return true;
    }
    if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 info;
        std::memcpy(&info, type.pbFormat, sizeof(info));
        header = info.bmiHeader;
        if (interval)
            *interval = info.AvgTimePerFrame;
        return true;
    }
    return false;
}

GstCaps* capsFromMediaType(const AM_MEDIA_TYPE& type)
{
    // A type without a major type sets no condition, so the result accepts anything. The caller
    // owns the caps returned here and below.
    if (type.majortype == GUID_NULL)
        return gst_caps_new_any();
    if (type.majortype == MEDIATYPE_Interleaved)
        return gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, TRUE, nullptr);
    if (type.majortype == MEDIATYPE_Audio) {
        // Without a wave format block the structure keeps just its name and so matches raw audio
        // of any format.
        GstStructure* s = gst_structure_new_empty("audio/x-raw");
        if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX)) {
            WAVEFORMATEX wave;
            std::memcpy(&wave, type.pbFormat, sizeof(wave));
            const char* format = nullptr;
            for (const auto& entry : kAudioFormats) {
                if (entry.tag == wave.wFormatTag && entry.bits == wave.wBitsPerSample)
                    format = entry.gstFormat;
            }
            // The structure does not belong to any caps yet, so it has to be freed by hand on this
            // path.
            if (!format) {
                gst_structure_free(s);
                return nullptr;
            }
            gst_structure_set(s, "format", G_TYPE_STRING, format, "rate", G_TYPE_INT,
                static_cast<int>(wave.nSamplesPerSec), "channels", G_TYPE_INT, static_cast<int>(wave.nChannels),
                "layout", G_TYPE_STRING, "interleaved", nullptr);
        }
        GstCaps* caps = gst_caps_new_empty();
        // Appending passes ownership of the structure to the caps; it must not be freed
        // afterwards.
        gst_caps_append_structure(caps, s);
        return caps;
    }
    if (type.majortype != MEDIATYPE_Video)
        return nullptr;

    GstStructure* s = nullptr;
    if (type.subtype == MEDIASUBTYPE_MJPG) {
        s = gst_structure_new_empty("image/jpeg");
    } else if (type.subtype == MEDIASUBTYPE_dvsd) {
        s = gst_structure_new("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, nullptr);
    } else if (type.subtype == GUID_NULL) {
        s = gst_structure_new_empty("video/x-raw");
    } else {
        // This return comes before a structure has been created, so there is nothing to release.
        const SubtypeInfo* info = subtypeInfo(type.subtype);
        if (!info || !info->gstFormat)
            return nullptr;
        s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, info->gstFormat, nullptr);
    }
    BITMAPINFOHEADER header {};
    REFERENCE_TIME interval = 0;
    if (videoHeaderOf(type, header, &interval)) {
        // A DIB height may be negative to mark top-down rows. Caps have no such sign, so the
        // absolute value is used. A zero in either dimension leaves both open.
        if (header.biWidth > 0 && header.biHeight != 0)
            gst_structure_set(s, "width", G_TYPE_INT, static_cast<int>(header.biWidth), "height", G_TYPE_INT,
                std::abs(static_cast<int>(header.biHeight)), nullptr);
        // An interval of 0 leaves the rate open and lets the other side choose.
        if (interval > 0) {
            int n = 0, d = 1;
            fractionFromInterval(interval, &n, &d);
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
        }
    }
    GstCaps* caps = gst_caps_new_empty();
    gst_caps_append_structure(caps, s);
    return caps;
}

std::string videoFormatText(const AM_MEDIA_TYPE& type)
{
    BITMAPINFOHEADER header {};
    REFERENCE_TIME interval = 0;
    if (!videoHeaderOf(type, header, &interval))
        return {};
    // An unknown interval is shown as 0 fps. Otherwise the rate is rounded to hundredths before
    // formatting, so interval 333667 reads as 29.97 and 333333 as 30.
    const double fps = interval > 0 ? static_cast<double>(kUnitsPerSecond) / static_cast<double>(interval) : 0.0;
    return std::to_string(header.biWidth) + "x" + std::to_string(std::abs(header.biHeight)) + ", "
        + std::to_string(header.biBitCount) + " bits, " + text::formatGeneral(std::round(fps * 100.0) / 100.0, 6)
        + " fps";
}

GUID majorTypeOfCaps(const GstCaps* caps)
{
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return GUID_NULL;
    // The first structure decides for the whole caps, even if later ones are of another kind.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    // DV has to be tested before the prefixes below, because its name also begins with "video/"
    // and a system stream would be taken for plain video.
    if (gst_structure_has_name(s, "video/x-dv")) {
        gboolean system = FALSE;
        gst_structure_get_boolean(s, "systemstream", &system);
        return system ? MEDIATYPE_Interleaved : MEDIATYPE_Video;
    }
    const char* name = gst_structure_get_name(s);
    if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/"))
        return MEDIATYPE_Video;
    if (g_str_has_prefix(name, "audio/"))
        return MEDIATYPE_Audio;
    return GUID_NULL;
}

// --- Capabilities ---------------------------------------------------------------

Capabilities::Capabilities(const GstCaps* caps)
{
    // ANY caps contain no structures to list, so the object stays empty, as it does for null.
    if (!caps || gst_caps_is_any(caps))
        return;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        // Format lists are opened out for raw video and raw audio. JPEG and DV structures have no
        // such field to split and are copied whole.
        const char* field = gst_structure_has_name(s, "video/x-raw") || gst_structure_has_name(s, "audio/x-raw")
            ? "format"
            : nullptr;
        std::vector<GstStructure*> opened;
        const GValue* formats = field ? gst_structure_get_value(s, field) : nullptr;
        // A list { YUY2, NV12 } produces two copies in that order, each with the list replaced by
        // one format.
        if (formats && GST_VALUE_HOLDS_LIST(formats)) {
            for (guint k = 0; k < gst_value_list_get_size(formats); ++k) {
                GstStructure* copy = gst_structure_copy(s);
                gst_structure_set_value(copy, field, gst_value_list_get_value(formats, k));
                opened.push_back(copy);
            }
        } else {
            opened.push_back(gst_structure_copy(s));
        }
        for (GstStructure* candidate : opened) {
            AM_MEDIA_TYPE type;
            // The conversion serves as the test of whether a structure is usable, so what is
            // listed can later be converted again. Its result is dropped at once; queries rebuild
            // it from the structure.
            if (!mediaTypeFromStructure(candidate, type)) {
                gst_structure_free(candidate);
                continue;
            }
            FreeMediaType(type);
            Capability item;
            // From here the list owns the copy, and the destructor or a move assignment frees it.
            item.structure = candidate;
            int fastN = 0, fastD = 1, slowN = 0, slowD = 1;
            // The fastest rate gives the shortest interval: { 5/1, 30/1 } becomes a minimum of
            // 333333 and a maximum of 2000000, with the minimum as default. Without usable bounds
            // the three intervals stay 0.
            if (rateBounds(gst_structure_get_value(candidate, "framerate"), &fastN, &fastD, &slowN, &slowD)) {
                item.minInterval = intervalFromFraction(fastN, fastD);
                item.maxInterval = intervalFromFraction(slowN, slowD);
                item.defaultInterval = item.minInterval;
            }
            items_.push_back(item);
        }
    }
}

// Items hold plain pointers and do not free them themselves, so this has to be done here. It is
// also why the class cannot be copied.
Capabilities::~Capabilities()
{
    for (auto& item : items_)
        gst_structure_free(item.structure);
}

// The source must end up empty, otherwise two destructors would free the same structures.
Capabilities::Capabilities(Capabilities&& other) noexcept : items_(std::move(other.items_)) { other.items_.clear(); }

Capabilities& Capabilities::operator=(Capabilities&& other) noexcept
{
    // Assigning an object to itself must do nothing, since the loop would free the very structures
    // it is meant to keep.
    if (this != &other) {
        for (auto& item : items_)
            gst_structure_free(item.structure);
        items_ = std::move(other.items_);
        other.items_.clear();
    }
    return *this;
}

// Judged by the first format alone; an empty list is not audio.
bool Capabilities::isAudio() const
{
    return !items_.empty() && gst_structure_has_name(items_.front().structure, "audio/x-raw");
}

// On true the caller owns the format block and must call FreeMediaType. A bad index returns false
// without touching the record.
bool Capabilities::mediaType(int index, AM_MEDIA_TYPE& type) const
{
    if (index < 0 || index >= count())
        return false;
    return mediaTypeFromStructure(at(index).structure, type);
}

void Capabilities::videoCaps(int index, VIDEO_STREAM_CONFIG_CAPS& caps) const
{
    // Cleared first, so a bad index leaves the caller with zeros instead of stale values.
    caps = VIDEO_STREAM_CONFIG_CAPS {};
    if (index < 0 || index >= count())
        return;
    const Capability& item = at(index);
    AM_MEDIA_TYPE type;
    if (!mediaTypeFromStructure(item.structure, type))
        return;
    BITMAPINFOHEADER header {};
    const bool video = videoHeaderOf(type, header);
    caps.guid = type.formattype;
    if (video) {
        const SIZE size { header.biWidth, std::abs(header.biHeight) };
        // The size of a listed format is fixed, so the input, cropping and output limits all name
        // the same one.
        caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = size;
        caps.MinOutputSize = caps.MaxOutputSize = size;
        caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
        caps.OutputGranularityX = caps.OutputGranularityY = 1;
        const double bits = static_cast<double>(header.biSizeImage) * 8.0;
        // The longest interval gives the lowest bit rate. A 614400-byte YUY2 frame (640x480) needs
        // 24576000 bits per second at interval 2000000 and 147456147 at 333333. The tests avoid
        // dividing by an unknown interval of 0, and the cap keeps the value within a signed LONG.
        if (item.maxInterval > 0)
            caps.MinBitsPerSecond = static_cast<LONG>(
                std::min<double>(INT32_MAX, bits * kUnitsPerSecond / static_cast<double>(item.maxInterval)));
        if (item.minInterval > 0)
            caps.MaxBitsPerSecond = static_cast<LONG>(
                std::min<double>(INT32_MAX, bits * kUnitsPerSecond / static_cast<double>(item.minInterval)));
    }
    caps.MinFrameInterval = item.minInterval;
    caps.MaxFrameInterval = item.maxInterval;
    FreeMediaType(type);
}

void Capabilities::audioCaps(int index, AUDIO_STREAM_CONFIG_CAPS& caps) const
{
    caps = AUDIO_STREAM_CONFIG_CAPS {};
    AM_MEDIA_TYPE type;
    if (!mediaType(index, type))
        return;
    if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat) {
        WAVEFORMATEX wave;
        std::memcpy(&wave, type.pbFormat, sizeof(wave));
        caps.guid = MEDIATYPE_Audio;
        // Channels, sample size and frequency are fixed in a listed format, so each minimum equals
        // its maximum.
        caps.MinimumChannels = caps.MaximumChannels = wave.nChannels;
        caps.ChannelsGranularity = 1;
        caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = wave.wBitsPerSample;
        caps.BitsPerSampleGranularity = 8;
        caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = wave.nSamplesPerSec;
        caps.SampleFrequencyGranularity = 1;
    }
    FreeMediaType(type);
}

GstCaps* Capabilities::fixedCaps(const AM_MEDIA_TYPE& wanted) const
{
    BITMAPINFOHEADER wantedHeader {};
    REFERENCE_TIME wantedInterval = 0;
    // If the wanted type has no video format block, size and interval are not compared and the
    // first format of the same major type and subtype is taken.
    const bool wantedVideo = videoHeaderOf(wanted, wantedHeader, &wantedInterval);
    for (int i = 0; i < count(); ++i) {
        AM_MEDIA_TYPE offered;
        if (!mediaType(i, offered))
            continue;
        bool same = offered.majortype == wanted.majortype && offered.subtype == wanted.subtype;
        if (same && wantedVideo) {
            BITMAPINFOHEADER header {};
            // Heights are compared without their sign, so a request for top-down rows still finds
            // the format. The frame interval plays no part in the match and is used only to pick
            // the rate below.
            same = videoHeaderOf(offered, header) && header.biWidth == wantedHeader.biWidth
                && std::abs(header.biHeight) == std::abs(wantedHeader.biHeight);
        } else if (same && wanted.formattype == FORMAT_WaveFormatEx) {
            // Audio must agree in the whole wave format: tag, channels, rate and sample size,
            // along with the values derived from them.
            same = offered.cbFormat == wanted.cbFormat && wanted.pbFormat
                && std::memcmp(offered.pbFormat, wanted.pbFormat, sizeof(WAVEFORMATEX)) == 0;
        }
        // Freed before the branch, so that skipped and chosen formats alike release their block.
        FreeMediaType(offered);
        if (!same)
            continue;
        // Works on a copy because the stored structure must keep its full set of rates for later
        // calls.
        GstStructure* s = gst_structure_copy(at(i).structure);
        if (const GValue* rates = gst_structure_get_value(s, "framerate")) {
            int n = 0, d = 1;
            // A request without an interval gets the format's default, which is its fastest rate.
            const REFERENCE_TIME interval = wantedInterval > 0 ? wantedInterval : at(i).defaultInterval;
            if (interval > 0)
                nearestRate(rates, interval, &n, &d);
            // If no positive rate was found, n is still 0, and the field is removed so that an
            // unusable rate or list does not remain in the caps.
            if (n > 0)
                gst_structure_set(s, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
            else
                gst_structure_remove_field(s, "framerate");
        }
        GstCaps* caps = gst_caps_new_empty();
        gst_caps_append_structure(caps, s);
        return caps;
    }
    return nullptr;
}

} // namespace zelcam::dshow

// --- Media type records ------------------------------------------------------------

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    // Releases the contents but not the record itself, so it suits records on the stack. Clearing
    // the fields makes a second call do nothing.
    if (type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

// For records that were themselves allocated as task memory, as CreateMediaType does; a record on
// the stack must go to FreeMediaType instead.
void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// The target's former block and reference are overwritten, not released, so it should be new or
// already freed.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    // After the plain copy both records point to one block, so the target needs its own, or it
    // would be freed twice. If either the size or the pointer is zero, both are cleared to keep
    // them consistent.
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    // The copy holds its own reference, which balances the Release in FreeMediaType.
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    // A null source fails in the copy, so the new record is given back and the caller receives
    // nullptr. Otherwise the caller owns the result and ends it with DeleteMediaType.
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}
