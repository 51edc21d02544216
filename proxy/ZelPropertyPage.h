#pragma once
// What the five camera pages share: the form (caption, client size, fonts,
// the model caption DeviceIDText), the binding to the camera that every page
// performs when it is shown, and the property requests of its handlers.
//
// A page sends each change of a control to the camera at once from the
// control's handler; the frame's Apply has nothing left to do. Request
// results are not shown to the user; failures are logged under the category
// "zelcam.proxy" (QT_LOGGING_RULES="zelcam.proxy.debug=true").

#include <QFont>
#include <QLoggingCategory>
#include <QSize>

#include <cstdint>

#include "platform/dshow/ksproxy.h"
#include "platform/vcl/propertypage.h"

class QLabel;
class QSlider;
struct TrackBarRow;

Q_DECLARE_LOGGING_CATEGORY(lcZelProxy)

class ZelPropertyPage : public zelcam::vcl::PropertyPage {
public:
    ~ZelPropertyPage() override;

    // Every change reaches the camera from its handler, so there is nothing
    // to read when objects are bound nor to write when the frame applies.
    void UpdatePropertyPage() final { }
    void UpdateObject() final { }

    QLabel* DeviceIDText = nullptr;

    // The fonts of the forms: the form's own, and the one most labels,
    // check boxes and buttons use.
    static QFont formFont();
    static QFont arialFont();

protected:
    enum class Interfaces { WithCameraControl, WithoutCameraControl };

    // formName is the form's component name (the class name without the T).
    ZelPropertyPage(const char* formName, const char* caption, QSize clientSize, Interfaces interfaces);

    // The binding every page's PropertyPageShow starts with: the filter's
    // Kernel Streaming object, its handle and its standard interfaces, then
    // the camera model, shown in DeviceIDText. false, with "Device ID -
    // Error!" shown and SensorModel -1, when the bound object is no camera
    // of ours (an interface missing) or the model cannot be read; the page
    // then sends nothing.
    bool BindCamera();
    bool isBound() const { return KsObject != nullptr; }

    // Standard requests on the bound camera. A get stores the reply's flags
    // in Flags; when it fails it returns false and leaves value and Flags
    // as they were.
    bool ProcAmpGet(LONG property, LONG& value);
    void ProcAmpSet(LONG property, LONG value, LONG flags);
    bool CameraControlGet(LONG property, LONG& value);
    void CameraControlSet(LONG property, LONG value, LONG flags);

    // A proc-amp property read into a slider (its change handler then runs
    // as for any new position); false, and the slider left, when the read
    // failed.
    bool ReadInto(LONG property, QSlider* slider);
    // What most rows' change handlers do: show the position in the row's
    // edit and send it, as a control without an automatic mode.
    void SendRow(const TrackBarRow& row, LONG property);

    int16_t SensorModel = 0;
    IKsObject* KsObject = nullptr;
    HANDLE KsHandle = nullptr;
    IAMVideoProcAmp* VideoProcAmp = nullptr;
    IAMCameraControl* CameraControl = nullptr;
    LONG Flags = 0;

private:
    void releaseInterfaces();

    const Interfaces interfaces_;
};

// The automatic flag of a set request: 1 for a control in automatic mode or
// without one, 2 for one set by hand.
inline constexpr LONG kFlagsAuto = 1;
inline constexpr LONG kFlagsManual = 2;
