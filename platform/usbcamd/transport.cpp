#include "platform/usbcamd/transport.h"

#include <mutex>

namespace zelcam::usbcamd {

namespace {
std::mutex gProvidersMutex;
std::vector<std::shared_ptr<TransportProvider>> gProviders;
} // namespace

void registerTransportProvider(std::shared_ptr<TransportProvider> provider)
{
    std::lock_guard lock(gProvidersMutex);
    for (const auto& known : gProviders) {
        if (known == provider)
            return;
    }
    gProviders.push_back(std::move(provider));
}

std::vector<std::shared_ptr<TransportProvider>> transportProviders()
{
    std::lock_guard lock(gProvidersMutex);
    return gProviders;
}

} // namespace zelcam::usbcamd
