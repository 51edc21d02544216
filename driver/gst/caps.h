#pragma once
// The driver's video data ranges as GStreamer caps, and back: which range a
// fixed caps structure asks for and the frame interval it names.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>

#include <cstdint>
#include <optional>

#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::gst {

enum class Packing { Bgr, Bgrx, Uyvy, Jpeg };

// How a range's frames are laid out; nothing for a subtype we cannot present.
std::optional<Packing> packingOf(const KS_DATARANGE_VIDEO& range);

// One caps structure for the range: size, packing and the frame rates
// between its slowest and fastest interval. nullptr for an unknown subtype.
GstStructure* structureForRange(const KS_DATARANGE_VIDEO& range);

// Every range of the camera's capture stream, in the driver's order, so the
// first structure is the driver's default format.
GstCaps* capsForCamera(const usbcamd::Camera& camera);

// The range a (fixed or partly fixed) structure belongs to: same packing and
// size; nullptr when the camera offers none.
const KS_DATARANGE_VIDEO* rangeForStructure(const usbcamd::Camera& camera, const GstStructure* structure);

// A frame interval in 100 ns units as a frame rate, and back.
void intervalToFraction(int64_t interval, int* numerator, int* denominator);
int64_t fractionToInterval(int numerator, int denominator);

// Bytes from one row to the next in a bottom-up DIB (and in GStreamer's
// packed RGB layout): rounded up to 4.
uint32_t dibStride(uint32_t width, uint32_t bitCount);

} // namespace zelcam::gst
