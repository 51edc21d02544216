/*
 * Hands out class objects from a list of factories that the server owns. A request is matched by
 * class id, and the factory then makes the object through its Creator, passing it a lock on the
 * server's count. Factory references, LockServer and object locks all move that one count, and the
 * library may unload when it is zero. Registration and its removal walk the same list.
 */
#include "platform/com/comserver.h"

#include "platform/com/inproc.h"

namespace zelcam::com {

class ComServer::Factory final : public IClassFactory {
public:
    Factory(ComServer& server, const CLSID& clsid, std::string description, Creator create)
        : server_(server), clsid_(clsid), description_(std::move(description)), create_(create)
    {
    }

    const CLSID& clsid() const { return clsid_; }
    const std::string& description() const { return description_; }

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
    // A factory lives as long as its server; a reference to it counts as a
    // lock of the library.
    ULONG AddRef() override { return static_cast<ULONG>(server_.count_.fetch_add(1) + 1); }
    // The result is the count of the whole server, not of this factory, and reaching 0 deletes
    // nothing.
    ULONG Release() override { return static_cast<ULONG>(server_.count_.fetch_sub(1) - 1); }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IUnknown* created = create_(server_.lock());
        if (!created)
            return E_OUTOFMEMORY;
        const HRESULT hr = created->QueryInterface(iid, object);
        // Drops the Creator's reference. After a successful query the caller's own remains (1, 2,
        // 1); after a failed one the object ends here (1, 0).
        created->Release();
        return hr;
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            server_.count_.fetch_add(1);
        else
            server_.count_.fetch_sub(1);
        return S_OK;
    }

private:
    ComServer& server_;
    CLSID clsid_;
    std::string description_;
    Creator create_;
};

ComServer::ComServer() = default;
ComServer::~ComServer() = default;

void ComServer::addClass(const CLSID& clsid, std::string description, Creator create)
{
    factories_.push_back(std::make_unique<Factory>(*this, clsid, std::move(description), create));
}

HRESULT ComServer::getClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // With a class id added twice, the first one added answers.
    for (const auto& factory : factories_) {
        if (factory->clsid() == clsid)
            return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::registerServer(const void* addressInLibrary) const
{
    const std::string path = modulePath(addressInLibrary);
    if (path.empty())
        return SELFREG_E_CLASS;
    // Stops at the first failure; classes registered before it stay registered.
    for (const auto& factory : factories_) {
        const HRESULT hr = registerInprocServer(factory->clsid(), factory->description(), path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ComServer::unregisterServer() const
{
    HRESULT result = S_OK;
    // Goes on after a failure so that the other classes are still removed; the last failure is the
    // one returned.
    for (const auto& factory : factories_) {
        const HRESULT hr = unregisterInprocServer(factory->clsid());
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

} // namespace zelcam::com
