// The loadable plugin: libgstzelcam.so on GST_PLUGIN_PATH.
#include "driver/gst/zelcamsrc.h"

static gboolean plugin_init(GstPlugin* plugin) { return zelcam::gst::registerPluginFeatures(plugin); }

// Name, version and licence come from the top CMakeLists.txt.
#define PACKAGE ZELCAM_PROJECT_NAME
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zelcam, ZELCAM_PROJECT_DESCRIPTION, plugin_init,
    ZELCAM_PROJECT_VERSION, ZELCAM_PROJECT_LICENSE, ZELCAM_PROJECT_NAME, ZELCAM_PROJECT_NAME)
