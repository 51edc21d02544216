#pragma once
// The control page: gain, exposure, line interval, automatic exposure and
// gain, the zoom window.
// For now the page binds to the camera and names its model; its controls
// are still to come.

#include "proxy/ZelPropertyPage.h"

class TCustomPropertyPageControl1 final : public ZelPropertyPage {
public:
    TCustomPropertyPageControl1();

    static constexpr QSize kClientSize { 364, 191 };

    // Form events.
    void PropertyPageShow();
    void PropertyPageActivate();

    void SetupForSensorModel(int model);
};
