/*
 * Presents one opened camera as a COM object with two control interfaces. Get and Set build a
 * fixed-size property record and send it through the object's own handle, which leads back to the
 * camera's driver instance; the NTSTATUS it answers returns as an HRESULT. GetRange instead reads
 * limits and default straight from the camera's property tables and sends a request only for the
 * capabilities. The COM object owns the device, and the handle and the raw camera pointers in its
 * controls depend on that ownership.
 */
#include "platform/dshow/ksproxy.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/usbcamd/stream_class.h"

namespace {

using zelcam::usbcamd::Camera;

// What the camera's handle names: its driver instance, kept open while the
// handle's owner lives.
class CameraDevice final : public zelcam::dshow::KsDeviceObject {
public:
    explicit CameraDevice(std::shared_ptr<Camera> camera) : camera_(std::move(camera)) { }

    HRESULT propertyRequest(PVOID inBuffer, ULONG inLength, PVOID outBuffer, ULONG outLength,
        ULONG* bytesReturned) override
    {
        ULONG actual = 0;
        const NTSTATUS status = camera_->deviceProperty(inBuffer, inLength, outBuffer, outLength, &actual);
        // STATUS_BUFFER_OVERFLOW is a warning code that NT_SUCCESS rejects, yet its count matters:
        // it is the size the value needs. After other failures the count stays 0.
        if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW)
            *bytesReturned = actual;
        return HresultFromNtStatus(status);
    }

    Camera* camera() const { return camera_.get(); }

private:
    std::shared_ptr<Camera> camera_;
};

// The 40-byte record both standard sets use, as property and as value.
struct ControlRecord {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
};
// The 24-byte KSPROPERTY and three 4-byte fields make 36 bytes, which 8-byte alignment rounds up
// to 40. The checks let one record stand in for both sets' structures.
static_assert(sizeof(ControlRecord) == 40);
static_assert(sizeof(ControlRecord) == sizeof(KSPROPERTY_VIDEOPROCAMP_S));
static_assert(sizeof(ControlRecord) == sizeof(KSPROPERTY_CAMERACONTROL_S));
static_assert(offsetof(ControlRecord, Value) == offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value));
static_assert(offsetof(ControlRecord, Flags) == offsetof(KSPROPERTY_CAMERACONTROL_S, Flags));

// The two standard sets differ only in their set id; the interface a call
// came through picks it.
struct Control {
    HANDLE handle;
    // Not owned; it stays valid because the KsCamera that contains this control also holds the
    // device.
    Camera* camera;
    const GUID* propertySet;

    HRESULT get(LONG property, LONG* value, LONG* flags) const
    {
        if (!value || !flags)
            return E_POINTER;
        ControlRecord record = request(property, KSPROPERTY_TYPE_GET);
        // The value buffer has the same layout as the property, header included, so the reply
        // starts as a copy whose value fields are zero.
        ControlRecord reply = record;
        ULONG bytes = 0;
        const HRESULT hr = KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &record, sizeof(record),
            &reply, sizeof(reply), &bytes);
        if (FAILED(hr))
            return hr;
        *value = reply.Value;
        *flags = static_cast<LONG>(reply.Flags);
        return S_OK;
    }

    HRESULT put(LONG property, LONG value, LONG flags) const
    {
        ControlRecord record = request(property, KSPROPERTY_TYPE_SET);
        record.Value = value;
        record.Flags = static_cast<ULONG>(flags);
        // In a set request the value buffer travels in the output position although it carries
        // data to the driver, so the filled record is passed in both places.
        ControlRecord data = record;
        ULONG bytes = 0;
        return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &record, sizeof(record), &data,
            sizeof(data), &bytes);
    }

    // The stream class keeps the item's value description (stepping
    // range and default) that a basic-support request would report.
    HRESULT range(LONG property, LONG* minimum, LONG* maximum, LONG* delta, LONG* defaultValue,
        LONG* capsFlags) const
    {
        if (!minimum || !maximum || !delta || !defaultValue || !capsFlags)
            return E_POINTER;
        // The table lookup below sends no request, so without this check a missing property on an
        // unplugged camera would be reported as not found.
        if (!camera->isConnected())
            return HresultFromNtStatus(STATUS_DEVICE_NOT_CONNECTED);
        const KSPROPERTY_ITEM* item = nullptr;
        for (const KSPROPERTY_SET& candidate : camera->devicePropertySets()) {
            if (!candidate.Set || !(*candidate.Set == *propertySet))
                continue;
            for (ULONG i = 0; i < candidate.PropertiesCount; ++i) {
                // The search doesn't stop at a match, so with duplicate entries the last one wins.
                // A negative property becomes a large unsigned id and normally matches nothing.
                if (candidate.PropertyItem[i].PropertyId == static_cast<ULONG>(property))
                    item = &candidate.PropertyItem[i];
            }
        }
        if (!item)
            return HresultFromNtStatus(STATUS_NOT_FOUND);
        const KSPROPERTY_VALUES* values = item->Values;
        bool haveRange = false, haveDefault = false;
        KSPROPERTY_STEPPING_LONG stepping {};
        LONG fallback = 0;
        // An item without a value description skips the loop and ends as not supported. For
        // example, a ranges list with 0 to 255 in steps of 1 and a values list flagged as default
        // holding 128 yield 0, 255, 1 and 128. Only the first member of a list is copied, and a
        // values list without the default flag is ignored.
        for (ULONG i = 0; values && i < values->MembersListCount; ++i) {
            const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
            if (list.MembersHeader.MembersCount == 0 || !list.Members)
                continue;
            if (list.MembersHeader.MembersFlags == KSPROPERTY_MEMBER_RANGES
                && list.MembersHeader.MembersSize >= sizeof(stepping)) {
                std::memcpy(&stepping, list.Members, sizeof(stepping));
                haveRange = true;
            } else if (list.MembersHeader.MembersFlags == KSPROPERTY_MEMBER_VALUES
                && (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT)
                && list.MembersHeader.MembersSize >= sizeof(LONG)) {
                std::memcpy(&fallback, list.Members, sizeof(fallback));
                haveDefault = true;
            }
        }
        if (!haveRange || !haveDefault)
            return HresultFromNtStatus(STATUS_NOT_SUPPORTED);
        // Capabilities come with the current value.
        ControlRecord record = request(property, KSPROPERTY_TYPE_GET);
        ControlRecord reply = record;
        ULONG bytes = 0;
        const HRESULT hr = KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &record, sizeof(record),
            &reply, sizeof(reply), &bytes);
        // The five outputs are written only past this point, so any failure leaves the caller's
        // variables untouched. A reply with zero capabilities is reported as manual control.
        if (FAILED(hr))
            return hr;
        *minimum = stepping.Bounds.SignedMinimum;
        *maximum = stepping.Bounds.SignedMaximum;
        *delta = static_cast<LONG>(stepping.SteppingDelta);
        *defaultValue = fallback;
        *capsFlags = reply.Capabilities ? static_cast<LONG>(reply.Capabilities) : VideoProcAmp_Flags_Manual;
        return S_OK;
    }

    ControlRecord request(LONG property, ULONG kind) const
    {
        ControlRecord record {};
        record.Property.Set = *propertySet;
        record.Property.Id = static_cast<ULONG>(property);
        record.Property.Flags = kind;
        return record;
    }
};

// One standard interface answered through its set.
template <class Interface>
class ControlPart : public Interface {
public:
    // Both interfaces declare methods with these same signatures, so overriding them directly in
    // KsCamera would give one body for both. A separate base per interface keeps the calls apart,
    // each with its own property set.
    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* delta, LONG* defaultValue,
        LONG* capsFlags) override
    {
        return control_.range(property, minimum, maximum, delta, defaultValue, capsFlags);
    }
    HRESULT Set(LONG property, LONG value, LONG flags) override { return control_.put(property, value, flags); }
    HRESULT Get(LONG property, LONG* value, LONG* flags) override { return control_.get(property, value, flags); }

protected:
    Control control_ {};
};

class KsCamera final : public IKsObject, public ControlPart<IAMVideoProcAmp>, public ControlPart<IAMCameraControl> {
public:
    // The device must be declared before the handle, since members are initialised in declaration
    // order and the handle is opened from the device.
    explicit KsCamera(std::shared_ptr<Camera> camera)
        : device_(std::make_shared<CameraDevice>(std::move(camera)))
        , handle_(zelcam::dshow::OpenKsHandle(device_))
    {
        // Both bases have a member named control_, so the qualification is needed to tell them
        // apart.
        ControlPart<IAMVideoProcAmp>::control_ = { handle_, device_->camera(), &PROPSETID_VIDCAP_VIDEOPROCAMP };
        ControlPart<IAMCameraControl>::control_ = { handle_, device_->camera(), &PROPSETID_VIDCAP_CAMERACONTROL };
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown is always answered with the IKsObject pointer, because COM clients compare that
        // pointer to decide whether two interfaces belong to one object. Each cast picks the right
        // base address before the type is lost in void.
        if (iid == IID_IUnknown || iid == IID_IKsObject) {
            *object = static_cast<IKsObject*>(this);
        } else if (iid == IID_IAMVideoProcAmp) {
            *object = static_cast<IAMVideoProcAmp*>(this);
        } else if (iid == IID_IAMCameraControl) {
            *object = static_cast<IAMCameraControl*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return references_.fetch_add(1) + 1; }
    ULONG Release() override
    {
        // The new count is kept in a local because the members are gone after the delete.
        const ULONG left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // The handle is lent, not given: it is closed when this object dies, so a caller has to hold a
    // reference while using it.
    HANDLE KsGetObjectHandle() override { return handle_; }

private:
    // Private, so the object can end only through Release. The body runs before the members are
    // destroyed, so the handle leaves the table while the device still exists.
    ~KsCamera() override { zelcam::dshow::CloseKsHandle(handle_); }

    std::shared_ptr<CameraDevice> device_; // keeps the driver instance open
    HANDLE handle_;
    std::atomic<ULONG> references_ { 1 };
};

} // namespace

HRESULT HresultFromNtStatus(NTSTATUS status)
{
    // Tested first, as it would otherwise fall to the general failure below. ERROR_MORE_DATA is
    // 234, so the result is 0x800700EA, which tells a caller to retry with a larger buffer.
    if (status == STATUS_BUFFER_OVERFLOW)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    if (NT_SUCCESS(status))
        return S_OK;
    switch (status) {
    case STATUS_NOT_SUPPORTED:
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    case STATUS_INVALID_PARAMETER:
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    case STATUS_BUFFER_TOO_SMALL:
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    case STATUS_NOT_FOUND:
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    case STATUS_NOT_IMPLEMENTED:
        return HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION);
    case STATUS_DEVICE_NOT_CONNECTED:
        return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    default:
        return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
}

namespace zelcam::dshow {

HRESULT CreateKsCameraObject(const std::string& deviceId, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto camera = usbcamd::DeviceManager::open(deviceId, &status);
    // A null camera with a success status is turned into a failure, so the caller never gets S_OK
    // with a null object. The name-not-found status is translated here because the general
    // conversion has no case for it.
    if (!camera)
        return status == STATUS_OBJECT_NAME_NOT_FOUND ? HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
                                                      : HresultFromNtStatus(NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL
                                                                                               : status);
    auto* created = new KsCamera(std::move(camera));
    // The new object starts with one reference. If the interface is supported the count goes from
    // 1 to 2 and back to 1, now the caller's; if not, the Release drops it to 0 and the object
    // deletes itself, closing its handle.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

} // namespace zelcam::dshow
