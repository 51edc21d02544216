#pragma once
// The capture control's texts: its error messages (kept under their
// resource numbers, exactly as they always read), the caption of the error
// box, the names of the device dialogs, the error box itself and the
// exception that ends a failed device binding or graph build.

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

class QWidget;

namespace zelcam::capture {

// Resource numbers of the texts.
enum CaptureTextId : int {
    sCaptureCaption = 65224,
    sCantRenderClosedCaptioning = 65225,
    sCantSetPreviewFrameRate = 65226,
    sSetMasterStreamFailed = 65227,
    sCantSetCaptureFile = 65228,
    sCantRenderVideoCapture = 65229,
    sCantRenderPreview = 65230,
    sCantRenderAudioCapture = 65231,
    sCantRenderAudioPreview = 65200,
    sGraphCannotPreview = 65201,
    sCannotSetFrameRate = 65202,
    sCantInitGraphBuilder = 65203,
    sCantCreateVideoCaptureFilter = 65204,
    sCantInitGraph = 65205,
    sCantSetFilterGraph = 65206,
    sCantAddVideoCaptureFilter = 65207,
    sCantFindVideoStreamConfig = 65208,
    sCantCreateAudioCaptureFilter = 65209,
    sCantAddAudioCaptureFilter = 65210,
    sCantFindAudioStreamConfig = 65211,
    sCannotRunPreview = 65212,
    sCannotStopPreview = 65213,
    sCannotStopGraph = 65214,
    sCaptureFileNameRequired = 65215,
    sCantAllocateCaptureFile = 65184,
    sCantInstallSampleGrabber = 65185,
    sCantAddDVSplitter = 65186,
    sCantAddDVDecoder = 65187,
    sCantAddSmartTee = 65188,
    sCantAddInfiniteTee = 65189,
};

// The text of a resource number; empty for a number that has none.
const char* CaptureText(int id);

// The device dialogs by number.
inline constexpr int CaptureDialogCount = 14;
extern const char* const CaptureDialogNames[CaptureDialogCount];

// The resource text with "%x" replaced by the code in upper-case hex
// digits without leading zeros; a text without it stays as it is.
QString FormatCaptureError(int id, int32_t code);

// Shows the formatted text in an error box captioned "DirectShow - Capture"
// over the active window, and returns it.
QString ShowCaptureError(int id, int32_t code = 0);

// Thrown inside the device binding and the graph build, which catch it.
class EVideoCaptureError : public std::runtime_error {
public:
    explicit EVideoCaptureError(const QString& text) : std::runtime_error(text.toStdString()) { }
};

// ShowCaptureError, then throws EVideoCaptureError with the same text.
[[noreturn]] void RaiseCaptureError(int id, int32_t code = 0);

} // namespace zelcam::capture
