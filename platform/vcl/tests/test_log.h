#pragma once
// What the test pages report to the object they are bound to, so that the
// test sees the frame's calls from the server's side.
#include "platform/com/com.h"

struct ITestLog : IUnknown {
    virtual void note(const char* event) = 0;
};
inline constexpr IID IID_ITestLog = zelcam::ks::GuidFromText("5A1E7C3B-2D4F-4E6A-8B9C-0D1E2F3A4B5C");
inline constexpr CLSID CLSID_TestPageOne = zelcam::ks::GuidFromText("{5A1E7C3C-2D4F-4E6A-8B9C-0D1E2F3A4B5C}");
inline constexpr CLSID CLSID_TestPageTwo = zelcam::ks::GuidFromText("{5A1E7C3D-2D4F-4E6A-8B9C-0D1E2F3A4B5C}");
