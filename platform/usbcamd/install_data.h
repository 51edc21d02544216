#pragma once
// Files the camera system installs beside its programs: the bridge's USB ids
// and the name under which cameras are listed.

#include <string>
#include <string_view>

namespace zelcam::usbcamd {

// An install data file: in $ZELCAM_DATA_DIR when set, else in the source
// tree's data folder when this build knows it and the file is there, else in
// /usr/share/zelcam.
std::string installDataFile(std::string_view name);

// The name cameras are listed under, from camera-name.txt (its first line
// that is neither blank nor a comment).
std::string cameraFriendlyName();

} // namespace zelcam::usbcamd
