/*
 * Turns a text number and a result code into the capture control's error messages. The calls are
 * layered: RaiseCaptureError throws what ShowCaptureError returns, which shows what
 * FormatCaptureError makes out of the raw text found by CaptureText. The tables are constant and
 * no state is kept between calls, so a message depends only on its number and code.
 */
#include "measure/capture/vcapstrings.h"

#include <QApplication>
#include <QWidget>

#include "platform/vcl/dialogs.h"

namespace zelcam::capture {
namespace {

struct CaptureString {
    int id;
    const char* text;
};

// Searched by id, so the order of entries is free; the ids are not consecutive and cannot serve as
// an index. If an id stood here twice, the first entry would win. "%x" is a marker for
// FormatCaptureError, not a printf format.
const CaptureString CaptureStrings[] = {
    { sCaptureCaption, "DirectShow - Capture" },
    { sCantRenderClosedCaptioning, "Cannot render closed captioning!" },
    { sCantSetPreviewFrameRate, "%x: can't set preview frame rate!" },
    { sSetMasterStreamFailed, "SetMasterStream failed!" },
    { sCantSetCaptureFile, "Can't set capture file!" },
    { sCantRenderVideoCapture, "Can't render video capture stream!" },
    { sCantRenderPreview, "Can't render preview stream!" },
    { sCantRenderAudioCapture, "Can't render audio capture stream!" },
    { sCantRenderAudioPreview, "Can't render audio preview stream!" },
    { sGraphCannotPreview, "This graph cannot preview!" },
    { sCannotSetFrameRate, "Cannot set frame rate for capture!" },
    { sCantInitGraphBuilder, "Can't init graph builder. Probably DirectShow is not installed!" },
    { sCantCreateVideoCaptureFilter,
        "Error %x.\r\nCan't create video capture filter - propably you havn't video capture device!" },
    { sCantInitGraph, "Can't init graph. Probably DirectShow is not installed!" },
    { sCantSetFilterGraph, "Can't set filter graph!" },
    { sCantAddVideoCaptureFilter, "Error %x: Can't add video capture filter into graph!" },
    { sCantFindVideoStreamConfig, "Error %x: Can't find VCapture:IAMStreamConfig!" },
    { sCantCreateAudioCaptureFilter, "Can't create audio capture filter!" },
    { sCantAddAudioCaptureFilter, "Error %x: Can't add audio capture filter into graph!" },
    { sCantFindAudioStreamConfig, "Can't find ACapture:IAMStreamConfig!" },
    { sCannotRunPreview, "Error %x: Cannot run preview graph!" },
    { sCannotStopPreview, "Error %x: Cannot stop preview graph!" },
    { sCannotStopGraph, "Error %x: Cannot stop graph!" },
    { sCaptureFileNameRequired, "Capture filename required!" },
    { sCantAllocateCaptureFile, "Can't allocate space for capture file! Disk full?" },
    { sCantInstallSampleGrabber, "Can't install SampleGrabber. Probably wrong color depth used?" },
    { sCantAddDVSplitter, "Can't add DV Splitter" },
    { sCantAddDVDecoder, "Can't add DV Decoder" },
    { sCantAddSmartTee, "Can't add SmartTee" },
    { sCantAddInfiniteTee, "Can't add InfiniteTee" },
};

} // namespace

// The position is the dialog's number, so entries must not be reordered. Too few names would still
// compile and leave null pointers at the end.
const char* const CaptureDialogNames[CaptureDialogCount] = {
    "Video Format",
    "Video Source",
    "Video Display",
    "Video Capture Filter",
    "Video Crossbar",
    "TV Tuner",
    "Audio Capture Filter",
    "Audio Crossbar",
    "TV Audio",
    "Video Capture Pin",
    "Video Preview Pin",
    "Audio Capture Pin",
    "Video Compressor",
    "Audio Compressor",
};

const char* CaptureText(int id)
{
    for (const auto& entry : CaptureStrings) {
        if (entry.id == id)
            return entry.text;
    }
    // An empty string rather than null lets callers convert the result without a test.
    return "";
}

QString FormatCaptureError(int id, int32_t code)
{
    QString text = QString::fromLatin1(CaptureText(id));
    const qsizetype at = text.indexOf(QLatin1String("%x"));
    // The marker may stand at position 0, as in sCantSetPreviewFrameRate, hence >= 0. The cast to
    // unsigned keeps a negative code from printing with a minus sign: -2147467259 becomes
    // 80004005. Only the first marker is replaced.
    if (at >= 0)
        text.replace(at, 2, QString::number(static_cast<uint32_t>(code), 16).toUpper());
    return text;
}

QString ShowCaptureError(int id, int32_t code)
{
    const QString text = FormatCaptureError(id, code);
    vcl::Message message;
    message.caption = QString::fromLatin1(CaptureText(sCaptureCaption));
    message.text = text;
    message.icon = vcl::MessageIcon::Error;
    // activeWindow() returns null when no window of the program has the focus.
    vcl::showMessage(QApplication::activeWindow(), message);
    return text;
}

// The argument of throw is evaluated first, so showMessage has returned before the exception
// starts, and whoever catches it need not report the error again.
void RaiseCaptureError(int id, int32_t code) { throw EVideoCaptureError(ShowCaptureError(id, code)); }

} // namespace zelcam::capture
