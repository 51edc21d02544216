#pragma once
// Allocations the leak checker should not report in a process that runs
// GStreamer: the plugin registry read or rebuilt at start and the types its
// plugins register (kept until the process ends), GLib's first quark table
// (made by its constructor while the library loads; once more quarks exist
// than it holds, GLib moves to a larger table and never frees the old one,
// which other threads may still read), and the font configuration library's
// caches in tests with widgets. Nothing of our own code is listed.
//
// GLib and GStreamer are built without frame pointers: these match only on
// whole stacks, so the tests unwind with the slow unwinder
// (fast_unwind_on_malloc=0), which also finds leaks of ours behind them.
//
// A string literal, so that a program can append leaks of its own.
#define ZELCAM_GSTREAMER_LEAKS                                                                                         \
    "leak:gst_update_registry\n"                                                                                       \
    "leak:gst_registry_binary_read_cache\n"                                                                            \
    "leak:gst_plugin_load_file\n"                                                                                      \
    "leak:g_type_register_static\n"                                                                                    \
    "leak:_dl_init\n"                                                                                                  \
    "leak:libfontconfig.so\n"

#define ZELCAM_GSTREAMER_LEAK_OPTIONS "fast_unwind_on_malloc=0:print_suppressions=0"
