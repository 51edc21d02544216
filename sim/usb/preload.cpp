#include "sim/usb/preload.h"

#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelcam::sim::usb {

namespace {

constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";
// Set for the program started again, so a preload that did not take is seen
// instead of starting over and over.
constexpr const char* kStartedVariable = "ZELCAM_UMOCKDEV_STARTED";
// Sanitizer runtimes refuse to run unless they come first.
constexpr const char* kRuntimes[] = { "libasan.so", "libtsan.so" };

// The paths of the loaded objects whose names contain part.
std::vector<std::string> loadedObjects(const char* part)
{
    struct Search {
        const char* part;
        std::vector<std::string> found;
    } search { part, {} };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->part) != nullptr)
                s->found.emplace_back(info->dlpi_name);
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

bool runUnderUmockdev(char** argv, std::string& why)
{
    if (!loadedObjects("libumockdev-preload").empty())
        return true;
    if (std::getenv(kStartedVariable) != nullptr) {
        why = std::string(kPreloadLibrary) + " could not be preloaded: umockdev (the Debian package umockdev) is not installed";
        return false;
    }

    std::string list;
    for (const char* runtime : kRuntimes) {
        for (const auto& path : loadedObjects(runtime))
            list += path + ":";
    }
    list += kPreloadLibrary;
    if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0')
        list += std::string(":") + old;
    ::setenv("LD_PRELOAD", list.c_str(), 1);
    ::setenv(kStartedVariable, "1", 1);
    ::execv("/proc/self/exe", argv);
    why = std::string("cannot start again under umockdev: ") + std::strerror(errno);
    return false;
}

} // namespace zelcam::sim::usb
