#include "driver/bridge.h"

#include "platform/kernel/delay.h"
#include "platform/usbcamd/usbcamd.h"

NTSTATUS BridgeWrite(CameraContext* context, UCHAR request, USHORT value, USHORT index)
{
    std::lock_guard bus(context->BusGuard);
    return USBCAMD_ControlVendorCommand(context, request, value, index, nullptr, nullptr, FALSE, nullptr, nullptr);
}

NTSTATUS BridgeRead(CameraContext* context, UCHAR request, USHORT index, ULONG length, USHORT& value)
{
    UCHAR buffer[2] = { 0, 0 };
    if (length > sizeof(buffer))
        length = sizeof(buffer);
    ULONG transferred = length;
    NTSTATUS status;
    {
        std::lock_guard bus(context->BusGuard);
        status = USBCAMD_ControlVendorCommand(context, request, 0, index, buffer, &transferred, TRUE, nullptr,
            nullptr);
    }
    value = NT_SUCCESS(status) ? static_cast<USHORT>(buffer[0] | (length > 1 ? buffer[1] << 8 : 0)) : 0;
    return status;
}

NTSTATUS WriteBridgeRegister(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_REGISTER, value, reg);
}

namespace {

// A value wider than an 8-bit register is clamped to it, never cut to its
// low byte: 0x100 would otherwise become 0.
USHORT clampToByte(USHORT value)
{
    return value > 0xFF ? USHORT { 0xFF } : value;
}

} // namespace

NTSTATUS WriteSensorA8D8(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_A8_D8, clampToByte(value), reg);
}

NTSTATUS ReadSensorA8D8(CameraContext* context, USHORT reg, USHORT& value)
{
    return BridgeRead(context, BRIDGE_READ_A8_D8, reg, 1, value);
}

NTSTATUS WriteSensorA8D16(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_A8_D16, value, reg);
}

NTSTATUS ReadSensorA8D16(CameraContext* context, USHORT reg, USHORT& value)
{
    return BridgeRead(context, BRIDGE_READ_A8_D16, reg, 2, value);
}

NTSTATUS WriteSensorA16D8(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_A16_D8, clampToByte(value), reg);
}

NTSTATUS ReadSensorA16D8(CameraContext* context, USHORT reg, USHORT& value)
{
    return BridgeRead(context, BRIDGE_READ_A16_D8, reg, 1, value);
}

NTSTATUS WriteSensorA16D16(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_A16_D16, value, reg);
}

NTSTATUS ReadSensorA16D16(CameraContext* context, USHORT reg, USHORT& value)
{
    return BridgeRead(context, BRIDGE_READ_A16_D16, reg, 2, value);
}

void WaitMilliseconds(ULONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

NTSTATUS ResetBridge(CameraContext* context)
{
    std::lock_guard bus(context->BusGuard);
    NTSTATUS status = WriteBridgeRegister(context, kBridgeControl, 1);
    if (!NT_SUCCESS(status))
        return status;
    WaitMilliseconds(100);
    if (!NT_SUCCESS(status = WriteBridgeRegister(context, kBridgeControl, 3)))
        return status;
    if (!NT_SUCCESS(status = WriteBridgeRegister(context, kBridgeControl, 1)))
        return status;
    const USHORT address = static_cast<USHORT>(context->SlaveAddress.load() & 0xFF);
    if (!NT_SUCCESS(status = WriteBridgeRegister(context, kBridgeBusAddress, address)))
        return status;
    USHORT readBack = 0;
    if (!NT_SUCCESS(status = BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeBusAddress, 2, readBack)))
        return status;
    if (readBack != address) {
        // The bridge did not take the address; it stays in reset. Callers
        // go on probing, but the outcome is not a success.
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (!NT_SUCCESS(status = WriteBridgeRegister(context, kBridgeIdle, 1)))
        return status;
    WaitMilliseconds(100);
    return WriteBridgeRegister(context, kBridgeControl, kControlConfigured);
}

NTSTATUS SelectSlaveAddress(CameraContext* context, USHORT address)
{
    std::lock_guard bus(context->BusGuard);
    NTSTATUS status = WriteBridgeRegister(context, kBridgeBusAddress, static_cast<USHORT>(address & 0xFF));
    if (!NT_SUCCESS(status))
        return status;
    USHORT readBack = 0;
    return BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeBusAddress, 1, readBack);
}

RegisterAccess RegisterAccessFor(USHORT target)
{
    switch (target >> 8) {
    case 0x02:
    case 0x12:
        return { BRIDGE_WRITE_A8_D16, BRIDGE_READ_A8_D16, 2 };
    case 0x20:
    case 0x21:
        return { BRIDGE_WRITE_A16_D8, BRIDGE_READ_A16_D8, 1 };
    case 0x22:
        return { BRIDGE_WRITE_A16_D16, BRIDGE_READ_A16_D16, 2 };
    default:
        return { BRIDGE_WRITE_A8_D8, BRIDGE_READ_A8_D8, 1 };
    }
}

namespace {

// Runs one transfer with the bridge pointed at the target's bus address.
template <typename Transfer>
NTSTATUS atTarget(CameraContext* context, USHORT target, Transfer transfer)
{
    std::lock_guard bus(context->BusGuard);
    NTSTATUS status = WriteBridgeRegister(context, kBridgeBusAddress, static_cast<USHORT>(target & 0xFF));
    if (NT_SUCCESS(status))
        status = transfer();
    // Always back to the sensor, and a failed return is a failure too.
    NTSTATUS restored
        = WriteBridgeRegister(context, kBridgeBusAddress, static_cast<USHORT>(context->SlaveAddress.load() & 0xFF));
    return NT_SUCCESS(status) ? restored : status;
}

} // namespace

NTSTATUS WriteRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT value)
{
    const RegisterAccess access = RegisterAccessFor(target);
    // Data wider than the class's field is clamped to the field.
    const USHORT data = access.readLength == 1 ? clampToByte(value) : value;
    return atTarget(context, target, [&] { return BridgeWrite(context, access.writeRequest, data, reg); });
}

NTSTATUS ReadRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT& value)
{
    const RegisterAccess access = RegisterAccessFor(target);
    value = 0;
    return atTarget(context, target,
        [&] { return BridgeRead(context, access.readRequest, reg, access.readLength, value); });
}
