#pragma once
// Which camera model answers on the bridge's bus.

#include "driver/camera_context.h"

// Finds the model and sets up everything that follows from it: the model
// number and bus address, the rate steps and the format lists of both
// stream descriptions, and the model's start values.
void DetectSensor(CameraContext* context);

// The Windows version class: 1 Windows XP family, 2 Vista to 8.1,
// 3 Windows 10, 0 anything else.
int GetOsClass();
