#include "driver/sensor_bus.h"

#include <algorithm>

#include "platform/kernel/delay.h"

NTSTATUS WriteSensor(CameraContext* context, Access access, USHORT reg, USHORT value)
{
    const AccessCodes codes = CodesOf(access);
    return BridgeWrite(context, codes.write, std::min(value, codes.dataMax), reg);
}

NTSTATUS ReadSensor(CameraContext* context, Access access, USHORT reg, USHORT& value, ULONG readLength)
{
    const AccessCodes codes = CodesOf(access);
    return BridgeRead(context, codes.read, reg, readLength != 0 ? readLength : codes.readLength, value);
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
    value = 0;
    return AtBusAddress(context, target, [&] { return ReadSensor(context, access, reg, value); });
}

void WaitMilliseconds(ULONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
