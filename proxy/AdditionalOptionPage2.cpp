#include "proxy/AdditionalOptionPage2.h"

TCustomPropertyPageAdditional2::TCustomPropertyPageAdditional2()
    : ZelPropertyPage("CustomPropertyPageAdditional2", "Zel Additional Options",
        kClientSize, Interfaces::WithoutCameraControl)
{
    OnShow = [this] { PropertyPageShow(); };
}

void TCustomPropertyPageAdditional2::PropertyPageShow()
{
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

void TCustomPropertyPageAdditional2::SetupForSensorModel(int) { }
