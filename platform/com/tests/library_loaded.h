#pragma once
// Whether a shared library is in the process now, without loading it.
#include <dlfcn.h>

inline bool isLibraryLoaded(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}
