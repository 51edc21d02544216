// A small in-process server with two classes of one kind, for the tests of
// loading by class id, registration and unloading.
#include "platform/com/comserver.h"
#include "platform/com/tests/test_counter.h"

namespace {

using zelcam::com::ComServer;

class Counter final : public ITestCounter {
public:
    explicit Counter(ComServer::ModuleLock lock) : lock_(std::move(lock)) { }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITestCounter) {
            *object = static_cast<ITestCounter*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    int next() override { return ++value_; }

private:
    ComServer::ModuleLock lock_;
    ULONG references_ = 1;
    int value_ = 0;
};

IUnknown* createCounter(ComServer::ModuleLock lock) { return new Counter(std::move(lock)); }

// The classes in the order they register.
struct TestServer : ComServer {
    TestServer()
    {
        addClass(CLSID_TestCounter, "Test counter", createCounter);
        addClass(CLSID_TestCounterTwo, "Second test counter", createCounter);
    }
};

ComServer& server()
{
    static TestServer instance;
    return instance;
}

} // namespace

ZELCAM_COM_SERVER_EXPORTS(server())
