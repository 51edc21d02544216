#pragma once
// The one way to a register of a device on the camera's two-wire bus: the
// sensor or decoder at SlaveAddress, or another chip for the length of one
// transfer. Reads, writes, the read-modify-write of a register and waits
// between them all go through here.

#include "driver/bridge.h"

// How a register is reached: its address width and its data width.
enum class Access : UCHAR { A8D8, A8D16, A16D8, A16D16 };

// The bridge requests of an access, the length of its reads and the widest
// value its register holds.
struct AccessCodes {
    UCHAR write;
    UCHAR read;
    ULONG readLength;
    USHORT dataMax;
};

constexpr AccessCodes CodesOf(Access access)
{
    switch (access) {
    case Access::A8D8:
        return { BRIDGE_WRITE_A8_D8, BRIDGE_READ_A8_D8, 1, 0xFF };
    case Access::A8D16:
        return { BRIDGE_WRITE_A8_D16, BRIDGE_READ_A8_D16, 2, 0xFFFF };
    case Access::A16D8:
        return { BRIDGE_WRITE_A16_D8, BRIDGE_READ_A16_D8, 1, 0xFF };
    case Access::A16D16:
        return { BRIDGE_WRITE_A16_D16, BRIDGE_READ_A16_D16, 2, 0xFFFF };
    }
    return { BRIDGE_WRITE_A8_D8, BRIDGE_READ_A8_D8, 1, 0xFF };
}

// Writes a register of the device the bridge addresses. A value wider than
// an 8-bit register is clamped to it, never cut to its low byte: 0x100
// would otherwise become 0.
NTSTATUS WriteSensor(CameraContext* context, Access access, USHORT reg, USHORT value);

// Reads a register (readLength bytes, 0 for the register's own width),
// first byte low. A failed read reads 0.
NTSTATUS ReadSensor(CameraContext* context, Access access, USHORT reg, USHORT& value, ULONG readLength = 0);

// Reads readLength bytes at reg (0: the register's width) and hands the
// register's own value (the first byte, or the first word of a 16-bit
// register) to change; writes back what change returns. When the read
// failed nothing is written back: the device never held the value that
// would be written. Failures are kept in result.
template <typename Change>
void ReadModify(
    FirstFailure& result, CameraContext* context, Access access, USHORT reg, ULONG readLength, Change change)
{
    USHORT read = 0;
    if (!NT_SUCCESS(result(ReadSensor(context, access, reg, read, readLength))))
        return;
    result(WriteSensor(context, access, reg, change(static_cast<USHORT>(read & CodesOf(access).dataMax))));
}

// Runs transfer() between reading reg and writing what was read back, for
// a register such as a page select that a sequence leaves as it found it.
// When the read failed nothing is written back: the register keeps what
// the transfer left in it rather than a guess. Failures are kept in result.
template <typename Transfer>
void KeepingRegister(FirstFailure& result, CameraContext* context, Access access, USHORT reg, Transfer transfer)
{
    USHORT kept = 0;
    const bool haveKept = NT_SUCCESS(result(ReadSensor(context, access, reg, kept)));
    transfer();
    if (haveKept)
        result(WriteSensor(context, access, reg, kept));
}

// Sets or clears the bits of mask in reg, by ReadModify.
inline void UpdateBits(
    FirstFailure& result, CameraContext* context, Access access, USHORT reg, USHORT mask, USHORT bits)
{
    ReadModify(result, context, access, reg, 0,
        [&](USHORT value) { return static_cast<USHORT>((value & ~mask) | (bits & mask)); });
}

// How AtBusAddress points the bridge back at the sensor: by writing its
// address, or by SelectSlaveAddress, which also reads it back.
enum class BackToSensor { Write, WriteAndReadBack };

// Runs transfer() with the bridge pointed at another bus address: bridge
// register 0 := address, the transfer, bridge register 0 := SlaveAddress
// again (also when the transfer failed). No transfer runs when the bridge
// could not be moved, as it would reach the sensor instead. The status is
// the first failure.
template <typename Transfer>
NTSTATUS AtBusAddress(
    CameraContext* context, USHORT address, Transfer transfer, BackToSensor back = BackToSensor::Write)
{
    std::lock_guard bus(context->BusGuard);
    NTSTATUS status = WriteBridgeRegister(context, kBridgeBusAddress, static_cast<USHORT>(address & 0xFF));
    if (NT_SUCCESS(status))
        status = transfer();
    const NTSTATUS restored = back == BackToSensor::WriteAndReadBack
        ? SelectSlaveAddress(context, context->SlaveAddress)
        : WriteBridgeRegister(context, kBridgeBusAddress, static_cast<USHORT>(context->SlaveAddress.load() & 0xFF));
    return NT_SUCCESS(status) ? restored : status;
}

// A RegisterTarget word: bits 0 to 7 the bus address, bits 8 to 15 the
// access class.
Access AccessForTarget(USHORT target);

// The requests of a RegisterTarget word's access class.
struct RegisterAccess {
    UCHAR writeRequest;
    UCHAR readRequest;
    ULONG readLength;
};
RegisterAccess RegisterAccessFor(USHORT target);

// One transfer to the device a RegisterTarget word names, by AtBusAddress.
NTSTATUS WriteRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT value);
NTSTATUS ReadRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT& value);

// Waits ms milliseconds at passive level.
void WaitMilliseconds(ULONG ms);
