#pragma once
// umockdev works through a library preloaded into the process
// (libumockdev-preload), which must be in place when the process starts.

#include <string>

namespace zelcam::sim::usb {

// Called first thing in main: starts the program again with the library
// preloaded, after any sanitizer runtime, which insists on coming first in
// the preload list. Returns true when the library is in place; false with
// the reason when it cannot be had.
bool runUnderUmockdev(char** argv, std::string& why);

} // namespace zelcam::sim::usb
