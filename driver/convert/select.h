#pragma once
// The table of frame converters and the choice of one for the running format.

#include "driver/camera_context.h"
#include "driver/convert/frame_converter.h"

inline constexpr int kConverterCount = 23;
extern const FrameConverter ConverterTable[kConverterCount];

// Index into ConverterTable for the context's model and format.
USHORT SelectConverter(CameraContext* context);
