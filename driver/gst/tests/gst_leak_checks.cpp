// The leak checker's settings for test programs that run GStreamer. Built in,
// so that every way of starting a test (ctest, by hand, under umockdev's
// preload) checks the same way.
#include "driver/gst/tests/gst_leaks.h"

extern "C" const char* __lsan_default_suppressions() { return ZELCAM_GSTREAMER_LEAKS; }

extern "C" const char* __lsan_default_options() { return ZELCAM_GSTREAMER_LEAK_OPTIONS; }
