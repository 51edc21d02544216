#pragma once
// The stay-on-top button of the measurement program's secondary windows.

#include "platform/vcl/ontopbutton.h"

namespace zelcam::measure {

using vcl::makeOnTopButton;

} // namespace zelcam::measure
