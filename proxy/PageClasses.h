#pragma once
// The five property-page classes of ZelProxy, in the order the library
// registers them: class id and class name (the name goes into the class's
// description, "<name> property page").

#include <array>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_CustomPropertyPageVideoProcAmp1 =
    zelcam::ks::GuidFromText("{73AFF1C4-1483-4C4F-8A23-22956BFE235A}");
inline constexpr CLSID CLSID_CustomPropertyPageVideoProcAmp2 =
    zelcam::ks::GuidFromText("{73AFF1C7-1483-4C4F-8A23-22956BFE235A}");
inline constexpr CLSID CLSID_CustomPropertyPageControl1 =
    zelcam::ks::GuidFromText("{73AFF1C5-1483-4C4F-8A23-22956BFE235A}");
inline constexpr CLSID CLSID_CustomPropertyPageAdditional1 =
    zelcam::ks::GuidFromText("{73AFF1C6-1483-4C4F-8A23-22956BFE235A}");
inline constexpr CLSID CLSID_CustomPropertyPageAdditional2 =
    zelcam::ks::GuidFromText("{73AFF1C9-1483-4C4F-8A23-22956BFE235A}");

struct PageClass {
    CLSID clsid;
    const char* className;
};

inline constexpr std::array<PageClass, 5> kZelProxyPages = { {
    { CLSID_CustomPropertyPageVideoProcAmp1, "TCustomPropertyPageVideoProcAmp1" },
    { CLSID_CustomPropertyPageVideoProcAmp2, "TCustomPropertyPageVideoProcAmp2" },
    { CLSID_CustomPropertyPageControl1, "TCustomPropertyPageControl1" },
    { CLSID_CustomPropertyPageAdditional1, "TCustomPropertyPageAdditional1" },
    { CLSID_CustomPropertyPageAdditional2, "TCustomPropertyPageAdditional2" },
} };
