#pragma once
// Sensor timing for a format, and the pieces shared by its per-model
// branches: the sensor transfers of one branch, and the branches themselves.

#include "driver/camera_context.h"
#include "driver/sensor_bus.h"
#include "platform/kernel/ntstatus.h"

// Programs the sensor's timing and window for a format.
NTSTATUS ConfigureSensorTiming(CameraContext* context, LONG width, LONG height, USHORT bitCount);
// Position 0, 1, 2 ... of RateSteps[RateIndex] within its group; 0xFFFF
// when there is none (RateIndex 0), which programs no clock.
USHORT RateStepInGroup(const CameraContext* context);

// A rate position that no model maps to a clock value.
inline constexpr USHORT kNoRatePosition = 0xFFFF;

// The sensor transfers of one timing branch. Every write goes out even after
// a failing one; status() is the first failure. Values wider than the
// register are clamped to it. A read reports whether it succeeded, so that a
// branch never writes back a value it did not get.
class TimingBus {
public:
    explicit TimingBus(CameraContext* context)
        : context_(context)
    {
    }

    CameraContext* context() const { return context_; }

    void write(Access access, USHORT reg, ULONG value);
    bool read(Access access, USHORT reg, USHORT& value);
    void writeA8D8(USHORT reg, ULONG value) { write(Access::A8D8, reg, value); }
    bool readA8D8(USHORT reg, USHORT& value) { return read(Access::A8D8, reg, value); }
    void writeA8D16(USHORT reg, ULONG value) { write(Access::A8D16, reg, value); }
    bool readA8D16(USHORT reg, USHORT& value) { return read(Access::A8D16, reg, value); }
    void writeA16D8(USHORT reg, ULONG value) { write(Access::A16D8, reg, value); }
    bool readA16D8(USHORT reg, USHORT& value) { return read(Access::A16D8, reg, value); }
    void writeA16D16(USHORT reg, ULONG value) { write(Access::A16D16, reg, value); }
    bool readA16D16(USHORT reg, USHORT& value) { return read(Access::A16D16, reg, value); }
    // A result from a routine outside this class that makes requests.
    void record(NTSTATUS status);

    // The MT9D111's microcontroller variables, width 8 or 16.
    void writeVariable(int width, UCHAR driver, UCHAR offset, ULONG value);
    bool readVariable(int width, UCHAR driver, UCHAR offset, USHORT& value);

    NTSTATUS status() const { return first_; }

private:
    NTSTATUS track(NTSTATUS status);

    CameraContext* context_;
    NTSTATUS first_ = STATUS_SUCCESS;
};

// Branches for the sensors with 8-bit register addresses.
void ConfigureAnalogDecoder(TimingBus& bus, LONG width, LONG height);
void ConfigureOv7620(TimingBus& bus, LONG width, LONG height);
void ConfigureOv2610(TimingBus& bus, LONG width, LONG height);
void ConfigureOv9630(TimingBus& bus, LONG width, LONG height);
void ConfigureOv3610(TimingBus& bus, LONG width, LONG height, int rowShift);
void ConfigureOv5610(TimingBus& bus, LONG width, LONG height);
void ConfigureOv5620(TimingBus& bus, LONG width, LONG height);

// Branches for the sensors with 16-bit data or 16-bit register addresses.
void ConfigureMt9t001(TimingBus& bus, LONG width, LONG height);
void ConfigureMt9d111(TimingBus& bus, LONG width, LONG height);
void ConfigureMt9p031(TimingBus& bus, LONG width, LONG height);
void ConfigureMt9v125(TimingBus& bus);
void ConfigureOv8810(TimingBus& bus, LONG width, LONG height);
void ConfigureOv5642(TimingBus& bus, LONG width, LONG height);
void ConfigureMt9m033(TimingBus& bus, LONG width, LONG height);
void ConfigureOv2710(TimingBus& bus, LONG width, LONG height);
