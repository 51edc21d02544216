// The leak checker's settings for the viewers on a real X server: what
// GStreamer keeps for the life of the process, and the message-bus library
// that Qt's X11 platform loads.
#include "driver/gst/tests/gst_leaks.h"

extern "C" const char* __lsan_default_suppressions() { return ZELCAM_GSTREAMER_LEAKS "leak:libdbus-1.so\n"; }

extern "C" const char* __lsan_default_options() { return ZELCAM_GSTREAMER_LEAK_OPTIONS; }
