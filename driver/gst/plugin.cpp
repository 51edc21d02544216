// The loadable plugin: libgstzelcam.so on GST_PLUGIN_PATH.
#include "driver/gst/zelcamsrc.h"

static gboolean plugin_init(GstPlugin* plugin) { return zelcam::gst::registerPluginFeatures(plugin); }

#define PACKAGE "zelcam"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zelcam, "zelcam cameras: source element and device provider",
    plugin_init, "0.1.0", "Proprietary", "zelcam", "zelcam")
