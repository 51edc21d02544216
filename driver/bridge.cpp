/*
 * Sends vendor control requests to the camera's USB bridge and builds the reset and bus-address
 * sequences from them. Register writes end in BridgeWrite and reads in BridgeRead, and both take
 * the context's BusGuard. The lock is recursive, so a sequence can hold it from its first step to
 * its last and still call them, and no other holder's transfer falls in between. A sequence ends
 * at the first request that fails and returns its status.
 */
#include "driver/bridge.h"

#include "driver/sensor_bus.h"

#include "platform/kernel/delay.h"
#include "platform/kernel/log.h"
#include "platform/usbcamd/usbcamd.h"

NTSTATUS BridgeWrite(CameraContext* context, UCHAR request, USHORT value, USHORT index)
{
    std::lock_guard bus(context->BusGuard);
    const NTSTATUS status
        = USBCAMD_ControlVendorCommand(context, request, value, index, nullptr, nullptr, FALSE, nullptr, nullptr);
    ZELCAM_LOG(Bridge, Debug, "request %u value 0x%04X index 0x%04X: %s", request, value, index, NtStatusName(status));
    return status;
}

NTSTATUS BridgeRead(CameraContext* context, UCHAR request, USHORT index, ULONG length, USHORT& value)
{
    UCHAR buffer[2] = { 0, 0 };
    // Keeps the transfer inside the two-byte buffer whatever length the caller asks for.
    if (length > sizeof(buffer))
        length = sizeof(buffer);
    ULONG transferred = length;
    NTSTATUS status;
    {
        std::lock_guard bus(context->BusGuard);
        status = USBCAMD_ControlVendorCommand(context, request, 0, index, buffer, &transferred, TRUE, nullptr, nullptr);
    }
    // Bytes 0x34, 0x12 give 0x1234; a one-byte read of 0x34 gives 0x0034, and a failed read gives
    // 0 whatever the buffer holds.
    value = NT_SUCCESS(status) ? static_cast<USHORT>(buffer[0] | (length > 1 ? buffer[1] << 8 : 0)) : 0;
    ZELCAM_LOG(Bridge, Log, "request %u index 0x%04X, %u bytes: 0x%04X, %s", request, index,
        static_cast<unsigned>(length), value, NtStatusName(status));
    return status;
}

NTSTATUS WriteBridgeRegister(CameraContext* context, USHORT reg, USHORT value)
{
    return BridgeWrite(context, BRIDGE_WRITE_REGISTER, value, reg);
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
    // Both bytes are read, so a nonzero high byte is a mismatch too: the address written never
    // exceeds 0xFF.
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
    // The value read back is not compared here; the result tells only whether the transfers
    // succeeded.
    USHORT readBack = 0;
    return BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeBusAddress, 1, readBack);
}
