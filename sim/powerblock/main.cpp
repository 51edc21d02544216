// zelcam-powerblock: a simulated power-supply and illuminator block on a
// pseudo-terminal, for trying the measurement program without the bench.
//
//   zelcam-powerblock [--address N] [--port N [--unless-mapped]]
//
// Prints the terminal's device path and every frame the block receives,
// until interrupted. With --port N the serial port COMN is mapped to the
// terminal in the registry (the mapping stays after the block ends; map the
// port again to undo it). With --unless-mapped as well, a port the user has
// mapped to a device of their own (an adapter of the bench) is left alone and
// no block runs; a port that is unmapped, or mapped to an earlier simulated
// block's terminal, is taken.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/serial/portmap.h"
#include "sim/powerblock/powerblock.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

bool readNumber(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value >= low && value <= high;
}

int usage()
{
    std::fprintf(stderr, "usage: zelcam-powerblock [--address 0..255] [--port 1..255 [--unless-mapped]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long address = 0;
    long port = 0;
    bool unlessMapped = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unless-mapped") == 0) {
            unlessMapped = true;
            continue;
        }
        if (i + 1 < argc && std::strcmp(argv[i], "--address") == 0) {
            if (!readNumber(argv[++i], 0, 255, address))
                return usage();
        } else if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) {
            if (!readNumber(argv[++i], 1, 255, port))
                return usage();
        } else {
            return usage();
        }
    }
    if (unlessMapped && !port)
        return usage();
    if (unlessMapped) {
        const std::string mapped = zelcam::serial::devicePathOf(static_cast<unsigned>(port));
        const std::string uart = "/dev/ttyS" + std::to_string(port - 1);
        if (mapped != uart && mapped.rfind("/dev/pts/", 0) != 0) {
            std::printf("COM%ld leads to %s; no simulated block\n", port, mapped.c_str());
            return 0;
        }
    }
    zelcam::sim::PowerBlock block(static_cast<uint8_t>(address));
    if (!block.ok()) {
        std::fprintf(stderr, "zelcam-powerblock: no pseudo-terminal to be had\n");
        return 1;
    }
    std::printf("Simulated power block at %s, bus address %ld\n", block.devicePath().c_str(), address);
    if (port) {
        if (!zelcam::serial::setDevicePath(static_cast<unsigned>(port), block.devicePath())) {
            std::fprintf(stderr, "zelcam-powerblock: the registry refused the mapping of COM%ld\n", port);
            return 1;
        }
        std::printf("COM%ld now leads to it\n", port);
    }
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    size_t shown = 0;
    while (!gStop) {
        ::usleep(50000);
        const auto frames = block.frames();
        for (; shown < frames.size(); ++shown) {
            const auto& f = frames[shown];
            std::printf("%02X %02X %02X %02X %02X%s%s  supply %d, light %d, address %d\n", f.bytes[0], f.bytes[1],
                f.bytes[2], f.bytes[3], f.bytes[4], f.checksumOk ? "" : " (bad checksum)",
                f.forThisBlock ? "" : " (not for this block)", block.supplyLevel(), block.lightLevel(),
                block.address());
        }
        std::fflush(stdout);
    }
    return 0;
}
