#pragma once
// The Kernel Streaming proxy as programs reach a zelcam camera: the capture
// filter's IKsObject handle, KsSynchronousDeviceControl on it, and the
// standard IAMVideoProcAmp and IAMCameraControl calls, all as property
// requests to the one driver instance of the camera in this process. The
// stream class checks every request (declared sizes, GET and SET) before the
// driver sees it; a request that fails leaves the caller's buffers as they
// were.

#include <string>

#include "platform/com/com.h"
#include "platform/dshow/kshandle.h"
#include "platform/kernel/ntstatus.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"

inline constexpr IID IID_IKsObject = zelcam::ks::GuidFromText("423C13A2-2070-11D0-9EF7-00AA00A216A1");
inline constexpr IID IID_IAMVideoProcAmp = zelcam::ks::GuidFromText("C6E13360-30AC-11D0-A18C-00A0C9118956");
inline constexpr IID IID_IAMCameraControl = zelcam::ks::GuidFromText("C6E13370-30AC-11D0-A18C-00A0C9118956");

struct IKsObject : IUnknown {
    virtual HANDLE KsGetObjectHandle() = 0;
};

enum VideoProcAmpProperty : LONG {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
inline constexpr LONG VideoProcAmp_Flags_Auto = 0x0001;
inline constexpr LONG VideoProcAmp_Flags_Manual = 0x0002;

struct IAMVideoProcAmp : IUnknown {
    virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* steppingDelta, LONG* defaultValue,
        LONG* capsFlags)
        = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;
};

enum CameraControlProperty : LONG {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
inline constexpr LONG CameraControl_Flags_Auto = 0x0001;
inline constexpr LONG CameraControl_Flags_Manual = 0x0002;

struct IAMCameraControl : IUnknown {
    virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* steppingDelta, LONG* defaultValue,
        LONG* capsFlags)
        = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;
};

// How the proxy reports a driver status to its caller.
HRESULT HresultFromNtStatus(NTSTATUS status);

namespace zelcam::dshow {

// The Kernel Streaming side of the capture filter for one camera of the
// device manager ("sim:22", "usb:1-4"): an object with IKsObject,
// IAMVideoProcAmp and IAMCameraControl. It keeps the camera's driver
// instance open for its life, streaming or not, and *object holds one
// reference on success.
HRESULT CreateKsCameraObject(const std::string& deviceId, REFIID iid, void** object);

} // namespace zelcam::dshow
