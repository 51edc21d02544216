#pragma once
// The per-model blocks of ApplyControl. A block checks one control against
// the model's limit (a refused value changes nothing), stores it, derives
// the converter weights and programs the hardware; bus sequences go on
// after a failing request and report the first failure.

#include "driver/properties.h"

// Models 0, 7 and 17: the analog-camera boards (port latch and the
// auxiliary chip at bus address 24).
NTSTATUS ApplyAnalogBoardControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags);
// Model 1: the analog video decoder.
NTSTATUS ApplyDecoderControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags);
// Model 2: OV7620.
NTSTATUS ApplyOv7620Control(ControlIndex control, CameraContext* context, LONG value, ULONG flags);
// Models 19, 20, 22 and 23: values only kept; the converters use some.
NTSTATUS ApplyStoredControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags);

// Blocks of the sensor groups.
NTSTATUS ApplyOmniVisionControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags); // 3-6, 8-12
NTSTATUS ApplyMt9d111Control(ControlIndex control, CameraContext* context, LONG value, ULONG flags);    // 14
NTSTATUS ApplyWideRegisterControl(
    ControlIndex control, CameraContext* context, LONG value, ULONG flags); // 13, 15, 21, 24, 27
// REQADD_JPEGQUALITY on model 14: the 8-bit MCU variable (driver 9,
// offset 12) := quality OR 0x80; its status is the option's result.
NTSTATUS ApplyMt9d111JpegQuality(CameraContext* context, USHORT quality);

// The gain expansion of the OmniVision sensors with a 10-bit gain (models 6,
// 9, 10 and 21): the value grows by a step at each of 31, 47, 63, 79 and 95.
int32_t ExpandGain(LONG value);
// The gain expansion of model 27 (OV2710), from min(value, 82).
int32_t ExpandGainOv2710(LONG value);

// The port-latch write of the analog boards: BridgeRequest 6 with PortLatch
// as value and PortLatch2 as index.
NTSTATUS WritePortLatch(CameraContext* context);
