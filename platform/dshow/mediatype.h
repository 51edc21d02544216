#pragma once
// Media types and GStreamer caps, each turned into the other: video (raw
// formats, JPEG, DV) with its video info header, DV streams with their DV
// format block, and raw audio with its wave format. The capabilities of a
// capture pin are the caps structures its device offers, one capability per
// format and size, with the frame rates each allows.

#include "platform/dshow/dshow.h"

#include <gst/gst.h>

#include <string>
#include <vector>

namespace zelcam::dshow {

// How a video subtype is known to GStreamer and to people.
struct SubtypeInfo {
    GUID subtype;
    const char* shortName; // "RGB24"
    const char* gstFormat; // the video/x-raw format; nullptr for JPEG, DV and formats GStreamer lacks
    USHORT bitCount;
    ULONG compression; // BI_RGB, BI_BITFIELDS or the FourCC
};

// nullptr for a subtype outside the table.
const SubtypeInfo* subtypeInfo(const GUID& subtype);
const SubtypeInfo* subtypeForGstFormat(const char* format);

// Names as a media type's description uses them: "Video", "Audio",
// "Interleaved"; "RGB24", "PCM", "dvsd"; "VideoInfo", "WaveFormatEx", "DvInfo".
// Unknown GUIDs are written out in full.
std::string majorTypeName(const GUID& major);
std::string subtypeName(const GUID& subtype);
std::string formatTypeName(const GUID& format);

// Bytes from one row to the next in a DIB: rounded up to 4.
inline ULONG dibStride(LONG width, USHORT bitCount)
{
    return ((static_cast<ULONG>(width) * bitCount + 31u) / 32u) * 4u;
}

// A frame interval (100 ns units) and a frame rate.
REFERENCE_TIME intervalFromFraction(int numerator, int denominator);
void fractionFromInterval(REFERENCE_TIME interval, int* numerator, int* denominator);

// The media type of one fixed caps structure. Fields the structure leaves
// open (a frame rate list or range) take their fastest value. False for
// caps no media type describes.
bool mediaTypeFromStructure(const GstStructure* structure, AM_MEDIA_TYPE& type);
// The caps a media type asks for: GUID_NULL subtypes and a missing format
// block leave the rest open. nullptr for a type GStreamer cannot carry.
GstCaps* capsFromMediaType(const AM_MEDIA_TYPE& type);
// What a media type asks of a frame: its size, bit count and interval, from
// either video format block. False without one.
bool videoHeaderOf(const AM_MEDIA_TYPE& type, BITMAPINFOHEADER& header, REFERENCE_TIME* interval = nullptr);

// "<width>x<height>, <bits> bits, <fps> fps" of a video type (the rate with
// up to two decimals); empty for a type without a video format block.
std::string videoFormatText(const AM_MEDIA_TYPE& type);

// Which of the framework's major types caps belong to (GUID_NULL for none).
GUID majorTypeOfCaps(const GstCaps* caps);

// One format of a capture pin.
struct Capability {
    GstStructure* structure = nullptr; // owned; fixed but for the frame rate
    REFERENCE_TIME defaultInterval = 0;
    REFERENCE_TIME minInterval = 0;
    REFERENCE_TIME maxInterval = 0;
};

class Capabilities {
public:
    Capabilities() = default;
    // Every structure of caps with a fixed size (and for raw video a fixed
    // format, lists being opened out), in the caps' order.
    explicit Capabilities(const GstCaps* caps);
    ~Capabilities();
    Capabilities(const Capabilities&) = delete;
    Capabilities& operator=(const Capabilities&) = delete;
    Capabilities(Capabilities&& other) noexcept;
    Capabilities& operator=(Capabilities&& other) noexcept;

    int count() const { return static_cast<int>(items_.size()); }
    const Capability& at(int index) const { return items_.at(static_cast<size_t>(index)); }
    bool isAudio() const;

    // The media type and stream capabilities of one format.
    bool mediaType(int index, AM_MEDIA_TYPE& type) const;
    void videoCaps(int index, VIDEO_STREAM_CONFIG_CAPS& caps) const;
    void audioCaps(int index, AUDIO_STREAM_CONFIG_CAPS& caps) const;

    // The fixed caps of the format a media type names, at the offered rate
    // nearest to the type's interval; nullptr when no format fits.
    GstCaps* fixedCaps(const AM_MEDIA_TYPE& type) const;

private:
    std::vector<Capability> items_;
};

} // namespace zelcam::dshow
