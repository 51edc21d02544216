#pragma once
// Additional page 2: the inputs and outputs of the four-input analog camera.
// For now the page binds to the camera and names its model; its controls
// are still to come.

#include "proxy/ZelPropertyPage.h"

class TCustomPropertyPageAdditional2 final : public ZelPropertyPage {
public:
    TCustomPropertyPageAdditional2();

    static constexpr QSize kClientSize { 258, 142 };

    // Form events.
    void PropertyPageShow();

    void SetupForSensorModel(int model);
};
