// The device property sets, the routing of property requests, the GET
// replies of the camera controls and the video-control set.
#include "driver/properties.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "driver/bridge.h"
#include "driver/models/models.h"
#include "driver/sensor_bus.h"

namespace {

// --- The item tables ---------------------------------------------------------

// One camera control as declared to the stream class: the advertised range
// and default, and the control it carries. The order is the declaration
// order.
struct ControlItemRow {
    // Key of the table: controlFor compares it with the Id of a request, so an id may appear only
    // once per table; a second row with the same id would be declared but never reached by the
    // lookup.
    ULONG id;
    LONG minimum;
    LONG maximum;
    LONG defaultValue;
    ControlIndex control;
};

// Each table serves twice: describeControls declares its rows to the stream class, and controlFor
// maps a requested id back to the control. A new row therefore needs a matching row in
// kControlReplies, or its GET answers 0. The ranges are only what is advertised; ApplyControl
// checks a SET against the model's own limit.
constexpr ControlItemRow kProcAmpItems[] = {
    // id                                             range           default  ControlIndex
    { KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, -2047, 2047, 0, CONTROL_BRIGHTNESS },
    { KSPROPERTY_VIDEOPROCAMP_SHARPNESS, 0, 255, 72, CONTROL_SHARPNESS },
    { KSPROPERTY_VIDEOPROCAMP_SATURATION, 0, 255, 96, CONTROL_SATURATION },
    { KSPROPERTY_VIDEOPROCAMP_CONTRAST, -511, 2047, 0, CONTROL_CONTRAST },
    { KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, -1023, 1023, 0, CONTROL_WHITEBALANCE },
    { KSPROPERTY_VIDEOPROCAMP_HUE, -127, 127, 0, CONTROL_HUE },
    { KSPROPERTY_VIDEOPROCAMP_GAMMA, 0, 3, 2, CONTROL_GAMMA },
    { KSPROPERTY_VIDEOPROCAMP_COLORENABLE, 0, 1, 1, CONTROL_COLORENABLE },
    { KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, 0, 4095, 0, CONTROL_BACKLIGHT },
    { KSPROPERTY_VIDEOPROCAMP_GAIN, 0, 511, 0, CONTROL_GAIN },
};

// Exposure is the one control here whose maximum, 131071 or 0x1FFFF, needs more than 16 bits. That
// is why its reply row uses Reply::Whole, while the others fit the 16-bit encodings.
constexpr ControlItemRow kCameraControlItems[] = {
    // id                                 range           default  ControlIndex
    { KSPROPERTY_CAMERACONTROL_EXPOSURE, 0, 131071, 500, CONTROL_EXPOSURE },
    { KSPROPERTY_CAMERACONTROL_IRIS, 0, 4095, 0, CONTROL_IRIS },
    { KSPROPERTY_CAMERACONTROL_ZOOM, 0, 3, 0, CONTROL_ZOOM },
    { KSPROPERTY_CAMERACONTROL_PAN, 0, 2047, 0, CONTROL_PAN },
    { KSPROPERTY_CAMERACONTROL_ROLL, 0, 65535, 20, CONTROL_ROLL },
    { KSPROPERTY_CAMERACONTROL_TILT, 0, 2047, 0, CONTROL_TILT },
    { KSPROPERTY_CAMERACONTROL_FOCUS, 0, 65535, 88, CONTROL_FOCUS },
};

// The custom set: every id has the range below and default 0.
struct CustomItemRow {
    ULONG id;
    LONG minimum;
    LONG maximum;
    // Handed to PropertyItem as the declared GET and SET support; the device id and state rows are
    // declared for GET only.
    bool get;
    bool set;
};

constexpr CustomItemRow kCustomItems[] = {
    // id                range       GET    SET
    { REQ_DEVICE_ID, 0, 255, true, false },
    { REQ_DEVICE_STATE, 0, 255, true, false },
    { REQ_VIDEO_INPUT, 0, 3, true, true },
    { REQ_I2C_REG, 0, 65535, true, true },
    { REQ_I2C_ADDR, 0, 65535, true, true },
    { REQ_PORT_D, 0, 65535, true, true },
    { REQ_VIDEO_OUTPUT, 0, 3, true, true },
    { REQ_ADD, 0, 255, true, true },
    { REQ_ADD_SELECT, 0, 65535, true, true },
};

// Unlike the other two row types this one has no range or default, because the video-control items
// are declared without a value description.
struct VideoControlItemRow {
    ULONG id;
    bool get;
    bool set;
    ULONG minProperty;
    ULONG minData;
};

// The sizes follow the KS structures: the 24-byte property header plus the fields of each record,
// for example 24 + 4 + 4 = 32 for CAPS. FRAME_RATES declares 0 data bytes because its reply length
// varies and a caller may first ask for the size with an empty buffer.
constexpr VideoControlItemRow kVideoControlItems[] = {
    { KSPROPERTY_VIDEOCONTROL_CAPS, true, false, 32, 32 },
    { KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, true, false, 56, 56 },
    { KSPROPERTY_VIDEOCONTROL_FRAME_RATES, true, false, 40, 0 },
    { KSPROPERTY_VIDEOCONTROL_MODE, true, true, 32, 32 },
};

// Size of KSPROPERTY_VIDEOPROCAMP_S: the 24-byte header and three 4-byte fields make 36, padded to
// 40 by the 8-byte alignment of the header. The camera-control record has the same layout, so both
// sets share this value.
constexpr ULONG kControlRecordSize = 40;
constexpr ULONG kSerializedSize = 4;
// Used as the reply to CAPS and also as the mask of a MODE SET, where either bit is enough to
// raise the still trigger.
constexpr ULONG kVideoControlCapabilities = KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger;
// The maximum rate reported when no slower step had to be taken: 5 frames a
// second, in 100 ns units.
constexpr LONGLONG kMaxAvailableFrameInterval = 2'000'000;

// The value description of one item: a stepping range and a default list.
// The default list's header reads member size 4 and count 4, so four values
// stand behind it, the first being the default.
struct ValueDescription {
    // The members point at each other: values refers to lists, and lists refers to range and
    // defaults. Once describe() has run the object must stay where it is, since a copy would still
    // point into the original.
    KSPROPERTY_STEPPING_LONG range {};
    std::array<LONG, 4> defaults {};
    std::array<KSPROPERTY_MEMBERSLIST, 2> lists {};
    KSPROPERTY_VALUES values {};

    // Fills the description in place. Each header gives the size and number of the elements behind
    // its Members pointer, so a change to an array here must be matched in its header.
    void describe(LONG minimum, LONG maximum, LONG defaultValue)
    {
        range.SteppingDelta = 1;
        range.Reserved = 0;
        range.Bounds.SignedMinimum = minimum;
        range.Bounds.SignedMaximum = maximum;
        defaults = { defaultValue, 0, 0, 0 };
        lists[0].MembersHeader = { KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0 };
        lists[0].Members = &range;
        lists[1].MembersHeader = { KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 4, KSPROPERTY_MEMBER_FLAG_DEFAULT };
        lists[1].Members = defaults.data();
        // The value type is a 32-bit signed integer, which matches the LONG range and the LONG
        // defaults.
        values.PropTypeSet = KSIDENTIFIER { KSPROPTYPESETID_General, VT_I4, 0 };
        values.MembersListCount = static_cast<ULONG>(lists.size());
        values.MembersList = lists.data();
    }
};

// Parallel arrays: items[i] holds a pointer to descriptions[i].values, so both must live equally
// long and the whole object must not be moved after it is filled.
template <std::size_t N> struct DescribedItems {
    std::array<ValueDescription, N> descriptions {};
    std::array<KSPROPERTY_ITEM, N> items {};
};

// Takes the destination by reference instead of returning it, because the items keep addresses
// inside it. N is shared by the rows and the output, so a table of another length does not
// compile.
template <std::size_t N> void describeControls(DescribedItems<N>& out, const ControlItemRow (&rows)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        out.descriptions[i].describe(rows[i].minimum, rows[i].maximum, rows[i].defaultValue);
        out.items[i] = zelcam::ks::PropertyItem(
            rows[i].id, true, true, kControlRecordSize, kControlRecordSize, &out.descriptions[i].values);
        // Set after the assignment above, which replaces the whole item and would overwrite an
        // earlier value.
        out.items[i].SerializedSize = kSerializedSize;
    }
}

// Built once; the stream class keeps pointers into it for the driver's life.
struct PropertyTables {
    DescribedItems<std::size(kProcAmpItems)> procAmp;
    DescribedItems<std::size(kCameraControlItems)> cameraControl;
    DescribedItems<std::size(kCustomItems)> custom;
    // Plain items only; there are no descriptions to keep alive beside them.
    std::array<KSPROPERTY_ITEM, std::size(kVideoControlItems)> videoControl {};
    std::array<KSPROPERTY_SET, 4> sets {};

    // Fills the items first and then the sets that point at them. All the pointers lead into this
    // same object, so it has to be constructed at its final address.
    PropertyTables()
    {
        describeControls(procAmp, kProcAmpItems);
        describeControls(cameraControl, kCameraControlItems);
        for (std::size_t i = 0; i < std::size(kCustomItems); ++i) {
            const CustomItemRow& row = kCustomItems[i];
            custom.descriptions[i].describe(row.minimum, row.maximum, 0);
            custom.items[i] = zelcam::ks::PropertyItem(row.id, row.get, row.set, sizeof(CustomPropertyRequest),
                sizeof(CustomPropertyRequest), &custom.descriptions[i].values);
            custom.items[i].SerializedSize = kSerializedSize;
        }
        for (std::size_t i = 0; i < std::size(kVideoControlItems); ++i) {
            const VideoControlItemRow& row = kVideoControlItems[i];
            videoControl[i] = zelcam::ks::PropertyItem(row.id, row.get, row.set, row.minProperty, row.minData);
        }
        // The order of the sets is only the declaration order; DispatchDeviceProperty picks the
        // handler by GUID. The trailing 0 and nullptr declare no fast I/O table.
        sets[0] = KSPROPERTY_SET { &CustomPropertySet, static_cast<ULONG>(custom.items.size()), custom.items.data(), 0,
            nullptr };
        sets[1] = KSPROPERTY_SET { &PROPSETID_VIDCAP_VIDEOPROCAMP, static_cast<ULONG>(procAmp.items.size()),
            procAmp.items.data(), 0, nullptr };
        sets[2] = KSPROPERTY_SET { &PROPSETID_VIDCAP_CAMERACONTROL, static_cast<ULONG>(cameraControl.items.size()),
            cameraControl.items.data(), 0, nullptr };
        sets[3] = KSPROPERTY_SET { &PROPSETID_VIDCAP_VIDEOCONTROL, static_cast<ULONG>(videoControl.size()),
            videoControl.data(), 0, nullptr };
    }
};

// The first call builds the tables inside the static object itself, with no copy that would break
// the inner pointers. Later calls return the same object, so pointers handed out earlier stay
// valid.
const PropertyTables& propertyTables()
{
    static const PropertyTables tables;
    return tables;
}

// Linear search by property id. An id outside the table gives ControlIndex 0, a value no
// enumerator uses, and getControl and setControl turn it into STATUS_NOT_SUPPORTED.
template <std::size_t N> ControlIndex controlFor(const ControlItemRow (&rows)[N], ULONG id)
{
    for (const ControlItemRow& row : rows) {
        if (row.id == id)
            return row.control;
    }
    return ControlIndex {};
}

// --- GET replies -------------------------------------------------------------

// How a control's stored 32-bit field is replied.
enum class Reply {
    // Needed for the controls with a negative minimum: a stored low word of 0xFF81 is replied as
    // -127, not as 65409.
    Signed16,   // low 16 bits, sign-extended
    Unsigned16, // low 16 bits, zero-extended
    Whole,      // the stored value as it is
};

using ContextField = Relaxed<int32_t> CameraContext::*;

// Describes a GET as data: which context field to read, which field tells whether the control is
// automatic, and how to encode the result. ReadControlValue uses the two fields, FillControlReply
// the encoding and the capabilities.
struct ControlReplyRow {
    ControlIndex control;
    ContextField value;
    ContextField autoFlag; // nullptr: the control has no auto flag
    Reply encoding;
    // Copied unchanged into the Capabilities word. It is separate from the Flags word, which
    // follows the current content of autoFlag.
    ULONG capabilities;
};

// Searched by control, so the order is free. Every control of the two item tables has a row. The
// four Signed16 rows are the controls whose advertised minimum is below zero.
constexpr ControlReplyRow kControlReplies[] = {
    // control               field                                autoFlag                           Value Capabilities
    { CONTROL_BRIGHTNESS, &CameraContext::Brightness, nullptr, Reply::Signed16, 2 },
    { CONTROL_CONTRAST, &CameraContext::Contrast, nullptr, Reply::Signed16, 2 },
    { CONTROL_HUE, &CameraContext::Hue, nullptr, Reply::Signed16, 2 },
    { CONTROL_WHITEBALANCE, &CameraContext::WhiteBalance, &CameraContext::WhiteBalanceFlag, Reply::Signed16, 1 },
    { CONTROL_SATURATION, &CameraContext::Saturation, nullptr, Reply::Unsigned16, 2 },
    { CONTROL_GAMMA, &CameraContext::Gamma, nullptr, Reply::Unsigned16, 2 },
    { CONTROL_COLORENABLE, &CameraContext::ColorEnable, nullptr, Reply::Unsigned16, 2 },
    { CONTROL_BACKLIGHT, &CameraContext::BackLightCompensation, nullptr, Reply::Unsigned16, 2 },
    { CONTROL_SHARPNESS, &CameraContext::Sharpness, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_PAN, &CameraContext::Pan, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_GAIN, &CameraContext::Gain, &CameraContext::GainFlag, Reply::Unsigned16, 1 },
    { CONTROL_ZOOM, &CameraContext::Zoom, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_ROLL, &CameraContext::LoopAE, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_IRIS, &CameraContext::TLine, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_FOCUS, &CameraContext::LevelAE, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_TILT, &CameraContext::Tilt, nullptr, Reply::Unsigned16, 1 },
    { CONTROL_EXPOSURE, &CameraContext::Exposure, &CameraContext::ExposureFlag, Reply::Whole, 1 },
};

// Returns a pointer into the constant table, or nullptr for a control without a row; both callers
// handle that case themselves.
const ControlReplyRow* replyRowFor(ControlIndex control)
{
    for (const ControlReplyRow& row : kControlReplies) {
        if (row.control == control)
            return &row;
    }
    return nullptr;
}

// Models whose ColorEnable reply carries the bits above bit 7 of the last
// value set.
bool packsColorEnableExtra(int32_t model) { return models::FactsOf(model).has(models::ColorEnableExtra); }
constexpr USHORT kExposureRegister = 9;

// --- Request access ----------------------------------------------------------

STREAM_PROPERTY_DESCRIPTOR* descriptorOf(PHW_STREAM_REQUEST_BLOCK srb) { return srb->CommandData.PropertyInfo; }

// Copies the header out of the request buffer, so callers work on a local value. The buffer must
// hold at least a whole KSPROPERTY.
KSPROPERTY propertyHeader(PHW_STREAM_REQUEST_BLOCK srb)
{
    KSPROPERTY header {};
    std::memcpy(&header, descriptorOf(srb)->Property, sizeof(header));
    return header;
}

// The input field that follows the property header (StreamIndex of the
// video-control records).
ULONG streamIndexOf(PHW_STREAM_REQUEST_BLOCK srb)
{
    ULONG index = 0;
    // Reads the four bytes directly behind the header, so it is valid only for requests whose
    // property buffer is at least 28 bytes long. The video-control items declare 32 or more.
    std::memcpy(
        &index, reinterpret_cast<const uint8_t*>(descriptorOf(srb)->Property) + sizeof(KSPROPERTY), sizeof(index));
    return index;
}

// The offset counts from the start of the output record, header included, so offsetof on the full
// KS structure can be passed directly. The type of the value sets how many bytes are written, so
// it must match the field exactly.
template <typename T> void writeData(PHW_STREAM_REQUEST_BLOCK srb, std::size_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(descriptorOf(srb)->PropertyInfo) + offset, &value, sizeof(value));
}

// Sets only the status and the byte count; the reply data and PropertyOutputSize are left to the
// caller.
void complete(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status, ULONG bytes)
{
    srb->Status = status;
    srb->ActualBytesTransferred = bytes;
}

LONGLONG rateStepInterval(CameraContext* context, LONG index)
{
    const RateStep* steps = context->RateSteps;
    // A missing table, a negative index and an index at or past the step count all give 0, so
    // callers can pass the stored index without checking it. The count is cast to LONG to keep the
    // comparison signed.
    if (!steps || index < 0 || index >= static_cast<LONG>(context->RateStepCount.load()))
        return 0;
    return steps[index].FrameInterval;
}

} // namespace

// --- Declared sets -------------------------------------------------------------

const KSPROPERTY_SET* GetDevicePropertySets(ULONG* count)
{
    // The returned array belongs to the static tables and must not be freed or changed by the
    // caller.
    const PropertyTables& tables = propertyTables();
    *count = static_cast<ULONG>(tables.sets.size());
    return tables.sets.data();
}

const KSPROPERTY_ITEM* CustomPropertyItems(ULONG* count)
{
    const PropertyTables& tables = propertyTables();
    *count = static_cast<ULONG>(tables.custom.items.size());
    return tables.custom.items.data();
}

// Each set has its own lookup because ids are unique only within a set: brightness and pan, for
// example, both have id 0.
ControlIndex ProcAmpControl(ULONG propertyId) { return controlFor(kProcAmpItems, propertyId); }

ControlIndex CameraControlControl(ULONG propertyId) { return controlFor(kCameraControlItems, propertyId); }

// --- Routing -------------------------------------------------------------------

void DispatchDeviceProperty(bool isSet, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // Only the set GUID decides the route. The property id is checked by the chosen handler, so an
    // unknown id in a known set is refused there.
    const GUID set = propertyHeader(srb).Set;
    if (set == PROPSETID_VIDCAP_VIDEOPROCAMP)
        isSet ? HandleVideoProcAmpSet(context, srb) : HandleVideoProcAmpGet(context, srb);
    else if (set == PROPSETID_VIDCAP_CAMERACONTROL)
        isSet ? HandleCameraControlSet(context, srb) : HandleCameraControlGet(context, srb);
    else if (set == CustomPropertySet)
        isSet ? HandleCustomSet(context, srb) : HandleCustomGet(context, srb);
    else if (set == PROPSETID_VIDCAP_VIDEOCONTROL)
        isSet ? HandleVideoControlSet(context, srb) : HandleVideoControlGet(context, srb);
    else
        complete(srb, STATUS_NOT_SUPPORTED, 0);
}

namespace {

void getControl(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // Has to stop here: further on, a control without a row is answered with value 0 and success.
    if (control == ControlIndex {}) {
        complete(srb, STATUS_NOT_SUPPORTED, 0);
        return;
    }
    GetControlProperty(control, context, srb);
}

void setControl(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    if (control == ControlIndex {}) {
        complete(srb, STATUS_NOT_SUPPORTED, 0);
        return;
    }
    const NTSTATUS status = ApplyControl(control, context, srb);
    // A successful SET reports the full 40-byte record, a failed one reports 0 bytes with the
    // status that ApplyControl returned.
    complete(srb, status, NT_SUCCESS(status) ? kControlRecordSize : 0);
}

} // namespace

void HandleVideoProcAmpGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // For example, a hue request gives CONTROL_HUE, whose reply row reads the Hue field and
    // sign-extends its low 16 bits.
    getControl(ProcAmpControl(propertyHeader(srb).Id), context, srb);
}

void HandleVideoProcAmpSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    setControl(ProcAmpControl(propertyHeader(srb).Id), context, srb);
}

void HandleCameraControlGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    getControl(CameraControlControl(propertyHeader(srb).Id), context, srb);
}

void HandleCameraControlSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    setControl(CameraControlControl(propertyHeader(srb).Id), context, srb);
}

// --- Camera-control GET ----------------------------------------------------------

void GetControlProperty(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // Reading and replying are separate steps. FillControlReply writes the data and the byte
    // counts but not the status, so the status is set here. A failed sensor read does not fail the
    // request.
    LONG value = 0;
    bool automatic = false;
    ReadControlValue(context, &value, &automatic, control);
    FillControlReply(srb, value, automatic, control);
    srb->Status = STATUS_SUCCESS;
}

// Both outputs are cleared first, so an early return leaves defined values: 0 and not automatic
// for a control without a row.
void ReadControlValue(CameraContext* context, LONG* value, bool* automatic, ControlIndex control)
{
    *value = 0;
    *automatic = false;
    const ControlReplyRow* row = replyRowFor(control);
    if (!row)
        return;
    const int32_t model = context->SensorModel;
    // Packs two fields into one value: with ColorEnableExtra 5 and ColorEnable 1 the result is
    // 0x501, or 1281. The reply later keeps only the low 16 bits.
    if (control == CONTROL_COLORENABLE && packsColorEnableExtra(model)) {
        *value = (context->ColorEnableExtra << 8) | (context->ColorEnable & 1);
        return;
    }
    if (control == CONTROL_EXPOSURE && models::FactsOf(model).has(models::ExposureReread)) {
        // The sensor's own exposure changes under automatic exposure; a
        // failed read keeps the stored value rather than a zero.
        USHORT sensorExposure = 0;
        // The register holds 16 bits but the stored exposure may need 17, so only the low half is
        // replaced: stored 0x12345 and sensor 0x0800 give 0x10800. The result is written back to
        // the context, so on these models a GET can change the stored exposure.
        if (NT_SUCCESS(ReadSensor(context, Access::A8D16, kExposureRegister, sensorExposure)))
            context->Exposure = static_cast<int32_t>((context->Exposure & ~0xFFFF) | sensorExposure);
    }
    *value = (context->*(row->value)).load();
    *automatic = row->autoFlag && (context->*(row->autoFlag)).load() != 0;
}

// Encodes the value by its row and writes three separate words, leaving the rest of the output
// record untouched. Without a row the value goes out whole with manual capability.
void FillControlReply(PHW_STREAM_REQUEST_BLOCK srb, LONG value, bool automatic, ControlIndex control)
{
    const ControlReplyRow* row = replyRowFor(control);
    LONG replied = value;
    ULONG capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    if (row) {
        capabilities = row->capabilities;
        // The mask drops the upper half before the cast: a stored -5 has the low word 0xFFFB and
        // comes back as -5.
        if (row->encoding == Reply::Signed16)
            replied = static_cast<int16_t>(value & 0xFFFF);
        else if (row->encoding == Reply::Unsigned16)
            replied = static_cast<LONG>(value & 0xFFFF);
    }
    const ULONG flags = automatic ? KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO : KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    writeData(srb, offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value), replied);
    writeData(srb, offsetof(KSPROPERTY_VIDEOPROCAMP_S, Flags), flags);
    writeData(srb, offsetof(KSPROPERTY_VIDEOPROCAMP_S, Capabilities), capabilities);
    srb->ActualBytesTransferred = kControlRecordSize;
    // The output size is reported in the descriptor as well as in the request; both must give the
    // same record length.
    descriptorOf(srb)->PropertyOutputSize = kControlRecordSize;
}

// --- Video control ----------------------------------------------------------------

void HandleVideoControlGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    STREAM_PROPERTY_DESCRIPTOR* descriptor = descriptorOf(srb);
    const ULONG streamIndex = streamIndexOf(srb);
    switch (propertyHeader(srb).Id) {
    case KSPROPERTY_VIDEOCONTROL_CAPS: {
        // Capabilities are answered for stream 1 only, the index that the MODE SET below ties to
        // the still trigger.
        if (streamIndex != 1) {
            complete(srb, STATUS_NOT_SUPPORTED, 0);
            return;
        }
        // The reply starts zeroed and is copied whole, so the header and StreamIndex part of the
        // output record is overwritten with zeros.
        KSPROPERTY_VIDEOCONTROL_CAPS_S reply {};
        reply.VideoControlCaps = kVideoControlCapabilities;
        std::memcpy(descriptor->PropertyInfo, &reply, sizeof(reply));
        complete(srb, STATUS_SUCCESS, sizeof(reply));
        return;
    }
    case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE: {
        // The actual rate exists only while the stream is open, and stream 1 has none to report.
        if (streamIndex == 1 || context->StreamOpen != 1) {
            complete(srb, STATUS_NOT_SUPPORTED, 0);
            return;
        }
        KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S reply {};
        // Frame rates are given as frame intervals in 100 ns units. An index outside the step
        // table gives 0 here, still with a success status.
        const LONGLONG interval = rateStepInterval(context, context->RateIndex);
        reply.CurrentActualFrameRate = interval;
        // After a fallback to a slower step the current interval is also the best available one,
        // so both fields carry the same number.
        reply.CurrentMaxAvailableFrameRate = context->RateFallback ? interval : kMaxAvailableFrameInterval;
        std::memcpy(descriptor->PropertyInfo, &reply, sizeof(reply));
        complete(srb, STATUS_SUCCESS, sizeof(reply));
        return;
    }
    case KSPROPERTY_VIDEOCONTROL_FRAME_RATES: {
        // n counts the group's steps plus one; the reply holds n - 1
        // intervals behind an 8-byte header, 8 x n bytes in all.
        const ULONG n = std::max<ULONG>(context->RateStepsPerGroup, 1);
        // With n = 4 this is 32 bytes: the 8-byte header and three intervals of 8 bytes. The lower
        // limit of 1 on n keeps n - 1 from wrapping below zero; the reply is then the header
        // alone.
        const ULONG needed = 8 * n;
        // An empty buffer is a size query: the needed length goes back in the byte count and
        // nothing is written. This test must come before the next one, which would treat size 0 as
        // merely too small and report no length.
        if (descriptor->PropertyOutputSize == 0) {
            complete(srb, STATUS_BUFFER_OVERFLOW, needed);
            return;
        }
        if (descriptor->PropertyOutputSize < needed) {
            complete(srb, STATUS_BUFFER_TOO_SMALL, 0);
            return;
        }
        // Before any negotiation no group is chosen yet: answer for the
        // first one, not for the empty entry 0.
        const LONG groupStart = std::max<LONG>(context->RateGroupStart, 1);
        const KSMULTIPLE_ITEM header { 8 * (n - 1), n - 1 };
        auto* out = static_cast<uint8_t*>(descriptor->PropertyInfo);
        std::memcpy(out, &header, sizeof(header));
        // Written as i + 1 < n so that n = 1 runs no pass. With groupStart 5 and n = 4 it copies
        // steps 5, 6 and 7; a step outside the table fills its slot with 0, so the reply length
        // stays as announced.
        for (ULONG i = 0; i + 1 < n; ++i) {
            const LONGLONG interval = rateStepInterval(context, groupStart + static_cast<LONG>(i));
            std::memcpy(out + sizeof(header) + 8 * i, &interval, sizeof(interval));
        }
        complete(srb, STATUS_SUCCESS, needed);
        return;
    }
    case KSPROPERTY_VIDEOCONTROL_MODE: {
        KSPROPERTY_VIDEOCONTROL_MODE_S reply {};
        reply.Mode = static_cast<LONG>(kVideoControlCapabilities);
        std::memcpy(descriptor->PropertyInfo, &reply, sizeof(reply));
        complete(srb, STATUS_SUCCESS, sizeof(reply));
        return;
    }
    default:
        complete(srb, STATUS_NOT_SUPPORTED, 0);
        return;
    }
}

void HandleVideoControlSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // MODE is the only item declared with SET support; the handler refuses other ids itself as
    // well.
    if (propertyHeader(srb).Id != KSPROPERTY_VIDEOCONTROL_MODE) {
        complete(srb, STATUS_NOT_SUPPORTED, 0);
        return;
    }
    LONG mode = 0;
    std::memcpy(&mode,
        static_cast<const uint8_t*>(descriptorOf(srb)->PropertyInfo) + offsetof(KSPROPERTY_VIDEOCONTROL_MODE_S, Mode),
        sizeof(mode));
    // Nothing else reads the trigger; it is kept for the still pin.
    if (streamIndexOf(srb) == 1 && (mode & static_cast<LONG>(kVideoControlCapabilities)) != 0)
        context->StillTrigger = 1;
    // A request for another stream, or one with neither capability bit, also succeeds but leaves
    // StillTrigger as it was. This handler only raises the trigger and does not clear it. The
    // count is 0 because a SET returns no data.
    complete(srb, STATUS_SUCCESS, 0);
}
