/*
 * Adapts the capture control cap_ to the FrameSource interface. Preview and mode calls are passed
 * straight on, while the control's callbacks are wrapped so that frames and events come out
 * through this object's own handlers. The settings need more care: CaptureConfig keeps file names
 * as they were given, the control gets them placed in Folder, and keepRelativeNames turns them
 * back when settings are read. Folder therefore has to be set before ApplyGraphConfig.
 */
#include "measure/app/capture_source.h"

#include <cstring>

#include "measure/capture/graphconfigdialog.h"
#include "measure/capture/vcapstrings.h"

namespace zelcam::measure {

// The frame header is copied with memcpy between these two types, so a size difference has to stop
// the build.
static_assert(sizeof(capture::FrameHeader) == sizeof(FrameHeader));

// With an owner, the Qt parent deletes the control; without one this object has to, which owned_
// remembers.
VideoCaptureSource::VideoCaptureSource(QWidget* owner)
    : cap_(new capture::TVideoCapture(owner)), owned_(owner == nullptr)
{
    cap_->setObjectName(QStringLiteral("Cap"));
    // The main window draws the frames itself: the control's own video
    // window stays out of sight.
    cap_->hide();
    cap_->OnBitmapGrabbed = [this](capture::TCapturedBitmap*, void* lbp, void* pdata, uint32_t size) {
        if (!OnBitmapGrabbed || !lbp)
            return;
        FrameHeader header;
        std::memcpy(&header, lbp, sizeof header);
        OnBitmapGrabbed(header, static_cast<const uint8_t*>(pdata), pdata ? size : 0);
    };
    cap_->OnChangeDevice = [this](QObject*) {
        if (OnChangeDevice)
            OnChangeDevice();
    };
    cap_->OnStartPreview = [this](QObject*) {
        if (OnStartPreview)
            OnStartPreview();
    };
}

VideoCaptureSource::~VideoCaptureSource()
{
    // A control with an owner can live on after this object, and its callbacks hold this.
    cap_->OnBitmapGrabbed = nullptr;
    cap_->OnChangeDevice = nullptr;
    cap_->OnStartPreview = nullptr;
    if (owned_)
        delete cap_;
}

bool VideoCaptureSource::InitGraphBuilder() { return cap_->InitGraphBuilder(); }
bool VideoCaptureSource::StartPreview() { return cap_->StartPreview(); }
void VideoCaptureSource::StopPreview() { cap_->StopPreview(); }
void VideoCaptureSource::StopCapture() { cap_->StopCapture(); }
bool VideoCaptureSource::Previewing() const { return cap_->Previewing(); }
bool VideoCaptureSource::RequestBitmap() { return cap_->RequestBitmap(); }

std::string VideoCaptureSource::inFolder(const std::string& name) const
{
    if (name.empty() || Folder.empty() || std::filesystem::path(name).is_absolute())
        return name;
    return (Folder / name).string();
}

// Compares with the placed name, so a file name changed in the control is kept. With Folder /data,
// a given a.avi comes back from the control as /data/a.avi and is stored as a.avi again.
void VideoCaptureSource::keepRelativeNames(capture::TGraphConfig& config) const
{
    if (!givenCaptureFile_.empty() && config.CaptureFileName == inFolder(givenCaptureFile_))
        config.CaptureFileName = givenCaptureFile_;
    if (!givenTempFile_.empty() && config.TempCaptureFileName == inFolder(givenTempFile_))
        config.TempCaptureFileName = givenTempFile_;
}

std::string VideoCaptureSource::GetGraphConfig()
{
    cap_->GetGraphConfig(&CaptureConfig);
    keepRelativeNames(CaptureConfig);
    return CaptureConfig.SaveGraphConfig();
}

void VideoCaptureSource::ApplyGraphConfig(const std::string& config)
{
    CaptureConfig.LoadGraphConfig(config);
    givenCaptureFile_ = CaptureConfig.CaptureFileName;
    givenTempFile_ = CaptureConfig.TempCaptureFileName;
    // The paths are completed in a copy, so CaptureConfig keeps the names as given.
    capture::TGraphConfig placed = CaptureConfig;
    placed.CaptureFileName = inFolder(placed.CaptureFileName);
    placed.TempCaptureFileName = inFolder(placed.TempCaptureFileName);
    cap_->ApplyGraphConfig(&placed);
}

bool VideoCaptureSource::ExecuteGraphConfigDialog(QWidget*)
{
    cap_->GetGraphConfig(&CaptureConfig);
    keepRelativeNames(CaptureConfig);
    if (!capture::ExecuteGraphConfigDialog(&CaptureConfig))
        return false;
    // Going through ApplyGraphConfig makes the names edited in the dialog the new given names.
    ApplyGraphConfig(CaptureConfig.SaveGraphConfig());
    return true;
}

std::vector<std::string> VideoCaptureSource::VideoModeNames()
{
    std::vector<std::string> names;
    const int count = cap_->VideoModeCount();
    for (int i = 0; i < count; ++i) {
        capture::VideoMode mode;
        cap_->GetVideoMode(i, mode);
        names.push_back(capture::VideoModeName(mode));
    }
    return names;
}

int VideoCaptureSource::CurrentVideoModeIndex() { return cap_->CurrentVideoModeIndex(); }
bool VideoCaptureSource::SetVideoMode(int index) { return cap_->SetVideoMode(index); }

std::vector<std::pair<int, std::string>> VideoCaptureSource::AvailableDialogs()
{
    std::vector<std::pair<int, std::string>> dialogs;
    for (int d = 0; d < capture::CaptureDialogCount; ++d) {
        // Unavailable dialogs are skipped, so the number is stored beside the name: a list
        // position is not a dialog number.
        if (cap_->AvailableDialogs.test(size_t(d)))
            dialogs.emplace_back(d, capture::CaptureDialogNames[d]);
    }
    return dialogs;
}

bool VideoCaptureSource::ShowCaptureDialog(int dialog) { return cap_->ShowCaptureDialog(dialog); }

} // namespace zelcam::measure
