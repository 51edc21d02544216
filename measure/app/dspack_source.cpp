/*
 * Runs a DirectShow capture graph of device filter, sample grabber and video window, and hands out
 * single frames on request. InitGraphBuilder must find the devices first; StartPreview then builds
 * the graph if needed and plays it. RequestBitmap arms a flag, the grabber's callback copies the
 * next frame into back_ on the streaming thread, and deliver passes it to OnBitmapGrabbed on this
 * object's thread. A change of device or mode tears the graph down, so the preview has to be
 * started again.
 */
#include "measure/app/dspack_source.h"

#include <QInputDialog>
#include <QMetaObject>
#include <QStringList>

#include <cstring>

#include "platform/dspack/dspack.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {

using namespace zelcam::dspack;

namespace {

std::string nameOf(const std::u16string& name) { return QString::fromStdU16String(name).toStdString(); }

// "RGB24 640x480, 24 bits, 30 fps" of a format's description.
std::string modeName(const std::string& description)
{
    QString text = QString::fromStdString(description);
    text.remove(QStringLiteral("Major Type: Video - Sub Type:"), Qt::CaseInsensitive);
    text.remove(QStringLiteral("Format: VideoInfo "), Qt::CaseInsensitive);
    return text.simplified().toStdString();
}

// The list is the caller's so that it still exists while the returned pin is in use.
IPin* capturePin(IBaseFilter* filter, TPinList& pins)
{
    pins.Assign(filter);
    return pins.First();
}

} // namespace

DspackFrameSource::DspackFrameSource()
{
    graph_ = std::make_unique<TFilterGraph>();
    graph_->SetMode(gmCapture);
    filter_ = std::make_unique<TFilter>();
    filter_->SetFilterGraph(graph_.get());
    grabber_ = std::make_unique<TSampleGrabber>();
    grabber_->SetFilterGraph(graph_.get());
    grabber_->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    // The exchange reads and clears the flag in one step, so a request yields one frame at most
    // and frames nobody asked for are not copied.
    grabber_->OnBuffer = [this](TSampleGrabber*, double, BYTE* buffer, LONG length, const BITMAPINFOHEADER& header) {
        // Streaming thread: keep a requested frame with its own header.
        if (!armed_.exchange(false) || length <= 0)
            return;
        {
            std::lock_guard guard(lock_);
            FrameHeader& h = back_.Header;
            h.biWidth = header.biWidth;
            h.biHeight = header.biHeight;
            h.biPlanes = header.biPlanes;
            h.biBitCount = header.biBitCount;
            h.biCompression = header.biCompression;
            // The buffer belongs to the graph again once the callback returns, so the pixels are
            // copied. The size comes from the real length, not from the incoming header.
            h.biSizeImage = static_cast<uint32_t>(length);
            back_.Pixels.assign(buffer, buffer + length);
            backFull_ = true;
        }
        QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    };
    // The renderer stays hidden: the main window draws the frames itself.
    window_ = std::make_unique<TVideoWindow>();
    window_->SetFilterGraph(graph_.get());
}

DspackFrameSource::~DspackFrameSource()
{
    // The graph stops before the grabber goes, since its callback uses this object.
    teardown();
    window_.reset();
    grabber_.reset();
    filter_.reset();
    graph_.reset();
}

// Swapping under the lock lets the streaming thread fill back_ while the handler reads front_,
// which nothing but this method touches. If two frames arrive before the first queued call runs,
// that call gets the newer one and the second finds backFull_ false.
void DspackFrameSource::deliver()
{
    {
        std::lock_guard guard(lock_);
        if (!backFull_)
            return;
        std::swap(front_, back_);
        backFull_ = false;
    }
    // The handler may stop the preview; the lock is not held meanwhile.
    if (OnBitmapGrabbed)
        OnBitmapGrabbed(front_.Header, front_.Pixels.data(), front_.Pixels.size());
}

bool DspackFrameSource::InitGraphBuilder()
{
    devices_ = std::make_unique<TSysDevEnum>(CLSID_VideoInputDeviceCategory);
    if (devices_->CountFilters() == 0)
        return false;
    // A repeated call keeps the chosen index while it is still in range.
    if (device_ < 0 || device_ >= devices_->CountFilters())
        selectDevice(0);
    return true;
}

void DspackFrameSource::selectDevice(int index)
{
    teardown();
    device_ = index;
    // A mode index belongs to one device; with -1 StartPreview sets no format and the new device
    // keeps its own.
    mode_ = -1;
    filter_->SetMoniker(devices_->GetMoniker(index));
    if (OnChangeDevice)
        OnChangeDevice();
}

void DspackFrameSource::teardown()
{
    armed_ = false;
    if (graph_->Active()) {
        graph_->Stop();
        graph_->ClearGraph();
        graph_->SetActive(false);
    }
    built_ = false;
    previewing_ = false;
}

bool DspackFrameSource::StartPreview()
{
    if (previewing_)
        return true;
    if (!devices_ || device_ < 0)
        return false;
    // StopPreview leaves built_ set, so a restart after it goes straight to Play.
    if (!built_) {
        graph_->SetActive(true);
        if (FAILED(filter_->LastResult()))
            return false;
        ICaptureGraphBuilder2* builder = nullptr;
        if (FAILED(graph_->QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder))))
            return false;
        // The format must be set before RenderStream connects the pins. An index past the end of
        // the list is passed over and the device keeps its own format.
        if (mode_ >= 0) {
            TPinList pins;
            TEnumMediaType formats;
            formats.EnumMediaType(capturePin(filter_->BaseFilter(), pins));
            IAMStreamConfig* config = nullptr;
            if (mode_ < formats.Count()
                && SUCCEEDED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter_->BaseFilter(),
                    IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
                config->SetFormat(&formats.Items(mode_).AMMediaType);
                config->Release();
            }
        }
        const HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, filter_->BaseFilter(),
            grabber_->BaseFilter(), window_->BaseFilter());
        builder->Release();
        if (FAILED(hr)) {
            teardown();
            return false;
        }
        built_ = true;
    }
    if (!graph_->Play())
        return false;
    previewing_ = true;
    if (OnStartPreview)
        OnStartPreview();
    return true;
}

void DspackFrameSource::StopPreview()
{
    armed_ = false;
    if (previewing_ && graph_->Active())
        graph_->Stop();
    previewing_ = false;
}

bool DspackFrameSource::RequestBitmap()
{
    if (!previewing_) {
        armed_ = false;
        return false;
    }
    armed_ = true;
    return true;
}

std::string DspackFrameSource::GetGraphConfig()
{
    if (!devices_ || device_ < 0 || device_ >= devices_->CountFilters())
        return {};
    // The mode comes first because a device name may hold commas: "2,Cam, rear" splits at the
    // first comma into 2 and "Cam, rear".
    return std::to_string(mode_) + "," + nameOf(devices_->Filters(device_).FriendlyName);
}

void DspackFrameSource::ApplyGraphConfig(const std::string& config)
{
    const size_t comma = config.find(',');
    if (comma == std::string::npos || !devices_)
        return;
    const std::string name = config.substr(comma + 1);
    for (int i = 0; i < devices_->CountFilters(); ++i) {
        if (nameOf(devices_->Filters(i).FriendlyName) == name) {
            selectDevice(i);
            // selectDevice has reset mode_, so it is set afterwards, and the handler is called
            // again because its first call came while mode_ was -1.
            mode_ = text::strToIntDef(config.substr(0, comma), -1);
            if (OnChangeDevice)
                OnChangeDevice();
            return;
        }
    }
}

bool DspackFrameSource::ExecuteGraphConfigDialog(QWidget* owner)
{
    if (!devices_)
        InitGraphBuilder();
    if (!devices_ || devices_->CountFilters() == 0)
        return false;
    QStringList names;
    for (int i = 0; i < devices_->CountFilters(); ++i)
        names << QString::fromStdU16String(devices_->Filters(i).FriendlyName);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(owner, QStringLiteral("Video device"), QStringLiteral("Device:"),
        names, std::max(device_, 0), false, &ok);
    if (!ok)
        return false;
    // Read before selectDevice, whose teardown clears the flag.
    const bool wasPreviewing = previewing_;
    selectDevice(static_cast<int>(names.indexOf(chosen)));
    if (wasPreviewing)
        StartPreview();
    return true;
}

std::vector<std::string> DspackFrameSource::VideoModeNames()
{
    std::vector<std::string> names;
    if (device_ < 0)
        return names;
    const bool wasActive = graph_->Active();
    if (!wasActive)
        graph_->SetActive(true);
    TPinList pins;
    TEnumMediaType formats;
    if (IPin* pin = capturePin(filter_->BaseFilter(), pins))
        formats.EnumMediaType(pin);
    // A position here is the index that SetVideoMode takes and StartPreview looks up in the same
    // enumeration, so entries must not be sorted or left out.
    for (int i = 0; i < formats.Count(); ++i)
        names.push_back(modeName(formats.Items(i).MediaDescription()));
    return names;
}

bool DspackFrameSource::SetVideoMode(int index)
{
    if (index < 0)
        return false;
    // The format is applied while the graph is built, so the old graph has to go. The upper limit
    // of the index is checked in StartPreview.
    teardown();
    mode_ = index;
    return true;
}

} // namespace zelcam::measure
