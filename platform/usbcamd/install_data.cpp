#include "platform/usbcamd/install_data.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zelcam::usbcamd {

namespace {

constexpr const char* kInstalledDataDir = "/usr/share/zelcam";
// Used only when the install data cannot be read at all.
constexpr const char* kFallbackName = "ZelCam USB Camera";

} // namespace

std::string installDataFile(std::string_view name)
{
    if (const char* dir = std::getenv("ZELCAM_DATA_DIR"); dir != nullptr && *dir != '\0')
        return (std::filesystem::path(dir) / name).string();
#ifdef ZELCAM_SOURCE_DATA_DIR
    // A build run from its tree finds its data without being installed.
    const auto inTree = std::filesystem::path(ZELCAM_SOURCE_DATA_DIR) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(inTree, error))
        return inTree.string();
#endif
    return (std::filesystem::path(kInstalledDataDir) / name).string();
}

std::string cameraFriendlyName()
{
    std::ifstream in(installDataFile("camera-name.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        return line.substr(first, last - first + 1);
    }
    return kFallbackName;
}

} // namespace zelcam::usbcamd
