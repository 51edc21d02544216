#pragma once
// The register sequence that brings each model's sensor or decoder out of
// reset after detection.

#include "driver/camera_context.h"

// Runs the sequence of SensorModel. The sequence goes on after a failing
// request and reports the first failure; success for a model without one.
NTSTATUS InitSensorRegisters(CameraContext* context);
