#pragma once
// The inside of an in-process server: its classes, their factories, the
// count of live objects and locks that DllCanUnloadNow answers from, and
// self-registration. A server library keeps one ComServer, fills it with its
// classes in a fixed order and exports the four entry points with
// ZELCAM_COM_SERVER_EXPORTS; it is built with zelcam_com_server() so that
// nothing else of it is visible.

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace zelcam::com {

class ComServer {
public:
    // Held by every live object of the server: the library stays loaded
    // while one exists. Wholly inline, so it counts in the server that made
    // it whichever library ends the object.
    class ModuleLock {
    public:
        ModuleLock() = default;
        explicit ModuleLock(std::atomic<long>* count) : count_(count)
        {
            if (count_)
                count_->fetch_add(1);
        }
        ModuleLock(ModuleLock&& other) noexcept : count_(std::exchange(other.count_, nullptr)) { }
        ModuleLock& operator=(ModuleLock&& other) noexcept
        {
            if (this != &other) {
                release();
                count_ = std::exchange(other.count_, nullptr);
            }
            return *this;
        }
        ModuleLock(const ModuleLock&) = delete;
        ModuleLock& operator=(const ModuleLock&) = delete;
        ~ModuleLock() { release(); }

    private:
        void release()
        {
            if (count_)
                count_->fetch_sub(1);
            count_ = nullptr;
        }
        std::atomic<long>* count_ = nullptr;
    };

    // Makes a new object that holds lock and one reference, or nullptr.
    using Creator = IUnknown* (*)(ModuleLock lock);

    ComServer();
    ComServer(const ComServer&) = delete;
    ComServer& operator=(const ComServer&) = delete;
    ~ComServer();

    void addClass(const CLSID& clsid, std::string description, Creator create);

    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object);
    HRESULT canUnloadNow() const { return count_.load() == 0 ? S_OK : S_FALSE; }
    // Registers every class with the library that holds addressInLibrary.
    HRESULT registerServer(const void* addressInLibrary) const;
    HRESULT unregisterServer() const;

    ModuleLock lock() { return ModuleLock(&count_); }

private:
    class Factory;

    std::vector<std::unique_ptr<Factory>> factories_;
    std::atomic<long> count_ { 0 };
};

} // namespace zelcam::com

// The four entry points, calling the ComServer& that `server` names (for
// example a function returning the library's one server).
#define ZELCAM_COM_SERVER_EXPORTS(server)                                                                     \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                             \
        REFCLSID clsid, REFIID iid, void** object)                                                           \
    {                                                                                                         \
        return (server).getClassObject(clsid, iid, object);                                                  \
    }                                                                                                         \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return (server).canUnloadNow(); } \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                             \
    {                                                                                                         \
        return (server).registerServer(reinterpret_cast<const void*>(&DllRegisterServer));                   \
    }                                                                                                         \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                           \
    {                                                                                                         \
        return (server).unregisterServer();                                                                   \
    }
