/*
 * Carries single register transfers to the devices on the camera's two-wire bus. WriteSensor and
 * ReadSensor look up the bridge requests of an access and send the transfer to whatever address
 * the bridge points at. The target variants take the access from the high byte of the target word
 * and run the same two functions inside AtBusAddress, which moves the bridge and then puts the
 * sensor's address back.
 */
#include "driver/sensor_bus.h"

#include <algorithm>

#include "platform/kernel/delay.h"
#include "platform/kernel/log.h"

namespace {

const char* NameOf(Access access)
{
    switch (access) {
    case Access::A8D8:
        return "A8D8";
    case Access::A8D16:
        return "A8D16";
    case Access::A16D8:
        return "A16D8";
    case Access::A16D16:
        return "A16D16";
    }
    return "?";
}

} // namespace

NTSTATUS WriteSensor(CameraContext* context, Access access, USHORT reg, USHORT value)
{
    const AccessCodes codes = CodesOf(access);
    const USHORT data = std::min(value, codes.dataMax);
    const NTSTATUS status = BridgeWrite(context, codes.write, data, reg);
    ZELCAM_LOG(Sensor, Debug, "0x%02X %s register 0x%04X := 0x%04X: %s", context->SlaveAddress.load(), NameOf(access),
        reg, data, NtStatusName(status));
    return status;
}

NTSTATUS ReadSensor(CameraContext* context, Access access, USHORT reg, USHORT& value, ULONG readLength)
{
    const AccessCodes codes = CodesOf(access);
    const NTSTATUS status
        = BridgeRead(context, codes.read, reg, readLength != 0 ? readLength : codes.readLength, value);
    ZELCAM_LOG(Sensor, Log, "0x%02X %s register 0x%04X reads 0x%04X: %s", context->SlaveAddress.load(), NameOf(access),
        reg, value, NtStatusName(status));
    return status;
}

Access AccessForTarget(USHORT target)
{
    switch (target >> 8) {
    case 0x02:
    case 0x12:
        return Access::A8D16;
    case 0x20:
    case 0x21:
        return Access::A16D8;
    case 0x22:
        return Access::A16D16;
    default:
        return Access::A8D8;
    }
}

RegisterAccess RegisterAccessFor(USHORT target)
{
    const AccessCodes codes = CodesOf(AccessForTarget(target));
    return { codes.write, codes.read, codes.readLength };
}

NTSTATUS WriteRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT value)
{
    const Access access = AccessForTarget(target);
    return AtBusAddress(context, target, [&] { return WriteSensor(context, access, reg, value); });
}

NTSTATUS ReadRegisterTarget(CameraContext* context, USHORT target, USHORT reg, USHORT& value)
{
    const Access access = AccessForTarget(target);
    // Cleared here because AtBusAddress skips the transfer when the bridge cannot be moved;
    // ReadSensor then never runs and the caller would keep an old value.
    value = 0;
    return AtBusAddress(context, target, [&] { return ReadSensor(context, access, reg, value); });
}

void WaitMilliseconds(ULONG ms)
{
    LARGE_INTEGER interval;
    // A negative interval is relative to now, in units of 100 ns: 5 ms gives -50000. Widening ms
    // first keeps the product out of 32-bit arithmetic, where long waits would wrap.
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
