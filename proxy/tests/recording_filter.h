#pragma once
// A capture filter for the pages under test. It answers IKsObject,
// IAMVideoProcAmp and IAMCameraControl as the camera's own filter does, and
// writes down every request that passes through it to the camera behind:
// the zelcam driver on a simulated camera, or a scripted camera for replies
// no simulated camera gives. The log reads like this:
//
//   PA.Get 7            proc-amp GET of property 7
//   PA.Set 2 -5 2       proc-amp SET of property 2, value -5, flags 2
//   CC.Set 4 256 1      camera-control SET
//   KS.Set 4 96 1 0     custom-set SET of id 4 with its three words
//   KS.Get 3            custom-set GET of id 3

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/custom_property_set.h"
#include "platform/dshow/ksproxy.h"

namespace testing_proxy {

enum class ControlSet { ProcAmp, CameraControl };

// What stands behind the filter.
class CameraBehind {
public:
    virtual ~CameraBehind() = default;
    virtual HRESULT get(ControlSet set, LONG property, LONG& value, LONG& flags) = 0;
    virtual HRESULT put(ControlSet set, LONG property, LONG value, LONG flags) = 0;
    // A request of the custom set, as KsSynchronousDeviceControl carries it.
    virtual HRESULT custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) = 0;
};

// The zelcam driver on the camera of a device id, through the Kernel
// Streaming proxy a program uses.
class DriverCamera final : public CameraBehind {
public:
    explicit DriverCamera(const std::string& deviceId);
    ~DriverCamera() override;
    bool isOpen() const { return ks_ != nullptr; }

    HRESULT get(ControlSet set, LONG property, LONG& value, LONG& flags) override;
    HRESULT put(ControlSet set, LONG property, LONG value, LONG flags) override;
    HRESULT custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) override;

private:
    IKsObject* ks_ = nullptr;
    IAMVideoProcAmp* procAmp_ = nullptr;
    IAMCameraControl* cameraControl_ = nullptr;
};

// A camera that answers from its tables: standard properties keep what was
// set (flags included), the custom set follows the preset protocol over a
// register table and an option table. Requests can be refused one by one.
class ScriptedCamera final : public CameraBehind {
public:
    explicit ScriptedCamera(LONG model) : model(model) { }

    HRESULT get(ControlSet set, LONG property, LONG& value, LONG& flags) override;
    HRESULT put(ControlSet set, LONG property, LONG value, LONG flags) override;
    HRESULT custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) override;

    void setControl(ControlSet set, LONG property, LONG value, LONG flags = 2) { controls[{ set, property }] = { value, flags }; }
    std::pair<LONG, LONG> control(ControlSet set, LONG property) const;

    LONG model;
    bool refuseModel = false;
    std::map<std::pair<ControlSet, LONG>, std::pair<LONG, LONG>> controls; // value, flags
    std::map<std::pair<LONG, LONG>, LONG> registers;                       // (target, register) -> value
    // Options of REQ_ADD by sub-id: the two words after the sub-id.
    std::map<LONG, std::pair<LONG, LONG>> options;
    // The reply words of the other reads (device state, input, output), by
    // id; a SET of the input or output changes them.
    std::map<ULONG, std::array<LONG, 3>> replies;
    std::set<std::pair<ControlSet, LONG>> refusedGets;
    std::set<std::pair<ULONG, ULONG>> refusedCustom; // (id, KSPROPERTY_TYPE_GET or _SET)

private:
    std::pair<LONG, LONG> preset_ { 0, 0 };
    LONG optionPreset_ = 0;
};

class RecordingFilter final : public IKsObject {
public:
    // With one reference, released by Release().
    static RecordingFilter* create(std::shared_ptr<CameraBehind> camera);

    // The filter as the frame hands it to the pages.
    IUnknown* unknown() { return static_cast<IKsObject*>(this); }
    CameraBehind& camera() { return *camera_; }

    // The requests since the last take(), and forgets them.
    std::vector<std::string> take() { return std::exchange(log_, {}); }
    const std::vector<std::string>& log() const { return log_; }
    // An interface the filter then no longer offers, as another maker's
    // filter would not.
    void withhold(const IID& iid) { withheld_.push_back(iid); }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;
    HANDLE KsGetObjectHandle() override { return handle_; }

    ULONG references() const { return references_; }

private:
    template <class Interface, ControlSet Which>
    class Control;
    class Device;

    explicit RecordingFilter(std::shared_ptr<CameraBehind> camera);
    ~RecordingFilter() override;

    void note(std::string entry) { log_.push_back(std::move(entry)); }

    std::shared_ptr<CameraBehind> camera_;
    std::unique_ptr<Control<IAMVideoProcAmp, ControlSet::ProcAmp>> procAmp_;
    std::unique_ptr<Control<IAMCameraControl, ControlSet::CameraControl>> cameraControl_;
    std::shared_ptr<Device> device_;
    HANDLE handle_ = nullptr;
    std::vector<std::string> log_;
    std::vector<IID> withheld_;
    ULONG references_ = 1;
};

// An object with IUnknown alone: a capture filter that is not ours.
class PlainObject final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    ULONG references = 1;
};

} // namespace testing_proxy
