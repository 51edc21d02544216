#include "proxy/ControlOptionPage1.h"

TCustomPropertyPageControl1::TCustomPropertyPageControl1()
    : ZelPropertyPage("CustomPropertyPageControl1", "Zel Control Options",
        kClientSize, Interfaces::WithCameraControl)
{
    OnShow = [this] { PropertyPageShow(); };
    OnActivate = [this] { PropertyPageActivate(); };
}

void TCustomPropertyPageControl1::PropertyPageShow()
{
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

void TCustomPropertyPageControl1::PropertyPageActivate()
{
    SetupForSensorModel(SensorModel);
    update();
}

void TCustomPropertyPageControl1::SetupForSensorModel(int) { }
