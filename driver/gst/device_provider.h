#pragma once
// The zelcam cameras of the device manager as GStreamer devices, so a device
// monitor lists them (class Video/Source) and makes zelcamsrc for them.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZELCAM_DEVICE_PROVIDER (gst_zelcam_device_provider_get_type())
G_DECLARE_FINAL_TYPE(
    GstZelcamDeviceProvider, gst_zelcam_device_provider, GST, ZELCAM_DEVICE_PROVIDER, GstDeviceProvider)

#define GST_TYPE_ZELCAM_DEVICE (gst_zelcam_device_get_type())
G_DECLARE_FINAL_TYPE(GstZelcamDevice, gst_zelcam_device, GST, ZELCAM_DEVICE, GstDevice)

G_END_DECLS
