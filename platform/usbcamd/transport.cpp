#include "platform/usbcamd/transport.h"

#include <mutex>

namespace zelcam::usbcamd {

namespace {
// Made on first use, so that a static initialiser of another file can
// register.
struct Providers {
    std::mutex mutex;
    std::vector<std::shared_ptr<TransportProvider>> list;
};

Providers& providers()
{
    static Providers instance;
    return instance;
}
} // namespace

void registerTransportProvider(std::shared_ptr<TransportProvider> provider)
{
    auto& p = providers();
    std::lock_guard lock(p.mutex);
    for (const auto& known : p.list) {
        if (known == provider)
            return;
    }
    p.list.push_back(std::move(provider));
}

std::vector<std::shared_ptr<TransportProvider>> transportProviders()
{
    auto& p = providers();
    std::lock_guard lock(p.mutex);
    return p.list;
}

} // namespace zelcam::usbcamd
