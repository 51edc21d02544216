/*
 * Packs up to three words into a request structure and passes it synchronously to the driver; both
 * directions share fillWords and send. The wait function lives beside them as one process-wide
 * handler, and its mutex lets threads replace and use it at the same time.
 */
#include "proxy/ZCustomProperty.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dshow/kshandle.h"
#include "platform/ks/ks.h"

const std::array<const char*, kSensorNameCount> SensorNames = {
    "Unknown", "AV4 Quad", "OV7620", "OV9630", "OV2610", "OV3610", "OV3620", "Analog", "OV9121", "OV5610",
    "OV5620", "OV2620", "OV2630", "MT9T001", "MT9D111", "MT9P031", "MT9V001", "Analog", "PO3130R0", "MT9J001",
    "MT9V125", "OV8810", "OV5642", "OV5653", "MT9M033", "OV5620M", "TVP5146", "OV2710", "Error!",
};

namespace {

// Missing words become 0 and words past the third are ignored: { 0x4A, 0x0E } gives 0x4A, 0x0E, 0.
void fillWords(CustomPropertyRequest& request, std::span<const LONG> values)
{
    request.Value0 = values.size() > 0 ? values[0] : 0;
    request.Value1 = values.size() > 1 ? values[1] : 0;
    request.Value2 = values.size() > 2 ? values[2] : 0;
}

// The same buffer goes as property and as value, as the driver expects.
HRESULT send(HANDLE handle, CustomPropertyRequest& request)
{
    ULONG bytes = 0;
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
        sizeof(request), &bytes);
}

std::mutex gDelayMutex;
DelayHandler gDelay;

} // namespace

HRESULT SetCustomProperty(HANDLE handle, uint8_t id, std::span<const LONG> values)
{
    if (values.empty())
        return E_INVALIDARG;
    CustomPropertyRequest request {};
    request.Set = CustomPropertySet;
    request.Id = id;
    request.Flags = KSPROPERTY_TYPE_SET;
    fillWords(request, values);
    return send(handle, request);
}

HRESULT SetCustomProperty(HANDLE handle, uint8_t id, std::initializer_list<LONG> values)
{
    // The span only borrows the list's array, which lives until the caller's full expression ends;
    // the request is synchronous, so that is long enough.
    return SetCustomProperty(handle, id, std::span<const LONG>(values.begin(), values.size()));
}

HRESULT GetCustomProperty(HANDLE handle, uint8_t id, std::span<LONG> values)
{
    if (values.empty())
        return E_INVALIDARG;
    // Zeroed, so a refused read hands back nothing undefined.
    CustomPropertyRequest request {};
    request.Set = CustomPropertySet;
    if (id == REQ_I2C_REG || id == REQ_ADD) {
        // The preset's id is one above the read's, so 3 becomes 4 and 7 becomes 8. The read then
        // reuses the same buffer with only Id and Flags changed.
        request.Id = id + 1u;
        request.Flags = KSPROPERTY_TYPE_SET;
        fillWords(request, values);
        // A refused preset would make the read answer for the register or
        // option of an earlier one.
        const HRESULT preset = send(handle, request);
        if (FAILED(preset))
            return preset;
    }
    request.Id = id;
    request.Flags = KSPROPERTY_TYPE_GET;
    const HRESULT hr = send(handle, request);
    const LONG reply[] = { request.Value0, request.Value1, request.Value2 };
    for (size_t i = 0; i < values.size() && i < 3; ++i)
        values[i] = reply[i];
    return hr;
}

void DelayMs(int32_t milliseconds)
{
    const int32_t wait = milliseconds < 0 ? 0 : milliseconds;
    DelayHandler handler;
    {
        std::lock_guard lock(gDelayMutex);
        // Copied under the lock but run outside it, so a long wait does not block other threads
        // and a handler may itself call SetDelayHandler without a deadlock.
        handler = gDelay;
    }
    if (handler)
        handler(wait);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

DelayHandler SetDelayHandler(DelayHandler handler)
{
    std::lock_guard lock(gDelayMutex);
    return std::exchange(gDelay, std::move(handler));
}
