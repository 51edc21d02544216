#include "proxy/AdditionalOptionPage1.h"

TCustomPropertyPageAdditional1::TCustomPropertyPageAdditional1()
    : ZelPropertyPage("CustomPropertyPageAdditional1", "Zel Additional Options",
        kClientSize, Interfaces::WithoutCameraControl)
{
    OnShow = [this] { PropertyPageShow(); };
}

void TCustomPropertyPageAdditional1::PropertyPageShow()
{
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

void TCustomPropertyPageAdditional1::SetupForSensorModel(int) { }
