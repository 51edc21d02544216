#pragma once
// Additional page 1: the camera options of the custom set and the register service panel.
// For now the page binds to the camera and names its model; its controls
// are still to come.

#include "proxy/ZelPropertyPage.h"

class TCustomPropertyPageAdditional1 final : public ZelPropertyPage {
public:
    TCustomPropertyPageAdditional1();

    static constexpr QSize kClientSize { 293, 159 };

    // Form events.
    void PropertyPageShow();

    void SetupForSensorModel(int model);
};
