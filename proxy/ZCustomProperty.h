#pragma once
// The client side of the driver's own property set: one synchronous request
// per call, built on the caller's stack, on the Kernel Streaming handle of
// the camera's capture filter. The property pages and the viewer use it,
// and the model names shown for a camera.
//
// Reading a register (id 3) or an option (id 7) takes two requests: the
// driver answers for the register or option named by the last preset, so
// the read first presets it (id 4 or 8) with the caller's words. Two
// programs reading from one camera at the same moment can interleave their
// presets; the driver offers no way to prevent that.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "driver/custom_property_set.h"
#include "platform/com/com.h"

// Sends a SET of id with the first three words of values (missing ones 0)
// and returns the request's result. E_INVALIDARG, and nothing sent, for no
// words at all.
HRESULT SetCustomProperty(HANDLE handle, uint8_t id, std::span<const LONG> values);
HRESULT SetCustomProperty(HANDLE handle, uint8_t id, std::initializer_list<LONG> values);

// Reads id into values (as many of the three reply words as values holds).
// For ids 3 and 7, values carry the words of the preset. When the preset is
// refused nothing is read and values stay as they were; when the read is
// refused values receive what the request buffer holds: the preset's words
// for ids 3 and 7, zeros for the others. Returns the failing request's
// result, else the read's.
HRESULT GetCustomProperty(HANDLE handle, uint8_t id, std::span<LONG> values);

// Blocks the calling thread for the given time (a negative one counts as
// 0), without handling window messages.
void DelayMs(int32_t milliseconds);

// Replaces the wait behind DelayMs, so that tests need not wait; an empty
// function restores the real one. Returns the one it replaces.
using DelayHandler = std::function<void(int32_t milliseconds)>;
DelayHandler SetDelayHandler(DelayHandler handler);

// The name of each camera model, by model number 0 to 28; a model outside
// that range has no name.
inline constexpr int kSensorNameCount = 29;
extern const std::array<const char*, kSensorNameCount> SensorNames;
