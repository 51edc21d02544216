/*
 * Gives the camera pages their common form, their binding to the capture filter and their logged
 * property requests. BindCamera takes the interfaces from the first bound object and reads the
 * camera model through them; if a step fails it drops them all again, and the null pointers then
 * turn later set requests into no-ops. Gets and sets for both control interfaces run through one
 * pair of templates, and a successful get also replaces the shared Flags.
 */
#include "proxy/ZelPropertyPage.h"

#include <QLabel>
#include <QSlider>

#include "platform/vcl/colors.h"
#include "proxy/PageForm.h"
#include "proxy/ZCustomProperty.h"

Q_LOGGING_CATEGORY(lcZelProxy, "zelcam.proxy", QtWarningMsg)

namespace {

template <class Interface>
void releaseInterface(Interface*& pointer)
{
    // The pointer is taken by reference and cleared, so a second call, as from the destructor
    // after a failed bind, releases nothing twice.
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// Texts of this library are handed to Qt as copies, never as literals:
// Qt's font cache keeps the families it was asked for, and a literal's text
// would be gone once the library is unloaded.
QFont fontOf(const QStringList& families)
{
    QFont font;
    // The forms' faces first, then look-alikes a Linux machine has.
    font.setFamilies(
        families + QStringList { QString::fromLatin1("Liberation Sans"), QString::fromLatin1("DejaVu Sans") });
    font.setPixelSize(11);
    return font;
}

QString modelCaption(LONG model)
{
    // Checked before the table is indexed: -1 and 29 give the error text, 3 gives "Device ID -
    // OV9630". The table's last entry, 28, spells the same error.
    if (model < 0 || model >= kSensorNameCount)
        return QString::fromLatin1("Device ID - Error!");
    return QString::fromLatin1("Device ID - ") + QString::fromLatin1(SensorNames[static_cast<size_t>(model)]);
}

} // namespace

ZelPropertyPage::ZelPropertyPage(const char* formName, const char* caption, QSize clientSize, Interfaces interfaces)
    : PropertyPage(QString::fromLatin1(caption), clientSize)
    , interfaces_(interfaces)
{
    setObjectName(QString::fromLatin1(formName));
    setFont(formFont());
    DeviceIDText = new QLabel(QString::fromLatin1("Camera Type"), this);
    DeviceIDText->setObjectName(QString::fromLatin1("DeviceIDText"));
    DeviceIDText->setFont(arialFont());
    DeviceIDText->setAlignment(Qt::AlignCenter);
    QPalette palette = DeviceIDText->palette();
    palette.setColor(QPalette::WindowText, zelcam::vcl::toQColor(zelcam::vcl::clNavy));
    DeviceIDText->setPalette(palette);
    DeviceIDText->setGeometry(0, 2, clientSize.width(), 15);
}

ZelPropertyPage::~ZelPropertyPage() { releaseInterfaces(); }

QFont ZelPropertyPage::formFont()
{
    return fontOf({ QString::fromLatin1("MS Sans Serif"), QString::fromLatin1("Arial") });
}

QFont ZelPropertyPage::arialFont() { return fontOf({ QString::fromLatin1("Arial") }); }

bool ZelPropertyPage::BindCamera()
{
    // A page can be shown more than once. Without this the queries below would overwrite the
    // pointers and their references would never be released.
    releaseInterfaces();
    IUnknown* filter = OleObjects().empty() ? nullptr : OleObjects().front();
    if (filter) {
        filter->QueryInterface(IID_IKsObject, reinterpret_cast<void**>(&KsObject));
        if (KsObject)
            KsHandle = KsObject->KsGetObjectHandle();
        filter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&VideoProcAmp));
        if (interfaces_ == Interfaces::WithCameraControl)
            filter->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&CameraControl));
    }
    // The pointers are tested instead of each query's result. CameraControl may be null only for a
    // page that did not ask for it.
    const bool complete = KsObject && VideoProcAmp && (CameraControl || interfaces_ == Interfaces::WithoutCameraControl);
    LONG model[1] = { -1 };
    const HRESULT hr = complete ? GetCustomProperty(KsHandle, REQ_DEVICE_ID, model) : E_NOINTERFACE;
    // model[0] cannot be used after a failure: a refused read stores 0 there, which is a valid
    // index named "Unknown". The caption and SensorModel are therefore set from -1.
    if (FAILED(hr)) {
        qCDebug(lcZelProxy, "%s: no camera model (0x%08X)", qPrintable(objectName()), static_cast<unsigned>(hr));
        releaseInterfaces();
        DeviceIDText->setText(modelCaption(-1));
        SensorModel = -1;
        return false;
    }
    DeviceIDText->setText(modelCaption(model[0]));
    SensorModel = static_cast<int16_t>(model[0]);
    return true;
}

namespace {

template <class Interface>
bool getControl(Interface* control, const char* set, LONG property, LONG& value, LONG& flags)
{
    // The reply goes into locals first, so a failing Get cannot leave the caller's value or Flags
    // half changed.
    LONG replyValue = 0, replyFlags = 0;
    const HRESULT hr = control ? control->Get(property, &replyValue, &replyFlags) : E_POINTER;
    if (FAILED(hr)) {
        qCDebug(lcZelProxy, "%s get %d failed (0x%08X)", set, property, static_cast<unsigned>(hr));
        return false;
    }
    value = replyValue;
    flags = replyFlags;
    return true;
}

template <class Interface>
void setControl(Interface* control, const char* set, LONG property, LONG value, LONG flags)
{
    // Handlers can run while no camera is bound; the change then stays in the control and nothing
    // is logged.
    if (!control)
        return;
    const HRESULT hr = control->Set(property, value, flags);
    if (FAILED(hr))
        qCDebug(lcZelProxy, "%s set %d to %d failed (0x%08X)", set, property, value, static_cast<unsigned>(hr));
}

} // namespace

bool ZelPropertyPage::ProcAmpGet(LONG property, LONG& value)
{
    // Flags is passed by reference, so the next successful get replaces it. A caller that needs a
    // property's mode must use it before reading another property.
    return getControl(VideoProcAmp, "proc-amp", property, value, Flags);
}

void ZelPropertyPage::ProcAmpSet(LONG property, LONG value, LONG flags)
{
    setControl(VideoProcAmp, "proc-amp", property, value, flags);
}

bool ZelPropertyPage::CameraControlGet(LONG property, LONG& value)
{
    return getControl(CameraControl, "camera-control", property, value, Flags);
}

void ZelPropertyPage::CameraControlSet(LONG property, LONG value, LONG flags)
{
    setControl(CameraControl, "camera-control", property, value, flags);
}

bool ZelPropertyPage::ReadInto(LONG property, QSlider* slider)
{
    LONG value = 0;
    if (!ProcAmpGet(property, value))
        return false;
    slider->setValue(value);
    return true;
}

void ZelPropertyPage::SendRow(const TrackBarRow& row, LONG property)
{
    // For hue at -20 the edit shows -20 and the camera receives -20 with flag 1.
    row.showValue(row.slider->value());
    ProcAmpSet(property, row.slider->value(), kFlagsAuto);
}

void ZelPropertyPage::releaseInterfaces()
{
    releaseInterface(KsObject);
    releaseInterface(VideoProcAmp);
    releaseInterface(CameraControl);
    // The handle was obtained from KsObject, so it is only forgotten here, not closed.
    KsHandle = nullptr;
}
