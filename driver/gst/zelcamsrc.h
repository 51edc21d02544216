#pragma once
// zelcamsrc: a zelcam camera of the device manager as a live GStreamer
// source. Caps come from the driver's data ranges, the format in force from
// the driver's data intersection, and frames from its converters, turned
// top-down.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZELCAM_SRC (gst_zelcam_src_get_type())
G_DECLARE_FINAL_TYPE(GstZelcamSrc, gst_zelcam_src, GST, ZELCAM_SRC, GstPushSrc)

G_END_DECLS

namespace zelcam::gst {

// Points the class library at the zelcam driver and registers the simulated
// cameras; safe to call any number of times.
void ensureDriverReady();

// Registers zelcamsrc and the device provider with a plugin: the loadable
// module's init and the static registration for tests both call it.
gboolean registerPluginFeatures(GstPlugin* plugin);

// Registers the plugin inside this process, for programs and tests that
// link the element; true when the element can be made afterwards.
bool registerStaticPlugin();

} // namespace zelcam::gst
