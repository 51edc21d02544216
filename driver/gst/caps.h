#pragma once
// The driver's video data ranges as GStreamer caps, and back: which range a
// fixed caps structure asks for, the frame rates a range really runs at and
// the frame interval a rate names.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::gst {

enum class Packing { Bgr, Bgrx, Uyvy, Jpeg };

// How a range's frames are laid out; nothing for a subtype we cannot present.
std::optional<Packing> packingOf(const KS_DATARANGE_VIDEO& range);

// The GStreamer video format of a raw packing ("BGR", "BGRx", "UYVY");
// nullptr for JPEG.
const char* videoFormatName(Packing packing);

// The frame intervals the driver runs the range at, fastest first: the
// distinct steps of the range's rate group that a request within the
// range's bounds can reach, as the driver reports the group and picks a
// step from it. The range's own interval when the driver does not say.
std::vector<int64_t> rateStepsOf(usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range);

// One caps structure for the range at those intervals: size, packing (UYVY
// with the full-range BT.601 colorimetry the converters produce) and the
// frame rates as a list, or one rate. nullptr for an unknown subtype.
GstStructure* structureForRange(const KS_DATARANGE_VIDEO& range, const std::vector<int64_t>& intervals);

// Every range of the camera's capture stream, in the driver's order, so the
// first structure is the driver's default format.
GstCaps* capsForCamera(usbcamd::Camera& camera);

// The range a (fixed or partly fixed) structure belongs to: same packing and
// size; nullptr when the camera offers none.
const KS_DATARANGE_VIDEO* rangeForStructure(const usbcamd::Camera& camera, const GstStructure* structure);

// A frame interval in 100 ns units as a frame rate: the simplest fraction
// that names it (333,333 is 30/1, 666,666 is 15/1). And back: the interval
// of a rate, cut to whole 100 ns units as the driver's tables are.
void intervalToFraction(int64_t interval, int* numerator, int* denominator);
int64_t fractionToInterval(int numerator, int denominator);

// Of intervals, the one whose frame rate lies nearest numerator/denominator
// (the slower of two as near); 0 for none.
int64_t nearestInterval(const std::vector<int64_t>& intervals, int numerator, int denominator);

// Bytes from one row to the next in a bottom-up DIB (and in GStreamer's
// packed RGB layout): rounded up to 4.
uint32_t dibStride(uint32_t width, uint32_t bitCount);

// The length of the JPEG at the start of a compressed frame, through its
// end-of-image marker: the camera's frame buffer holds padding after it.
// size itself when the data holds no whole JPEG.
size_t jpegLength(const uint8_t* data, size_t size);

} // namespace zelcam::gst
