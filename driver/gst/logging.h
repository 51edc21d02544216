#pragma once
// The driver's diagnostic messages in GStreamer's debug log: one debug
// category per driver category ("zelcam:bridge", "zelcam:stream", ...), so
// that GST_DEBUG=zelcam*:5 shows the requests to the camera and the
// register writes. Messages GStreamer does not want still go where they
// went before (errors and warnings, or what ZELCAM_DEBUG asks for).

namespace zelcam::gst {

// Creates the categories and routes the messages; once per process, after
// GStreamer is initialised.
void routeDriverLogging();

} // namespace zelcam::gst
