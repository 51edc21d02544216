/*
 * Parses port names into numbers and maps a number to a device path, through the registry first
 * and by the UART numbering otherwise. setDevicePath writes the value that devicePathOf reads.
 */
#include "platform/serial/portmap.h"

#include <charconv>

#include "platform/kernel/registry.h"

namespace zelcam::serial {

namespace {

std::string valueName(unsigned portNumber) { return "COM" + std::to_string(portNumber); }

} // namespace

std::optional<unsigned> portNumberOf(std::string_view name)
{
    if (name.starts_with("\\\\.\\"))
        name.remove_prefix(4);
    // Setting bit 0x20 folds ASCII letters to lower case. Four characters at least leave one after
    // "COM" for the digit check below.
    if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
        return std::nullopt;
    name.remove_prefix(3);
    if (name.front() < '1' || name.front() > '9')
        return std::nullopt; // no sign, no leading zero
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The number must use up the whole rest: "COM12x" stops at the x and is refused, as is
    // "COM256".
    if (error != std::errc() || end != name.data() + name.size() || number > 255)
        return std::nullopt;
    return number;
}

std::string devicePathOf(unsigned portNumber)
{
    registry::Value value;
    const NTSTATUS status = registry::queryValue(registry::HiveId::LocalMachine, kPortsKey, valueName(portNumber), value);
    if (NT_SUCCESS(status) && value.type == registry::kRegSz) {
        std::string path(value.data.begin(), value.data.end());
        // A stored string may end in null characters, which must not become part of the path.
        while (!path.empty() && path.back() == '\0')
            path.pop_back();
        if (!path.empty())
            return path;
    }
    // Needs a number of at least 1, as portNumberOf gives: COM1 becomes /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool setDevicePath(unsigned portNumber, const std::string& path)
{
    if (!NT_SUCCESS(registry::createKey(registry::HiveId::LocalMachine, kPortsKey, true)))
        return false;
    return NT_SUCCESS(registry::setValue(registry::HiveId::LocalMachine, kPortsKey, valueName(portNumber),
        registry::kRegSz, path.data(), path.size()));
}

} // namespace zelcam::serial
