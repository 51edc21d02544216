#pragma once
// Creating objects of classes that in-process servers offer. A server is a
// shared library exporting DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer; it is found by class id under
// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32, whose default value is
// the library's path. A library stays loaded while it has objects and is
// unloaded by CoFreeUnusedLibraries once its DllCanUnloadNow agrees.
// Everything here runs on the user-interface thread.

#include <string>
#include <string_view>

#include "platform/com/com.h"

// REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND
// when its library does not load, CO_E_ERRORINDLL when it lacks the entry.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads every library loaded here whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Classes a process offers to itself (the media framework's own filters and
// pages): a registered class object is found before the registry is asked.
// The table holds one reference on the factory until the class is revoked.
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

namespace zelcam::com {

// Records the class with its description and its library as in-process
// server; no threading model is written.
HRESULT registerInprocServer(REFCLSID clsid, std::string_view description, const std::string& libraryPath);
// Removes the class's keys; a class not registered is no failure.
HRESULT unregisterInprocServer(REFCLSID clsid);
// The absolute path of the shared library (or program) holding address.
std::string modulePath(const void* address);

} // namespace zelcam::com
