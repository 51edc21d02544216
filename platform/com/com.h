#pragma once
// The component object model as the programs use it: result codes,
// interface ids, IUnknown and IClassFactory, task memory. Interfaces are
// abstract C++ classes; an object lives as long as someone holds a
// reference. Classes live in in-process servers (platform/com/inproc.h,
// platform/com/comserver.h).

#include <atomic>
#include <cstdint>

#include "platform/kernel/winerror.h"
#include "platform/kernel/wintypes.h"
#include "platform/ks/guid.h"

using HRESULT = int32_t;
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A Win32 error as a failure of the Win32 facility (7); 0 stays success.
constexpr HRESULT HRESULT_FROM_WIN32(ULONG error)
{
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : MakeHresult((error & 0xFFFFu) | (7u << 16) | 0x80000000u);
}

inline constexpr IID IID_IUnknown = zelcam::ks::GuidFromText("00000000-0000-0000-C000-000000000046");

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go away through Release, never delete.
    virtual ~IUnknown() = default;
};

inline constexpr IID IID_IClassFactory = zelcam::ks::GuidFromText("00000001-0000-0000-C000-000000000046");

struct IClassFactory : IUnknown {
    // outer is for aggregation, which no class of ours offers.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server loaded while locked, without an object of it.
    virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

using OLECHAR = WCHAR;

// Memory that one side allocates and the other frees (page titles, page
// lists).
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* memory);

namespace zelcam::com {

// An object of one interface that lives as long as it is referenced:
// QueryInterface answers IUnknown and the interface's id, AddRef and
// Release count, the last Release deletes.
template <class Interface>
class Object : public Interface {
public:
    explicit Object(const IID& iid) : iid_(iid) { }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return references_.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~Object() override = default;

private:
    IID iid_;
    std::atomic<ULONG> references_ { 1 };
};

} // namespace zelcam::com
