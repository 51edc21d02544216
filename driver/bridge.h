#pragma once
// Requests to the camera's USB bridge: its own registers and ports. The
// registers of the devices on its two-wire bus are reached through
// driver/sensor_bus.h.

#include "driver/camera_context.h"
#include "platform/kernel/ntstatus.h"

enum BridgeRequest : UCHAR {
    BRIDGE_WRITE_A8_D8 = 2, // Value data, Index register
    BRIDGE_READ_A8_D8 = 3,  // 1 byte (2 for the decoder status poll)
    BRIDGE_WRITE_A8_D16 = 34,
    BRIDGE_READ_A8_D16 = 35, // 2 bytes
    BRIDGE_WRITE_A16_D8 = 50,
    BRIDGE_READ_A16_D8 = 51, // 1 byte
    BRIDGE_WRITE_A16_D16 = 66,
    BRIDGE_READ_A16_D16 = 67, // 2 bytes
    BRIDGE_WRITE_REGISTER = 10,
    BRIDGE_READ_REGISTER = 11,
    BRIDGE_READ_FRONT_END_ID = 129, // 2 bytes, Index 0
    BRIDGE_READ_INPUT_PORT = 9,     // 1 byte, Index 9
    BRIDGE_WRITE_PORT_CONTROL = 22, // Index 22
    BRIDGE_WRITE_OUTPUT_PORT = 6,   // Index 6
};

// Bridge registers.
inline constexpr USHORT kBridgeBusAddress = 0;
inline constexpr USHORT kBridgeIdle = 2;
inline constexpr USHORT kBridgeControl = 15;
// Values of the control word.
inline constexpr USHORT kControlConfigured = 21;
inline constexpr USHORT kControlStreaming = 31;

// One request with no data stage: the value travels in Value.
NTSTATUS BridgeWrite(CameraContext* context, UCHAR request, USHORT value, USHORT index);
// One read of length bytes (1 or 2) into value, first byte low. The value is
// cleared first, so a failed read reads 0.
NTSTATUS BridgeRead(CameraContext* context, UCHAR request, USHORT index, ULONG length, USHORT& value);

NTSTATUS WriteBridgeRegister(CameraContext* context, USHORT reg, USHORT value);

NTSTATUS ResetBridge(CameraContext* context);
NTSTATUS SelectSlaveAddress(CameraContext* context, USHORT address);

// Keeps the first failure of a sequence of requests that goes on after a
// failing one.
class FirstFailure {
public:
    NTSTATUS operator()(NTSTATUS status)
    {
        if (NT_SUCCESS(first_) && !NT_SUCCESS(status))
            first_ = status;
        return status;
    }
    NTSTATUS status() const { return first_; }

private:
    NTSTATUS first_ = STATUS_SUCCESS;
};
