// The small texts the camera system reads from its environment and install
// data, one table entry each: the simulated models of ZELCAM_SIMULATE, the
// device ids "sim:<model>" and "usb:<bus>-<ports>", the ids of
// ZELCAM_USB_IDS and of the id file, and the camera name file. Each parser
// must take any text, and what it accepts must be what it says it accepts.
//
// Input: the parser's number, then the text.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/usbcamd/install_data.h"
#include "platform/usbcamd/libusb_transport.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/chip_table.h"
#include "sim/camera/sim_transport.h"
#include "sim/camera/sim_transport_provider.h"

namespace {

using namespace zelcam;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void simulatedModels(std::string_view text)
{
    const auto models = sim::parseSimulatedModels(text);
    for (size_t i = 0; i < models.size(); ++i) {
        check(sim::isDetectableModel(models[i]));
        check(std::count(models.begin(), models.end(), models[i]) == 1);
        // Each model was written in the list.
        check(text.find(std::to_string(models[i])) != std::string_view::npos);
    }
}

void simDeviceIds(std::string_view text)
{
    if (const auto model = sim::modelFromDeviceId(text)) {
        check(sim::isDetectableModel(*model));
        check(sim::simDeviceId(*model) == text); // one camera, one id
    }
}

void usbDeviceIds(std::string_view text)
{
    if (const auto location = usbcamd::parseUsbDeviceId(text)) {
        check(!location->ports.empty() && location->ports.size() <= 7);
        check("usb:" + usbcamd::formatUsbLocation(location->bus, location->ports) == text);
    }
}

void usbIdList(std::string_view text)
{
    std::ostringstream errors;
    const auto ids = usbcamd::parseUsbIdList(text, "ZELCAM_USB_IDS", errors);
    // Every id is a comma-separated entry of nine characters.
    check(ids.size() <= text.size() / 9 + 1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& id : ids) {
        char written[10];
        std::snprintf(written, sizeof(written), "%04x:%04x", id.vendor, id.product);
        check(lower.find(written) != std::string::npos);
    }
}

void usbIdFile(std::string_view text)
{
    std::ostringstream errors;
    const auto ids = usbcamd::parseUsbIdFile(text, "usb-ids.txt", errors);
    check(ids.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // Every line it skipped was reported, once, on a line of its own.
    const std::string report = errors.str();
    check(report.empty() || report.back() == '\n');
}

void cameraName(std::string_view text)
{
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/zelcam-fuzz-data-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        ::setenv("ZELCAM_DATA_DIR", pattern, 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return std::filesystem::path(pattern);
    }();
    {
        std::ofstream out(dir / "camera-name.txt", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::string name = usbcamd::cameraFriendlyName();
    check(!name.empty());
    // Trimmed of the blanks the file format names.
    for (char c : { name.front(), name.back() })
        check(c != ' ' && c != '\t' && c != '\r');
    check(name.find('\n') == std::string::npos);
}

using Parser = void (*)(std::string_view);
constexpr Parser kParsers[] = { simulatedModels, simDeviceIds, usbDeviceIds, usbIdList, usbIdFile, cameraName };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Parser parser = kParsers[data[0] % std::size(kParsers)];
    parser(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
