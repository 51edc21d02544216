// The framework's classes, offered to this process by class id.
#include "platform/dshow/filter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/graph.h"

namespace zelcam::dshow {

// Offers the framework's classes to CoCreateInstance inside this process. RegisterMediaClasses
// starts GStreamer, then pairs each class id with a small creation function, wraps that function
// in a ClassFactory and registers the factory. A later creation request reaches the factory's
// CreateInstance, which calls the function and asks the new object for the wanted interface.
// Nothing is created at registration time beyond the factories themselves.
ICaptureGraphBuilder2* createCaptureGraphBuilder();
ICreateDevEnum* createSystemDeviceEnum();
IUnknown* createStreamFormatPage();

namespace {

// One class serves all the ids, since what differs between them is held in the creation function.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(std::function<IUnknown*()> create) : create_(std::move(create)) { }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Registered for the life of the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The function hands over one reference. QueryInterface adds the caller's on success, so
        // the Release leaves the caller as sole owner, or drops the object when the interface is
        // refused.
        IUnknown* created = create_();
        if (!created)
            return E_OUTOFMEMORY;
        const HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::function<IUnknown*()> create_;
};

} // namespace

void ensureGstreamer()
{
    // The program may have initialised GStreamer already, with its own arguments.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

void RegisterMediaClasses()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until registration is done; later calls
    // return at once.
    std::call_once(once, [] {
        ensureGstreamer();
        // The factories stay for the life of the process.
        static auto* factories = new std::vector<std::unique_ptr<ClassFactory>>;
        const auto offer = [](REFCLSID clsid, std::function<IUnknown*()> create) {
            // Registration gets the bare pointer, so factories are held by unique_ptr: the vector
            // may move its elements as it grows, but the factories stay put.
            factories->push_back(std::make_unique<ClassFactory>(std::move(create)));
            DWORD cookie = 0;
            CoRegisterClassObject(clsid, factories->back().get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        };
        offer(CLSID_FilterGraph, [] { return static_cast<IGraphBuilder*>(new FilterGraph); });
        offer(CLSID_CaptureGraphBuilder2, [] { return static_cast<IUnknown*>(createCaptureGraphBuilder()); });
        offer(CLSID_SystemDeviceEnum, [] { return static_cast<IUnknown*>(createSystemDeviceEnum()); });
        offer(CLSID_StreamFormatPropertyPage, [] { return createStreamFormatPage(); });
        for (const CLSID* clsid : { &CLSID_SampleGrabber, &CLSID_NullRenderer, &CLSID_VideoRenderer,
                 &CLSID_VideoMixingRenderer, &CLSID_DSoundRender, &CLSID_SmartTee, &CLSID_InfTee, &CLSID_AviDest,
                 &CLSID_FileWriter, &CLSID_DVSplitter, &CLSID_DVVideoCodec }) {
            // Captured by value, as the function runs long after this loop has ended.
            const CLSID id = *clsid;
            offer(id, [id] { return static_cast<IUnknown*>(static_cast<IBaseFilter*>(createFilter(id))); });
        }
    });
}

} // namespace zelcam::dshow
