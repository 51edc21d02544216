// zelregsvr: registers an in-process server, as an installer does: loads the
// library and calls its DllRegisterServer (or, with -u, its
// DllUnregisterServer). The registry is the one of $ZELCAM_REGISTRY.
//
//   zelregsvr [-u] [-s] LIBRARY...
//     -u  unregister
//     -s  say nothing on success
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zelregsvr [-u] [-s] LIBRARY...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    bool silent = false;
    std::vector<const char*> libraries;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (std::strcmp(argv[i], "-s") == 0)
            silent = true;
        else if (argv[i][0] == '-')
            return usage();
        else
            libraries.push_back(argv[i]);
    }
    if (libraries.empty())
        return usage();

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    int failures = 0;
    for (const char* library : libraries) {
        // The server records the path it was loaded from: make it absolute.
        char resolved[PATH_MAX];
        const char* path = ::realpath(library, resolved) ? resolved : library;
        void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "zelregsvr: %s cannot be loaded: %s\n", library, ::dlerror());
            ++failures;
            continue;
        }
        auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entryName));
        const HRESULT hr = entry ? entry() : CO_E_ERRORINDLL;
        ::dlclose(handle);
        if (FAILED(hr)) {
            std::fprintf(stderr, "zelregsvr: %s in %s failed (0x%08X)\n", entryName, library,
                static_cast<unsigned>(hr));
            ++failures;
        } else if (!silent) {
            std::printf("%s in %s succeeded\n", entryName, library);
        }
    }
    return failures ? 1 : 0;
}
