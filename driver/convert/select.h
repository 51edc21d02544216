#pragma once
// The table of frame converters and the choice of one for the running format.

#include "driver/camera_context.h"
#include "driver/convert/frame_converter.h"

inline constexpr int kConverterCount = 23;
extern const FrameConverter ConverterTable[kConverterCount];

// Index into ConverterTable for the context's model and format.
USHORT SelectConverter(CameraContext* context);

// Whether the converter at index writes its rows top row first when the
// context asks for it (TopDownRows); the others always write bottom-up.
// Every index a format's controls can switch between (colour, gamma,
// interpolation) gives the same answer, so it holds for a whole stream.
bool ConverterWritesTopDown(USHORT index);
