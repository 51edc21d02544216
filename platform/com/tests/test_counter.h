#pragma once
// The one class of the test server, as its clients see it.
#include "platform/com/com.h"

struct ITestCounter : IUnknown {
    virtual int next() = 0;
};
inline constexpr IID IID_ITestCounter = zelcam::ks::GuidFromText("0C9D5E20-4B7A-4F3E-9D1C-8A2B3C4D5E6F");
inline constexpr CLSID CLSID_TestCounter = zelcam::ks::GuidFromText("{0C9D5E21-4B7A-4F3E-9D1C-8A2B3C4D5E6F}");
inline constexpr CLSID CLSID_TestCounterTwo = zelcam::ks::GuidFromText("{0C9D5E22-4B7A-4F3E-9D1C-8A2B3C4D5E6F}");
