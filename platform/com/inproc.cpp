/*
 * Finds the factory for a class id and creates objects through it. CoGetClassObject asks the
 * process's own table first, then reads the library path from the registry, opens the library if
 * it is not yet in the map and calls its DllGetClassObject. CoCreateInstance builds on that and
 * keeps the factory only for the one call. The registration functions at the end write and remove
 * the same keys that the lookup reads.
 */
#include "platform/com/inproc.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/winreg.h"

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

struct LoadedLibrary {
    void* handle = nullptr;
    GetClassObjectEntry getClassObject = nullptr;
    CanUnloadNowEntry canUnloadNow = nullptr;
};

// By path, so a library serving several classes is opened once.
std::map<std::string, LoadedLibrary>& loadedLibraries()
{
    static std::map<std::string, LoadedLibrary> libraries;
    return libraries;
}

std::string classKey(REFCLSID clsid) { return "CLSID\\" + zelcam::ks::GuidToString(clsid); }

bool readServerPath(REFCLSID clsid, std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, (classKey(clsid) + "\\InprocServer32").c_str(), 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this call only learns the type and size; the second one fetches the data.
    LSTATUS status = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size);
    // One zeroed byte more than the value, so the text ends even when it was stored without a
    // terminator.
    std::vector<BYTE> data(size + 1, 0);
    if (status == ERROR_SUCCESS && type == REG_SZ)
        status = RegQueryValueEx(key, nullptr, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    path = reinterpret_cast<const char*>(data.data());
    // An empty path counts as not registered.
    return !path.empty();
}

struct LocalClass {
    CLSID clsid;
    IUnknown* factory;
};

// By cookie; the objects may be created from any thread.
std::mutex gLocalMutex;
std::map<DWORD, LocalClass> gLocalClasses;
DWORD gNextCookie = 1;

IUnknown* findLocalClass(REFCLSID clsid)
{
    std::lock_guard lock(gLocalMutex);
    for (auto& [cookie, entry] : gLocalClasses) {
        if (entry.clsid == clsid) {
            // The reference is taken under the lock, so a revoke on another thread cannot drop the
            // last one first. The caller releases it.
            entry.factory->AddRef();
            return entry.factory;
        }
    }
    return nullptr;
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD, DWORD* cookie)
{
    if (!factory || !cookie)
        return E_POINTER;
    if (!(context & CLSCTX_INPROC_SERVER))
        return E_INVALIDARG;
    factory->AddRef();
    std::lock_guard lock(gLocalMutex);
    *cookie = gNextCookie++;
    // Each registration gets its own entry, even for a class id already present. The search runs
    // in cookie order, so the lowest cookie answers until it is revoked.
    gLocalClasses.emplace(*cookie, LocalClass { clsid, factory });
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* factory = nullptr;
    {
        std::lock_guard lock(gLocalMutex);
        auto it = gLocalClasses.find(cookie);
        if (it == gLocalClasses.end())
            return E_INVALIDARG;
        factory = it->second.factory;
        gLocalClasses.erase(it);
    }
    // Released after the lock is gone: the last release may run the factory's own code, and a call
    // from there back into this table would block on the mutex.
    factory->Release();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // A local class settles the request, even when its factory refuses the interface; the registry
    // is then not asked.
    if (IUnknown* factory = findLocalClass(clsid)) {
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    std::string path;
    if (!readServerPath(clsid, path))
        return REGDB_E_CLASSNOTREG;
    auto& libraries = loadedLibraries();
    auto it = libraries.find(path);
    if (it == libraries.end()) {
        LoadedLibrary library;
        // RTLD_NOW makes unresolved functions fail here rather than at a later call. RTLD_LOCAL
        // keeps the library's symbols out of the lookup for others, as every server exports the
        // same entry names.
        library.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library.handle)
            return CO_E_DLLNOTFOUND;
        library.getClassObject = reinterpret_cast<GetClassObjectEntry>(::dlsym(library.handle, "DllGetClassObject"));
        library.canUnloadNow = reinterpret_cast<CanUnloadNowEntry>(::dlsym(library.handle, "DllCanUnloadNow"));
        // Both entries are required, since unloading later depends on the second. A library that
        // lacks one is not kept in the map, so the next request tries it afresh.
        if (!library.getClassObject || !library.canUnloadNow) {
            ::dlclose(library.handle);
            return CO_E_ERRORINDLL;
        }
        it = libraries.emplace(path, library).first;
    }
    return it->second.getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The new object does not need this reference: a ComServer object holds its own lock on the
    // library.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries()
{
    auto& libraries = loadedLibraries();
    for (auto it = libraries.begin(); it != libraries.end();) {
        if (it->second.canUnloadNow() == S_OK) {
            ::dlclose(it->second.handle);
            // The entry pointers point into the closed library, so they go with it; a later
            // request opens it again. erase gives the next entry, which is why the loop header
            // does not advance.
            it = libraries.erase(it);
        } else {
            ++it;
        }
    }
}

namespace zelcam::com {

HRESULT registerInprocServer(REFCLSID clsid, std::string_view description, const std::string& libraryPath)
{
    // Key i takes value i as its default value: the description on the class key, the library path
    // on the inner one.
    const std::string keys[] = { classKey(clsid), classKey(clsid) + "\\InprocServer32" };
    const std::string values[] = { std::string(description), libraryPath };
    for (int i = 0; i < 2; ++i) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyEx(HKEY_CLASSES_ROOT, keys[i].c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) {
            // The size counts the terminating zero, as REG_SZ data does.
            status = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(values[i].c_str()),
                static_cast<DWORD>(values[i].size() + 1));
            RegCloseKey(key);
        }
        if (status != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregisterInprocServer(REFCLSID clsid)
{
    // The inner key goes first, because Win32 does not delete a key that still has subkeys. The
    // outer one is tried even if this fails.
    const LSTATUS inner = RegDeleteKey(HKEY_CLASSES_ROOT, (classKey(clsid) + "\\InprocServer32").c_str());
    const LSTATUS outer = RegDeleteKey(HKEY_CLASSES_ROOT, classKey(clsid).c_str());
    const auto ok = [](LSTATUS s) { return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND; };
    return ok(inner) && ok(outer) ? S_OK : SELFREG_E_CLASS;
}

std::string modulePath(const void* address)
{
    Dl_info info {};
    // An address in no loaded library gives an empty path, which registerServer reports as a
    // failure.
    if (!::dladdr(address, &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    // The loader may know the library by a relative name or a link; if that cannot be resolved,
    // the loader's name is returned unchanged.
    if (!::realpath(info.dli_fname, resolved))
        return info.dli_fname;
    return resolved;
}

} // namespace zelcam::com
