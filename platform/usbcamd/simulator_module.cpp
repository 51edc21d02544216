/*
 * Finds the simulated cameras' shared library at run time and wraps the provider made by its entry
 * point in a shared pointer. loadSimulatorModule walks the paths from simulatorModuleCandidates in
 * order, and the first one that exists decides the outcome: if it cannot be used, the search ends
 * there. A failure returns null and fills error when the caller passed one.
 */
#include "platform/usbcamd/simulator_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace zelcam::usbcamd {

namespace {

// "/opt/cam/bin/app" gives "/opt/cam/bin" and a bare "app" gives ".". A file directly under the
// root gives an empty string, which still makes a valid path once the caller adds "/".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file this code was loaded from: the program, or the library (the
// GStreamer plugin) that carries the camera class library.
std::string ownFile()
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<const void*>(&simulatorModuleCandidates), &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

} // namespace

std::vector<std::string> simulatorModuleCandidates()
{
    // A variable set to an empty string counts as unset.
    if (const char* named = std::getenv(kSimulatorModuleVariable); named && *named)
        return { named };
    std::vector<std::string> candidates;
    if (const std::string own = ownFile(); !own.empty())
        candidates.push_back(folderOf(own) + "/" + kSimulatorModuleFile);
#ifdef ZELCAM_BUILD_SIM_MODULE
    if (candidates.empty() || candidates.front() != ZELCAM_BUILD_SIM_MODULE)
        candidates.emplace_back(ZELCAM_BUILD_SIM_MODULE);
#endif
    return candidates;
}

std::shared_ptr<TransportProvider> loadSimulatorModule(std::string* error)
{
    std::string looked;
    for (const std::string& path : simulatorModuleCandidates()) {
        looked += looked.empty() ? path : ", " + path;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (error)
                *error = "its module could not be loaded: " + std::string(::dlerror());
            return nullptr;
        }
        const auto entry = reinterpret_cast<SimulatorEntryPoint>(::dlsym(module, kSimulatorEntryPoint));
        TransportProvider* provider = entry ? entry() : nullptr;
        if (!provider) {
            ::dlclose(module);
            if (error)
                *error = path + " is not the simulated cameras' module (no " + kSimulatorEntryPoint + ")";
            return nullptr;
        }
        // The handle stays open here because the provider's code lives in the module; unloading it
        // would leave the pointer calling into unmapped memory.
        return std::shared_ptr<TransportProvider>(provider);
    }
    if (error)
        *error = std::string("their module was not found (looked for ") + looked + "; build the target zelcam-sim, or set "
            + kSimulatorModuleVariable + " to the module's file)";
    return nullptr;
}

} // namespace zelcam::usbcamd
