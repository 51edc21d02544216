/*
 * Takes property requests from a page, logs the control and custom-set requests before passing
 * them on, and returns the camera's answer unchanged. Control requests arrive through interfaces
 * handed out by RecordingFilter::QueryInterface, custom ones through the filter's handle, behind
 * which a Device receives them. Both routes end in the same CameraBehind, which is either the
 * driver or a set of in-memory tables. The control objects and the device belong to the filter and
 * refer back to it, so they share its log, and the control objects its reference count too.
 */
#include "proxy/tests/recording_filter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ks/ks.h"

namespace testing_proxy {

namespace {

std::string words(const CustomPropertyRequest& request)
{
    return std::to_string(request.Value0) + " " + std::to_string(request.Value1) + " " + std::to_string(request.Value2);
}

const char* setName(ControlSet set) { return set == ControlSet::ProcAmp ? "PA" : "CC"; }

constexpr HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

} // namespace

// --- DriverCamera ---------------------------------------------------------------

DriverCamera::DriverCamera(const std::string& deviceId)
{
    // On failure the pointers stay null and isOpen() is false. The request methods use them
    // unchecked, so ask isOpen() first.
    if (FAILED(zelcam::dshow::CreateKsCameraObject(deviceId, IID_IKsObject, reinterpret_cast<void**>(&ks_))))
        return;
    ks_->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp_));
    ks_->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cameraControl_));
}

// The constructor may have returned early, hence the null tests. The two queried interfaces go
// before the object they came from.
DriverCamera::~DriverCamera()
{
    if (procAmp_)
        procAmp_->Release();
    if (cameraControl_)
        cameraControl_->Release();
    if (ks_)
        ks_->Release();
}

HRESULT DriverCamera::get(ControlSet set, LONG property, LONG& value, LONG& flags)
{
    return set == ControlSet::ProcAmp ? procAmp_->Get(property, &value, &flags)
                                      : cameraControl_->Get(property, &value, &flags);
}

HRESULT DriverCamera::put(ControlSet set, LONG property, LONG value, LONG flags)
{
    return set == ControlSet::ProcAmp ? procAmp_->Set(property, value, flags)
                                      : cameraControl_->Set(property, value, flags);
}

HRESULT DriverCamera::custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes)
{
    return KsSynchronousDeviceControl(ks_->KsGetObjectHandle(), IOCTL_KS_PROPERTY, in, inLength, out, outLength,
        bytes);
}

// --- ScriptedCamera --------------------------------------------------------------

std::pair<LONG, LONG> ScriptedCamera::control(ControlSet set, LONG property) const
{
    auto it = controls.find({ set, property });
    // A property never set reads as value 0 with flags 2, the manual flag.
    return it == controls.end() ? std::pair<LONG, LONG> { 0, 2 } : it->second;
}

HRESULT ScriptedCamera::get(ControlSet set, LONG property, LONG& value, LONG& flags)
{
    if (refusedGets.count({ set, property }))
        return kRefused;
    std::tie(value, flags) = control(set, property);
    return S_OK;
}

HRESULT ScriptedCamera::put(ControlSet set, LONG property, LONG value, LONG flags)
{
    // Flags other than 1 (automatic) are stored as 2, so a SET with flags 0 reads back as 2.
    // setControl() stores flags as given.
    controls[{ set, property }] = { value, flags == 1 ? 1 : 2 };
    return S_OK;
}

HRESULT ScriptedCamera::custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes)
{
    // The reply has the request's layout, so even a SET needs an output buffer of full size.
    if (inLength < sizeof(CustomPropertyRequest) || outLength < sizeof(CustomPropertyRequest))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    CustomPropertyRequest request;
    std::memcpy(&request, in, sizeof(request));
    // The key includes the flags, so a GET of an id can fail while its SET works. A refused
    // request changes no table and leaves the output untouched.
    if (refusedCustom.count({ request.Id, request.Flags }))
        return kRefused;
    // Starting from a copy keeps the header fields in the reply and makes a SET echo its own
    // words.
    CustomPropertyRequest reply = request;
    if (request.Flags == KSPROPERTY_TYPE_SET) {
        switch (request.Id) {
        // Only selects what the next REQ_I2C_REG read returns. A register write carries its own
        // address and leaves this preset alone: after SET REQ_I2C_REG 96 1 7, reading the 7 back
        // takes SET REQ_I2C_ADDR 96 1 0 first.
        case REQ_I2C_ADDR:
            preset_ = { request.Value0, request.Value1 };
            break;
        case REQ_I2C_REG:
            registers[{ request.Value0, request.Value1 }] = request.Value2;
            break;
        // Unlike a register write, this also moves the preset: after SET REQ_ADD 5 10 20, a GET of
        // REQ_ADD returns 5 10 20 at once.
        case REQ_ADD:
            options[request.Value0] = { request.Value1, request.Value2 };
            optionPreset_ = request.Value0;
            break;
        case REQ_ADD_SELECT:
            optionPreset_ = request.Value0;
            break;
        case REQ_VIDEO_INPUT:
            replies[REQ_VIDEO_INPUT] = { request.Value0, request.Value1, 0 };
            break;
        case REQ_VIDEO_OUTPUT:
            replies[REQ_VIDEO_OUTPUT] = { request.Value0, 0, 0 };
            break;
        // Other ids are accepted without effect.
        default:
            break;
        }
    } else {
        switch (request.Id) {
        case REQ_DEVICE_ID:
            if (refuseModel)
                return kRefused;
            reply.Value0 = model;
            reply.Value1 = reply.Value2 = 0;
            break;
        // The address comes from the preset, not from the request's words. A register never
        // written reads as 0.
        case REQ_I2C_REG: {
            auto it = registers.find(preset_);
            reply.Value0 = preset_.first;
            reply.Value1 = preset_.second;
            reply.Value2 = it == registers.end() ? 0 : it->second;
            break;
        }
        case REQ_ADD: {
            auto it = options.find(optionPreset_);
            reply.Value0 = optionPreset_;
            reply.Value1 = it == options.end() ? 0 : it->second.first;
            reply.Value2 = it == options.end() ? 0 : it->second.second;
            break;
        }
        // Ids without an entry in replies succeed with three zeros.
        default: {
            auto it = replies.find(request.Id);
            const std::array<LONG, 3> words = it == replies.end() ? std::array<LONG, 3> {} : it->second;
            reply.Value0 = words[0];
            reply.Value1 = words[1];
            reply.Value2 = words[2];
            break;
        }
        }
    }
    std::memcpy(out, &reply, sizeof(reply));
    *bytes = sizeof(reply);
    return S_OK;
}

// --- RecordingFilter -----------------------------------------------------------------

template <class Interface, ControlSet Which>
class RecordingFilter::Control final : public Interface {
public:
    // Reference counting and queries go to the filter, so a page holding only this interface still
    // keeps the whole filter alive.
    explicit Control(RecordingFilter& outer) : outer_(outer) { }
    HRESULT QueryInterface(REFIID iid, void** object) override { return outer_.QueryInterface(iid, object); }
    ULONG AddRef() override { return outer_.AddRef(); }
    ULONG Release() override { return outer_.Release(); }
    HRESULT GetRange(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT Set(LONG property, LONG value, LONG flags) override
    {
        // Noted before the camera decides, so a refused SET is logged too.
        outer_.note(std::string(setName(Which)) + ".Set " + std::to_string(property) + " " + std::to_string(value)
            + " " + std::to_string(flags));
        return outer_.camera_->put(Which, property, value, flags);
    }
    HRESULT Get(LONG property, LONG* value, LONG* flags) override
    {
        outer_.note(std::string(setName(Which)) + ".Get " + std::to_string(property));
        if (!value || !flags)
            return E_POINTER;
        // Locals keep the caller's variables unchanged when the camera refuses.
        LONG v = 0, f = 0;
        const HRESULT hr = outer_.camera_->get(Which, property, v, f);
        if (SUCCEEDED(hr)) {
            *value = v;
            *flags = f;
        }
        return hr;
    }

private:
    RecordingFilter& outer_;
};

// The handle's object: custom requests, noted on their way through.
class RecordingFilter::Device final : public zelcam::dshow::KsDeviceObject {
public:
    explicit Device(RecordingFilter& outer) : outer_(outer) { }
    HRESULT propertyRequest(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) override
    {
        // Requests too short to decode, or of another property set, still reach the camera but
        // leave no log entry.
        if (inLength >= sizeof(CustomPropertyRequest)) {
            CustomPropertyRequest request;
            std::memcpy(&request, in, sizeof(request));
            if (request.Set == CustomPropertySet) {
                if (request.Flags == KSPROPERTY_TYPE_SET)
                    outer_.note("KS.Set " + std::to_string(request.Id) + " " + words(request));
                else
                    outer_.note("KS.Get " + std::to_string(request.Id));
            }
        }
        return outer_.camera_->custom(in, inLength, out, outLength, bytes);
    }

private:
    RecordingFilter& outer_;
};

RecordingFilter* RecordingFilter::create(std::shared_ptr<CameraBehind> camera)
{
    return new RecordingFilter(std::move(camera));
}

// Members initialise in declaration order, so device_ exists before OpenKsHandle needs it. The
// helpers only store the reference to the filter here.
RecordingFilter::RecordingFilter(std::shared_ptr<CameraBehind> camera)
    : camera_(std::move(camera))
    , procAmp_(std::make_unique<Control<IAMVideoProcAmp, ControlSet::ProcAmp>>(*this))
    , cameraControl_(std::make_unique<Control<IAMCameraControl, ControlSet::CameraControl>>(*this))
    , device_(std::make_shared<Device>(*this))
    , handle_(zelcam::dshow::OpenKsHandle(device_))
{
}

// The handle closes while device_ is still alive, since members are destroyed after this body.
RecordingFilter::~RecordingFilter() { zelcam::dshow::CloseKsHandle(handle_); }

ULONG RecordingFilter::Release()
{
    // The count is copied because references_ is gone once the object deletes itself.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT RecordingFilter::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Tested before any match, so withholding works for every interface, but pointers handed out
    // earlier stay usable.
    if (std::ranges::find(withheld_, iid) != withheld_.end())
        return E_NOINTERFACE;
    // Queries through the control objects also end here, so IUnknown gives the same pointer from
    // each interface, as COM identity requires.
    if (iid == IID_IUnknown || iid == IID_IKsObject)
        *object = static_cast<IKsObject*>(this);
    else if (iid == IID_IAMVideoProcAmp)
        *object = procAmp_.get();
    else if (iid == IID_IAMCameraControl)
        *object = cameraControl_.get();
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Release() of this class never deletes, so whoever creates the object owns it, and its public
// count shows whether references were balanced.
HRESULT PlainObject::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace testing_proxy
