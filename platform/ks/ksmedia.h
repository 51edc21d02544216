/*
 * Describes video formats and capture properties as fixed-layout records plus the compile-time
 * GUIDs that select how a buffer is read. A format buffer starts with KSDATAFORMAT, whose GUIDs
 * tell which larger record it really is; a property buffer starts with KSPROPERTY, whose Set and
 * Id pick the record in the same way. Larger records embed smaller ones, so a changed member
 * shifts the offsets of its containers too. The only functions are constexpr builders for FourCC
 * codes and subtype GUIDs, and the header holds no mutable state.
 */
#pragma once
// Video capture media records: bitmap and video info headers, the video data
// range and data format, the capture property records (proc-amp, camera
// control, video control, dropped frames) and the GUIDs that name them.
//
// Every record here crosses to user mode as raw bytes, so sizes and offsets
// are those of the platform's 64-bit build and are checked below.

#include <cstddef>
#include <type_traits>

#include "platform/kernel/wintypes.h"
#include "platform/ks/guid.h"
#include "platform/ks/ks.h"

// 100-nanosecond units.
using REFERENCE_TIME = LONGLONG;

// ---------------------------------------------------------------------------
// FourCC codes: the first character sits in the lowest byte, so the code's
// bytes in memory spell the text.

namespace zelcam::ks {

// Each argument is placed eight bits above the one before it, so the order of the arguments is the
// order in memory on a little-endian machine. Case matters: 'vids' and 'VIDS' give different codes
// and therefore different GUIDs.
constexpr ULONG MakeFourcc(char a, char b, char c, char d)
{
    // Plain char may be signed, so each character passes through uint8_t first. Without that, a
    // character of 0x80 or above would sign-extend and its one bits would overwrite the bytes
    // above it. The widening to ULONG comes before the shift so that moving a byte into bits 24 to
    // 31 cannot overflow a signed int.
    return static_cast<ULONG>(static_cast<uint8_t>(a)) | static_cast<ULONG>(static_cast<uint8_t>(b)) << 8 |
           static_cast<ULONG>(static_cast<uint8_t>(c)) << 16 | static_cast<ULONG>(static_cast<uint8_t>(d)) << 24;
}

// The media subtype GUID of a FourCC: the code as Data1 of
// xxxxxxxx-0000-0010-8000-00AA00389B71.
constexpr GUID FourccGuid(ULONG fourcc)
{
    // Only Data1 varies, so the FourCC can be read back from Data1 once the remaining twelve bytes
    // are known to match. For UYVY the result is 59565955-0000-0010-8000-00AA00389B71.
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

} // namespace zelcam::ks

inline constexpr ULONG FOURCC_UYVY = zelcam::ks::MakeFourcc('U', 'Y', 'V', 'Y');
inline constexpr ULONG FOURCC_MJPG = zelcam::ks::MakeFourcc('M', 'J', 'P', 'G');
// Pins the byte order: 'U' is 0x55 and lands lowest, 'Y' is 0x59 and lands highest, so the number
// reads backwards compared with the text.
static_assert(FOURCC_UYVY == 0x59565955);
static_assert(FOURCC_MJPG == 0x47504A4D);

// biCompression values for uncompressed frames.
inline constexpr ULONG KS_BI_RGB = 0;
// With this value three ULONG colour masks follow the 40-byte bitmap header. KS_BITMAPINFOHEADER
// does not include them, so a buffer holding them must be larger than the records below.
inline constexpr ULONG KS_BI_BITFIELDS = 3;

// ---------------------------------------------------------------------------
// Format and pin GUIDs

inline constexpr GUID KSDATAFORMAT_TYPE_VIDEO = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('v', 'i', 'd', 's'));
// The RGB subtypes are not built from a FourCC: their last twelve bytes differ from the FourccGuid
// pattern, so Data1 must not be read as a character code here. RGB24 and RGB32 differ only in the
// last digit of Data1.
inline constexpr GUID MEDIASUBTYPE_RGB24 = zelcam::ks::GuidFromText("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = zelcam::ks::GuidFromText("E436EB7E-524F-11CE-9F53-0020AF0BA770");
// Derived from the same constant that can go into biCompression, so the subtype and the bitmap
// header cannot disagree about the code.
inline constexpr GUID MEDIASUBTYPE_UYVY = zelcam::ks::FourccGuid(FOURCC_UYVY);
inline constexpr GUID MEDIASUBTYPE_MJPG = zelcam::ks::FourccGuid(FOURCC_MJPG);
inline constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO = zelcam::ks::GuidFromText("05589F80-C356-11CE-BF01-00AA0055595A");

// The capture and still pin names differ only in the last hexadecimal digit of Data1, 1 against A,
// so compare the whole GUID and take care when copying one.
inline constexpr GUID PINNAME_VIDEO_CAPTURE = zelcam::ks::GuidFromText("FB6C4281-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PINNAME_VIDEO_STILL = zelcam::ks::GuidFromText("FB6C428A-0353-11D1-905F-0000C0CC16BA");

// ---------------------------------------------------------------------------
// Bitmap and video info headers

struct KS_BITMAPINFOHEADER {
    // Bytes in this header, 40 for the record as declared. It does not count colour masks or a
    // palette placed after it.
    ULONG biSize;
    LONG biWidth;
    // Signed because the sign carries the row order of RGB bitmaps: positive means the bottom row
    // comes first, negative the top row. Code that computes a size from it needs the absolute
    // value.
    LONG biHeight;
    USHORT biPlanes;
    USHORT biBitCount;
    ULONG biCompression; // KS_BI_RGB or a FourCC
    // Bytes of one image. RGB rows are padded to a multiple of 4, so width times bytes per pixel
    // can fall short: a 638-pixel RGB24 row has 1914 bytes of pixels but takes 1916.
    ULONG biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    ULONG biClrUsed;
    ULONG biClrImportant;
};
using PKS_BITMAPINFOHEADER = KS_BITMAPINFOHEADER*;
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);
static_assert(offsetof(KS_BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(KS_BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(KS_BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(KS_BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(KS_BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(KS_BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(KS_BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(KS_BITMAPINFOHEADER, biYPelsPerMeter) == 28);
static_assert(offsetof(KS_BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(offsetof(KS_BITMAPINFOHEADER, biClrImportant) == 36);

// Everything before bmiHeader takes 48 bytes: two 16-byte rectangles, two ULONGs and one 64-bit
// interval. The pair of ULONGs ends at 40, so AvgTimePerFrame is 8-aligned without a gap.
struct KS_VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    ULONG dwBitRate;
    ULONG dwBitErrorRate;
    // Duration of a frame, not a rate, so a larger value means slower video: 30 frames per second
    // is about 333333 and 15 is about 666667.
    REFERENCE_TIME AvgTimePerFrame;
    KS_BITMAPINFOHEADER bmiHeader;
};
using PKS_VIDEOINFOHEADER = KS_VIDEOINFOHEADER*;
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);
static_assert(offsetof(KS_VIDEOINFOHEADER, rcSource) == 0);
static_assert(offsetof(KS_VIDEOINFOHEADER, rcTarget) == 16);
static_assert(offsetof(KS_VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(KS_VIDEOINFOHEADER, dwBitErrorRate) == 36);
static_assert(offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);

// ---------------------------------------------------------------------------
// Stream configuration capabilities

struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    // Step between the output widths allowed from MinOutputSize to MaxOutputSize. With a minimum
    // of 160, a maximum of 640 and a step of 160, the widths are 160, 320, 480 and 640. Code that
    // divides by the step has to deal with zero first.
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    // Where the platform has alignment padding before the 64-bit intervals.
    // Named so that value-initialisation zeroes it: capabilities are compared
    // as 128 raw bytes, and stray padding would make equal records differ.
    ULONG Reserved_;
    // The shortest interval, hence the highest frame rate; MaxFrameInterval is the lowest rate.
    // Swapping the two when converting to frames per second is an easy mistake.
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    // The bit rates are signed here, unlike dwBitRate, and so end at 2147483647. Uncompressed
    // 1920x1080 at 24 bits and 60 frames per second needs 2985984000, which fits dwBitRate but not
    // these members.
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, guid) == 0);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, VideoStandard) == 16);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, InputSize) == 20);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinCroppingSize) == 28);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MaxCroppingSize) == 36);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, CropGranularityX) == 44);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, CropGranularityY) == 48);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, CropAlignX) == 52);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, CropAlignY) == 56);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinOutputSize) == 60);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MaxOutputSize) == 68);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, OutputGranularityX) == 76);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, OutputGranularityY) == 80);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, StretchTapsX) == 84);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, StretchTapsY) == 88);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, ShrinkTapsX) == 92);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, ShrinkTapsY) == 96);
// The members before Reserved_ end at 100, while a LONGLONG needs a multiple of 8. The four named
// bytes fill the space up to 104; removing them would leave the later offsets as they are but
// bring back unnamed padding.
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, Reserved_) == 100);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MaxFrameInterval) == 112);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinBitsPerSecond) == 120);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MaxBitsPerSecond) == 124);
// The size check alone would not notice padding, since a record with a hidden gap can still be 128
// bytes. This check fails as soon as some byte belongs to no member.
static_assert(std::has_unique_object_representations_v<KS_VIDEO_STREAM_CONFIG_CAPS>,
              "capabilities are compared byte for byte, so they must have no padding");

// ---------------------------------------------------------------------------
// Video data range and data format

// StreamDescriptionFlags bits.
inline constexpr ULONG KS_VIDEOSTREAM_CAPTURE = 0x0001;
// The values are separate bits and can be combined: a stream described as both capture and preview
// carries 0x0003.
inline constexpr ULONG KS_VIDEOSTREAM_PREVIEW = 0x0002;
inline constexpr ULONG KS_VIDEOSTREAM_STILL = 0x0004;

// DataRange comes first so that a KSDATARANGE pointer to an entry can be converted to this type
// once the GUIDs and FormatSize show that it is a video range. FormatSize has to cover the whole
// record, 296 bytes, and not just the 64 of the leading header.
struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG StreamDescriptionFlags; // KS_VIDEOSTREAM_*
    ULONG MemoryAllocationFlags;
    // Lies at 80, a multiple of 8, because the four 32-bit members after the 64-byte header add up
    // to 16. An added 32-bit member would shift it and open a gap that the padding check below
    // rejects.
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
using PKS_DATARANGE_VIDEO = KS_DATARANGE_VIDEO*;
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);
static_assert(offsetof(KS_DATARANGE_VIDEO, DataRange) == 0);
static_assert(offsetof(KS_DATARANGE_VIDEO, bFixedSizeSamples) == 64);
static_assert(offsetof(KS_DATARANGE_VIDEO, bTemporalCompression) == 68);
static_assert(offsetof(KS_DATARANGE_VIDEO, StreamDescriptionFlags) == 72);
static_assert(offsetof(KS_DATARANGE_VIDEO, MemoryAllocationFlags) == 76);
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);
// 208 for the video info header plus 48 for the bitmap header inside it.
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader.bmiHeader) == 256);
static_assert(std::has_unique_object_representations_v<KS_DATARANGE_VIDEO>,
              "ranges are compared byte for byte, so they must have no padding");

// Unlike KS_DATARANGE_VIDEO, this record has no capabilities between the two parts, so its video
// info header sits at 64 instead of 208. Reading one record through the other's type would take
// capability bytes for picture sizes. FormatSize is at least 152 when the record is complete.
struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
using PKS_DATAFORMAT_VIDEOINFOHEADER = KS_DATAFORMAT_VIDEOINFOHEADER*;
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);
static_assert(offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader) == 64);
static_assert(offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader.bmiHeader) == 112);

// ---------------------------------------------------------------------------
// Video proc-amp properties

inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP = zelcam::ks::GuidFromText("C6E13360-30AC-11D0-A18C-00A0C9118956");

// The underlying type is ULONG to match KSIDENTIFIER::Id. The numbers mean something only together
// with the property set GUID, because other sets reuse them.
enum KSPROPERTY_VIDCAP_VIDEOPROCAMP : ULONG {
    KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0,
    KSPROPERTY_VIDEOPROCAMP_CONTRAST = 1,
    KSPROPERTY_VIDEOPROCAMP_HUE = 2,
    KSPROPERTY_VIDEOPROCAMP_SATURATION = 3,
    KSPROPERTY_VIDEOPROCAMP_SHARPNESS = 4,
    KSPROPERTY_VIDEOPROCAMP_GAMMA = 5,
    KSPROPERTY_VIDEOPROCAMP_COLORENABLE = 6,
    KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE = 7,
    KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION = 8,
    KSPROPERTY_VIDEOPROCAMP_GAIN = 9,
};

// Used in two ways: Flags gives the mode that applies to Value, while Capabilities is a mask of
// the modes on offer, so a control with both modes reports 0x0003 there.
inline constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO = 0x0001;
inline constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL = 0x0002;

struct KSPROPERTY_VIDEOPROCAMP_S {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;        // KSPROPERTY_VIDEOPROCAMP_FLAGS_*
    ULONG Capabilities; // KSPROPERTY_VIDEOPROCAMP_FLAGS_*
};
using PKSPROPERTY_VIDEOPROCAMP_S = KSPROPERTY_VIDEOPROCAMP_S*;
// The members end at 36, but the 8-aligned KSPROPERTY rounds the size up to 40. The last four
// bytes are unnamed padding, so comparing these records byte for byte is unreliable, and a buffer
// size checked against sizeof includes them.
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 40);
static_assert(offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value) == 24);
static_assert(offsetof(KSPROPERTY_VIDEOPROCAMP_S, Flags) == 28);
static_assert(offsetof(KSPROPERTY_VIDEOPROCAMP_S, Capabilities) == 32);

// ---------------------------------------------------------------------------
// Camera control properties

inline constexpr GUID PROPSETID_VIDCAP_CAMERACONTROL = zelcam::ks::GuidFromText("C6E13370-30AC-11D0-A18C-00A0C9118956");

// Starts again at 0: id 0 is pan here but brightness in the proc-amp set, so Set has to be checked
// before Id.
enum KSPROPERTY_VIDCAP_CAMERACONTROL : ULONG {
    KSPROPERTY_CAMERACONTROL_PAN = 0,
    KSPROPERTY_CAMERACONTROL_TILT = 1,
    KSPROPERTY_CAMERACONTROL_ROLL = 2,
    KSPROPERTY_CAMERACONTROL_ZOOM = 3,
    KSPROPERTY_CAMERACONTROL_EXPOSURE = 4,
    KSPROPERTY_CAMERACONTROL_IRIS = 5,
    KSPROPERTY_CAMERACONTROL_FOCUS = 6,
};

inline constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_AUTO = 0x0001;
inline constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL = 0x0002;

// Same layout as KSPROPERTY_VIDEOPROCAMP_S, including the four bytes of tail padding. Only the
// GUID in Property.Set tells the two requests apart.
struct KSPROPERTY_CAMERACONTROL_S {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;        // KSPROPERTY_CAMERACONTROL_FLAGS_*
    ULONG Capabilities; // KSPROPERTY_CAMERACONTROL_FLAGS_*
};
using PKSPROPERTY_CAMERACONTROL_S = KSPROPERTY_CAMERACONTROL_S*;
static_assert(sizeof(KSPROPERTY_CAMERACONTROL_S) == 40);
static_assert(offsetof(KSPROPERTY_CAMERACONTROL_S, Value) == 24);
static_assert(offsetof(KSPROPERTY_CAMERACONTROL_S, Flags) == 28);
static_assert(offsetof(KSPROPERTY_CAMERACONTROL_S, Capabilities) == 32);

// ---------------------------------------------------------------------------
// Video control properties (flip, trigger, frame rates)

inline constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL = zelcam::ks::GuidFromText("6A2E0670-28E4-11D0-A18C-00A0C9118956");

enum KSPROPERTY_VIDCAP_VIDEOCONTROL : ULONG {
    KSPROPERTY_VIDEOCONTROL_CAPS = 0,
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE = 1,
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES = 2,
    KSPROPERTY_VIDEOCONTROL_MODE = 3,
};

// VideoControlCaps and Mode bits.
inline constexpr ULONG KS_VideoControlFlag_FlipHorizontal = 0x0001;
// One bit per feature, so flips combine: horizontal and vertical together are 0x0003. Test a
// single bit with a mask rather than comparing the whole value.
inline constexpr ULONG KS_VideoControlFlag_FlipVertical = 0x0002;
inline constexpr ULONG KS_VideoControlFlag_ExternalTriggerEnable = 0x0004;
inline constexpr ULONG KS_VideoControlFlag_Trigger = 0x0008;

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG VideoControlCaps; // KS_VideoControlFlag_*
};
using PKSPROPERTY_VIDEOCONTROL_CAPS_S = KSPROPERTY_VIDEOCONTROL_CAPS_S*;
// Two ULONGs after the 24-byte request fill the record exactly to 32, so it has no tail padding.
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S) == 32);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_CAPS_S, StreamIndex) == 24);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_CAPS_S, VideoControlCaps) == 28);

// The request and its answers share one record: the stream, range and dimensions select what is
// asked about, and the two rates carry the result. Both rates are intervals, so the smaller number
// is the faster rate.
struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG RangeIndex;
    SIZE Dimensions;
    LONGLONG CurrentActualFrameRate;       // 100 ns units per frame
    LONGLONG CurrentMaxAvailableFrameRate; // 100 ns units per frame
};
using PKSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S = KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*;
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S) == 56);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, StreamIndex) == 24);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, RangeIndex) == 28);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, Dimensions) == 32);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentActualFrameRate) == 40);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentMaxAvailableFrameRate) == 48);

// The reply is a KSMULTIPLE_ITEM followed by LONGLONG frame intervals.
struct KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S {
    // The record holds only the question, as the number of intervals varies. The reply needs 8
    // bytes for its header and 8 for each interval, so three intervals take 32 bytes.
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG RangeIndex;
    SIZE Dimensions;
};
using PKSPROPERTY_VIDEOCONTROL_FRAME_RATES_S = KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S*;
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S) == 40);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, StreamIndex) == 24);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, RangeIndex) == 28);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, Dimensions) == 32);

struct KSPROPERTY_VIDEOCONTROL_MODE_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    // Signed, although it carries the same bits as the ULONG VideoControlCaps. Combining it with a
    // flag constant gives an unsigned result, which is converted back when stored.
    LONG Mode; // KS_VideoControlFlag_*
};
using PKSPROPERTY_VIDEOCONTROL_MODE_S = KSPROPERTY_VIDEOCONTROL_MODE_S*;
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S) == 32);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_MODE_S, StreamIndex) == 24);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_MODE_S, Mode) == 28);

// ---------------------------------------------------------------------------
// Dropped-frame statistics (a stream property)

inline constexpr GUID PROPSETID_VIDCAP_DROPPEDFRAMES = zelcam::ks::GuidFromText("C6E13344-30AC-11D0-A18C-00A0C9118956");

enum KSPROPERTY_VIDCAP_DROPPEDFRAMES : ULONG {
    KSPROPERTY_DROPPEDFRAMES_CURRENT = 0,
};

// PictureNumber and DropCount are 64 bits wide and start at 24, already a multiple of 8.
// AverageFrameSize ends the members at 44 and alignment rounds the record to 48, leaving four
// padding bytes at the end.
struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
    KSPROPERTY Property;
    LONGLONG PictureNumber;
    LONGLONG DropCount;
    ULONG AverageFrameSize;
};
using PKSPROPERTY_DROPPEDFRAMES_CURRENT_S = KSPROPERTY_DROPPEDFRAMES_CURRENT_S*;
static_assert(sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) == 48);
static_assert(offsetof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S, PictureNumber) == 24);
static_assert(offsetof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S, DropCount) == 32);
static_assert(offsetof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S, AverageFrameSize) == 40);
