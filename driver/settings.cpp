// Control defaults and the settings kept in the registry.
#include "driver/settings.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/models/models.h"
#include "driver/properties.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/utf16.h"

namespace {

constexpr ULONG kPoolTag = kContextSignature;

// --- Defaults ----------------------------------------------------------------

// A value that the models of one default set take instead of the common one.
struct ModelValue {
    // A model's facts name one set, and that set is compared with this one; models that share a
    // set therefore share each override.
    models::DefaultSet set;
    int32_t value;
};

// One row of the defaults: the common value and the sets that differ.
template <typename T> struct DefaultRow {
    // A pointer to member, so that one loop can fill any context. Assigning through it runs
    // Relaxed's operator=, which keeps the store a single atomic word.
    Relaxed<T> CameraContext::*field;
    // Kept at 32 bits for the 16-bit fields as well; SetControlDefaults narrows it on assignment,
    // so a row of kNarrowDefaults must stay within 0 to 65535.
    int32_t common;
    std::initializer_list<ModelValue> overrides;
};

constexpr models::DefaultSet kAnalog = models::DefaultSet::AnalogBoard;
constexpr models::DefaultSet kDecoder = models::DefaultSet::VideoDecoder;
constexpr models::DefaultSet kAptina = models::DefaultSet::Micron;
constexpr models::DefaultSet kMt9d111 = models::DefaultSet::Mt9d111;
constexpr models::DefaultSet kOv56 = models::DefaultSet::Ov5642;
constexpr models::DefaultSet kMt9m033 = models::DefaultSet::Mt9m033;
constexpr models::DefaultSet kOv8810 = models::DefaultSet::Ov8810;
constexpr models::DefaultSet kOv2710 = models::DefaultSet::Ov2710;

// A set without an entry in a row takes the common value. Contrast, for instance, becomes 80 for
// kDecoder and 0 for the other sets. A new 32-bit control needs a row here, or SetControlDefaults
// leaves its field as it was.
const DefaultRow<int32_t> kWideDefaults[] = {
    { &CameraContext::Brightness, 0, {} },
    { &CameraContext::Contrast, 0, { { kDecoder, 80 } } },
    { &CameraContext::Saturation, 96, { { kAnalog, 0 }, { kDecoder, 80 }, { kMt9m033, 0 } } },
    { &CameraContext::Sharpness, 80,
        { { kAnalog, 0 }, { kDecoder, 1 }, { kAptina, 9 }, { kMt9d111, 9 }, { kOv56, 9 }, { kMt9m033, 96 } } },
    { &CameraContext::Hue, 0, {} },
    { &CameraContext::WhiteBalance, 0, {} },
    { &CameraContext::WhiteBalanceFlag, 1, {} },
    { &CameraContext::Gamma, 2, { { kAnalog, 1 }, { kMt9d111, 3 } } },
    { &CameraContext::ColorEnable, 1, { { kAnalog, 0 } } },
    { &CameraContext::Gain, 0,
        { { kDecoder, 117 }, { kAptina, 1591 }, { kMt9d111, 440 }, { kOv56, 1591 }, { kMt9m033, 32 } } },
    { &CameraContext::GainFlag, 1, { { kAptina, 0 }, { kMt9d111, 0 }, { kOv56, 0 } } },
    { &CameraContext::BackLightCompensation, 0, { { kOv8810, 4080 }, { kOv2710, 16 } } },
    { &CameraContext::Exposure, 500,
        { { kAnalog, 7 }, { kAptina, 256 }, { kMt9d111, 256 }, { kOv56, 256 }, { kMt9m033, 619 } } },
    { &CameraContext::ExposureFlag, 1, {} },
    { &CameraContext::Zoom, 0, {} },
    { &CameraContext::Pan, 0, { { kAnalog, 127 }, { kMt9d111, 157 } } },
    { &CameraContext::Tilt, 0, { { kAnalog, 127 }, { kMt9d111, 80 } } },
    { &CameraContext::TLine, 0, { { kAnalog, 127 }, { kAptina, 300 }, { kMt9d111, 140 }, { kOv56, 300 } } },
    { &CameraContext::LevelAE, 88,
        { { kAnalog, 127 }, { kAptina, 75 }, { kMt9d111, 75 }, { kOv56, 75 }, { kMt9m033, 1279 }, { kOv2710, 64 } } },
    { &CameraContext::LoopAE, 20,
        { { kAnalog, 127 }, { kAptina, 16 }, { kMt9d111, 16 }, { kOv56, 16 }, { kMt9m033, 639 }, { kOv8810, 68 },
            { kOv2710, 10 } } },
    { &CameraContext::AGain, 0, { { kMt9d111, 41 } } },
};

// The 16-bit options. CancelFrame and Mirror are stored in the registry but have no row here, so
// without a stored value they keep whatever the context already held.
const DefaultRow<uint16_t> kNarrowDefaults[] = {
    { &CameraContext::Inerpolation, 0, { { kOv8810, 1 }, { kOv2710, 1 } } },
    { &CameraContext::DeNoise, 16, { { kMt9d111, 16 }, { kMt9m033, 0 }, { kOv8810, 0 }, { kOv2710, 0 } } },
    { &CameraContext::SnapShot, 0, {} },
    { &CameraContext::SlaveMode, 0, {} },
    { &CameraContext::JPEGQuality, 32, { { kMt9d111, 32 }, { kMt9m033, 0 }, { kOv8810, 4080 }, { kOv2710, 16 } } },
};

// The first entry that matches the set wins, so a second entry for the same set in one row would
// have no effect. Sharpness gives 9 for kOv56 and, with no entry for kOv8810, the common 80.
template <typename T> int32_t defaultFor(const DefaultRow<T>& row, models::DefaultSet set)
{
    for (const ModelValue& change : row.overrides) {
        if (change.set == set)
            return change.value;
    }
    return row.common;
}

// --- Stored values -----------------------------------------------------------

// A stored value: a 32-bit field, or a 16-bit option kept zero-extended.
struct StoredValue {
    // The name of the registry value itself. Renaming it cuts the field off from settings already
    // saved: the old value is no longer read and the field stays at its default.
    const char16_t* name;
    // Exactly one of wide and narrow is set in a row and the other is null. Loading and saving
    // test wide and otherwise go through narrow without a further test, so a row with neither
    // would use a null member pointer.
    Relaxed<int32_t> CameraContext::*wide;
    Relaxed<uint16_t> CameraContext::*narrow;
    bool option; // options load only their low 16 bits
};

// The rows must number kStoredValueCount. A surplus row does not compile, but a missing one does,
// and leaves a last entry with a null name and null members. AGain is the one 32-bit field marked
// as an option: it is saved whole, yet only its low 16 bits are loaded.
const StoredValue kStoredValues[kStoredValueCount] = {
    { u"Brightness", &CameraContext::Brightness, nullptr, false },
    { u"Contrast", &CameraContext::Contrast, nullptr, false },
    { u"Saturation", &CameraContext::Saturation, nullptr, false },
    { u"Sharpness", &CameraContext::Sharpness, nullptr, false },
    { u"WhiteBalance", &CameraContext::WhiteBalance, nullptr, false },
    { u"WhiteBalanceFlag", &CameraContext::WhiteBalanceFlag, nullptr, false },
    { u"Gain", &CameraContext::Gain, nullptr, false },
    { u"GainFlag", &CameraContext::GainFlag, nullptr, false },
    { u"ColorEnable", &CameraContext::ColorEnable, nullptr, false },
    { u"Gamma", &CameraContext::Gamma, nullptr, false },
    { u"BackLightCompensation", &CameraContext::BackLightCompensation, nullptr, false },
    { u"Hue", &CameraContext::Hue, nullptr, false },
    { u"Exposure", &CameraContext::Exposure, nullptr, false },
    { u"ExposureFlag", &CameraContext::ExposureFlag, nullptr, false },
    { u"Zoom", &CameraContext::Zoom, nullptr, false },
    { u"Pan", &CameraContext::Pan, nullptr, false },
    { u"Tilt", &CameraContext::Tilt, nullptr, false },
    { u"TLine", &CameraContext::TLine, nullptr, false },
    { u"LevelAE", &CameraContext::LevelAE, nullptr, false },
    { u"LoopAE", &CameraContext::LoopAE, nullptr, false },
    { u"Inerpolation", nullptr, &CameraContext::Inerpolation, true },
    { u"DeNoise", nullptr, &CameraContext::DeNoise, true },
    { u"AGain", &CameraContext::AGain, nullptr, true },
    { u"SnapShot", nullptr, &CameraContext::SnapShot, true },
    { u"SlaveMode", nullptr, &CameraContext::SlaveMode, true },
    { u"JPEGQuality", nullptr, &CameraContext::JPEGQuality, true },
    { u"CancelFrame", nullptr, &CameraContext::CancelFrame, true },
    { u"Mirror", nullptr, &CameraContext::Mirror, true },
};

// Opens the device's driver key and its "Settings" key below it.
NTSTATUS openSettings(CameraContext* context, HANDLE* driverKey, HANDLE* settingsKey)
{
    *driverKey = nullptr;
    *settingsKey = nullptr;
    // Both handles were nulled first, so a caller finds no stale handle when this open fails.
    NTSTATUS status
        = IoOpenDeviceRegistryKey(context->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, READ_CONTROL, driverKey);
    if (!NT_SUCCESS(status))
        return status;
    // The key is created when it does not exist, so the first load on a new device succeeds too
    // and simply finds no values in it.
    status = CreateKeyPath(*driverKey, KEY_ALL_ACCESS, u"Settings", settingsKey);
    if (!NT_SUCCESS(status)) {
        // The caller gets either both handles or none. It closes them only after success, so the
        // driver key has to be closed here or it would leak.
        ZwClose(*driverKey);
        *driverKey = nullptr;
    }
    return status;
}

// Both ends belong to the window: within(255, 0, 255) holds, within(256, 0, 255) does not.
bool within(LONG value, LONG low, LONG high) { return value >= low && value <= high; }

// Any nonzero flag means automatic. The exposure control uses the result as well, which works
// because the camera control flags have the same values as these: 1 for automatic, 2 for manual.
ULONG flagsOf(LONG automatic)
{
    return automatic ? KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO : KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
}

} // namespace

// Fills the context only and sends nothing to the camera. It has to run before LoadSettings: the
// other way round it would overwrite what was read from the registry.
void SetControlDefaults(CameraContext* context)
{
    const models::ModelFacts& facts = models::FactsOf(context->SensorModel);
    for (const auto& row : kWideDefaults)
        (context->*row.field) = defaultFor(row, facts.defaults);
    for (const auto& row : kNarrowDefaults)
        (context->*row.field) = static_cast<uint16_t>(defaultFor(row, facts.defaults));
    // ColorEnableExtra has neither a default row nor a stored value. On models without this fact
    // it keeps what the context held, and LoadDefaultsAndRestore merges it into the colour
    // control.
    if (facts.has(models::ClearColorExtra))
        context->ColorEnableExtra = 0;
}

// ZwCreateKey opens the key when it exists and creates it otherwise, but it creates only the last
// part of a path; CreateKeyPath supplies the parents. Create options of 0 make a new key persist
// across restarts. The caller owns the handle and closes it with ZwClose.
NTSTATUS OpenKeyRelative(HANDLE parent, ACCESS_MASK access, const char16_t* name, HANDLE* key)
{
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, name);
    OBJECT_ATTRIBUTES attributes;
    // OBJ_KERNEL_HANDLE puts the handle in the system's table, so it is valid in whatever process
    // context the driver runs and out of reach of user mode.
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);
    return ZwCreateKey(key, access, &attributes, 0, nullptr, 0, nullptr);
}

// For a path A\B\C this opens or creates A, then A\B, then the whole path, and only the last
// handle reaches the caller. A path without a backslash, such as Settings, takes the final call
// alone. The search starts at index 1 so that a leading backslash does not produce an empty
// prefix.
NTSTATUS CreateKeyPath(HANDLE parent, ACCESS_MASK access, const char16_t* path, HANDLE* key)
{
    const std::u16string whole(path);
    // Every key up to each backslash first, then the whole path.
    for (size_t cut = whole.find(u'\\', 1); cut != std::u16string::npos; cut = whole.find(u'\\', cut + 1)) {
        const std::u16string prefix = whole.substr(0, cut);
        HANDLE partial = nullptr;
        NTSTATUS status = OpenKeyRelative(parent, access, prefix.c_str(), &partial);
        // The caller's handle is not written on this path, and parents created before the failure
        // stay in the registry.
        if (!NT_SUCCESS(status))
            return status;
        // The key outlives its handle, so each parent can be closed at once; the next prefix is
        // again opened from parent, not from this key.
        ZwClose(partial);
    }
    return OpenKeyRelative(parent, access, whole.c_str(), key);
}

// The destination is written only on success, so a caller may preset it. The query goes into a
// pool buffer because the result carries the value's name, whose length varies.
NTSTATUS ReadDwordValue(HANDLE key, const char16_t* name, ULONG* destination)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    // Room for the name with its terminator, the fixed part and four bytes
    // of data: anything longer is no value of ours.
    const ULONG size = valueName.Length + sizeof(WCHAR) + 24 + sizeof(ULONG);
    // For the name Gain the size is 8 + 2 + 24 + 4 = 38 bytes. Paged pool is enough, as the
    // registry calls need passive level anyway.
    auto* buffer = static_cast<uint8_t*>(ExAllocatePoolWithTag(PagedPool, size, kPoolTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG resultLength = 0;
    // Data that does not fit makes the query return STATUS_BUFFER_OVERFLOW, a warning code that
    // NT_SUCCESS rejects, so the buffer is not parsed then.
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, buffer, size, &resultLength);
    if (NT_SUCCESS(status)) {
        KEY_VALUE_FULL_INFORMATION info;
        // Only the fixed part is copied, up to the start of the name; the name and the data stay
        // in the buffer and are reached through DataOffset.
        std::memcpy(&info, buffer, offsetof(KEY_VALUE_FULL_INFORMATION, Name));
        // The type and length tests keep out a string or a longer binary value that happens to
        // fit, and the offset test keeps the four-byte copy inside the buffer.
        if (info.Type == REG_DWORD && info.DataLength == sizeof(ULONG) && info.DataOffset + sizeof(ULONG) <= size)
            std::memcpy(destination, buffer + info.DataOffset, sizeof(ULONG));
        else
            status = STATUS_OBJECT_TYPE_MISMATCH;
    }
    ExFreePoolWithTag(buffer, kPoolTag);
    return status;
}

// Creates the value when it is absent, and otherwise replaces it whatever type it had before.
NTSTATUS WriteDwordValue(HANDLE key, const char16_t* name, ULONG value)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    return ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof(value));
}

// Both results, 1 and 0, pass NT_SUCCESS, so a caller that wants to know whether anything was read
// must compare with 1. Even 1 does not say that a value was found, only that the keys could be
// opened.
NTSTATUS LoadSettings(CameraContext* context)
{
    HANDLE driverKey = nullptr;
    HANDLE settingsKey = nullptr;
    if (!NT_SUCCESS(openSettings(context, &driverKey, &settingsKey)))
        return 0;
    // Each value on its own: a missing or foreign one keeps its default.
    for (const StoredValue& stored : kStoredValues) {
        ULONG value = 0;
        if (!NT_SUCCESS(ReadDwordValue(settingsKey, stored.name, &value)))
            continue;
        // The cast brings negative settings back: a Brightness of -5 is stored as 0xFFFFFFFB and
        // loads as -5. An option keeps its low half, so 0x12345 loads as 0x2345. No window is
        // checked here; LoadDefaultsAndRestore does that before it applies a value.
        if (stored.wide)
            (context->*stored.wide)
                = stored.option ? static_cast<int32_t>(value & 0xFFFF) : static_cast<int32_t>(value);
        else
            (context->*stored.narrow) = static_cast<uint16_t>(value);
    }
    ZwClose(settingsKey);
    ZwClose(driverKey);
    return 1;
}

NTSTATUS SaveSettings(CameraContext* context)
{
    HANDLE driverKey = nullptr;
    HANDLE settingsKey = nullptr;
    NTSTATUS status = openSettings(context, &driverKey, &settingsKey);
    if (!NT_SUCCESS(status))
        return status;
    // All values as one change: a save that dies half-way must not leave
    // some controls from this save and the rest from the one before.
    ULONG values[kStoredValueCount];
    // Each entry points into values instead of holding its number, so both arrays have to live
    // until setKeyValues has returned.
    zelcam::registry::KeyValueWrite writes[kStoredValueCount];
    for (int i = 0; i < kStoredValueCount; ++i) {
        const StoredValue& stored = kStoredValues[i];
        // Signed fields keep their bit pattern, while 16-bit options are zero-extended: 0xFFFF is
        // written as 0x0000FFFF.
        values[i] = stored.wide ? static_cast<ULONG>(static_cast<int32_t>(context->*stored.wide))
                                : static_cast<ULONG>(static_cast<uint16_t>(context->*stored.narrow));
        writes[i] = { stored.name, REG_DWORD, &values[i], sizeof(ULONG) };
    }
    const NTSTATUS written = zelcam::registry::setKeyValues(settingsKey, writes, kStoredValueCount);
    ZwClose(settingsKey);
    ZwClose(driverKey);
    return NT_SUCCESS(written) ? 1 : written; // a lost setting is not a success
}

NTSTATUS LoadDefaultsAndRestore(PDEVICE_OBJECT, CameraContext* context)
{
    SetControlDefaults(context);
    // The result is not needed: when the keys cannot be opened, the defaults set just before are
    // what gets applied below.
    LoadSettings(context);

    // Every control again through the routine that serves property SETs,
    // with its own automatic flag. Values outside the window take the
    // control's default.
    auto apply = [&](ControlIndex control, LONG value, ULONG flags) { ApplyControl(control, context, value, flags); };
    const LONG model = context->SensorModel;
    // Copied once, so the value tested against the window is also the value applied, even if the
    // field changes in between.
    const LONG brightness = context->Brightness;
    apply(CONTROL_BRIGHTNESS, within(brightness, -2047, 2047) ? brightness : 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG whiteBalance = context->WhiteBalance;
    // The stored flag counts only for a value inside the window. Outside it the control goes to 0
    // in manual mode, even if the flag asked for automatic.
    if (within(whiteBalance, -1023, 1023))
        apply(CONTROL_WHITEBALANCE, whiteBalance, flagsOf(context->WhiteBalanceFlag));
    else
        apply(CONTROL_WHITEBALANCE, 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG contrast = context->Contrast;
    // Some models' contrast carries their automatic gain.
    const ULONG contrastFlags = models::FactsOf(model).has(models::ContrastAutoGain)
        ? flagsOf(context->GainFlag)
        : KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    // The fallback asks for automatic on every model, whether or not its contrast carries the
    // gain.
    if (within(contrast, -511, 2047))
        apply(CONTROL_CONTRAST, contrast, contrastFlags);
    else
        apply(CONTROL_CONTRAST, 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO);
    // The matrix and the control get this same corrected value, so a stored 300 reaches both as
    // 96.
    const LONG saturation = within(context->Saturation, 0, 255) ? context->Saturation.load() : 96;
    // The colour weights follow the saturation on every model, also where
    // the control block leaves them alone (model 18 takes no control SET).
    ComputeColorMatrix(context, saturation);
    apply(CONTROL_SATURATION, saturation, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG sharpness = context->Sharpness;
    if (within(sharpness, 0, 255))
        apply(CONTROL_SHARPNESS, sharpness, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    else
        apply(CONTROL_SHARPNESS, 72, KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO);
    const LONG hue = context->Hue;
    apply(CONTROL_HUE, within(hue, -127, 127) ? hue : 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG gamma = context->Gamma;
    apply(CONTROL_GAMMA, within(gamma, 0, 127) ? gamma : 2, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG backLight = context->BackLightCompensation;
    apply(CONTROL_BACKLIGHT, within(backLight, 0, 65535) ? backLight : 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    // The colour bits above bit 7 travel with ColorEnable on the models that
    // keep them.
    const LONG colorEnable = context->ColorEnable;
    // With ColorEnable 1 and an extra of 3 the value is 0x301. A ColorEnable other than 0 or 1
    // counts as 1, and the extra bits are added after that test, so they cannot push it out of the
    // window.
    const LONG colorValue = (within(colorEnable, 0, 1) ? colorEnable : 1) | (context->ColorEnableExtra << 8);
    apply(CONTROL_COLORENABLE, colorValue, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    const LONG gain = context->Gain;
    if (within(gain, 0, 511))
        apply(CONTROL_GAIN, gain, flagsOf(context->GainFlag));
    else
        apply(CONTROL_GAIN, 0, KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO);

    const LONG exposure = context->Exposure;
    // The upper end is 0x1FFFF, a 17-bit value, so exposure needs its 32-bit field.
    if (within(exposure, 0, 131071))
        apply(CONTROL_EXPOSURE, exposure, flagsOf(context->ExposureFlag));
    else
        apply(CONTROL_EXPOSURE, 500, KSPROPERTY_CAMERACONTROL_FLAGS_AUTO);
    const LONG zoom = context->Zoom;
    apply(CONTROL_ZOOM, within(zoom, 0, 3) ? zoom : 0, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    const LONG pan = context->Pan;
    apply(CONTROL_PAN, within(pan, 0, 2047) ? pan : 0, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    const LONG tilt = context->Tilt;
    apply(CONTROL_TILT, within(tilt, 0, 2047) ? tilt : 0, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    // From here on the control indices do not match the field names: TLine is applied as
    // CONTROL_IRIS, LevelAE as CONTROL_FOCUS and LoopAE as CONTROL_ROLL.
    const LONG lineInterval = context->TLine;
    apply(CONTROL_IRIS, within(lineInterval, 0, 4095) ? lineInterval : 0, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    const LONG level = context->LevelAE;
    apply(CONTROL_FOCUS, within(level, 0, 65535) ? level : 88, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    const LONG loop = context->LoopAE;
    apply(CONTROL_ROLL, within(loop, 0, 65535) ? loop : 20, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);

    // The options, as REQ_ADD requests of the custom set.
    auto option
        = [&](LONG subId, LONG value, LONG extra) { CustomPropertySetter(REQ_ADD, context, subId, value, extra); };
    // The window starts at 1, so a quality of 0, which one default set holds, is sent as 32.
    const LONG quality = context->JPEGQuality;
    option(REQADD_JPEGQUALITY, within(quality, 1, 127) ? quality : 32, 0);
    // The field is an unsigned 16-bit one, so an upper bound is enough: 127 passes and 128 is sent
    // as 8. The same holds for the other 16-bit options below.
    const LONG noise = context->DeNoise;
    option(REQADD_NOISE, noise <= 127 ? noise : 8, 0);
    // A 32-bit field, but LoadSettings keeps only the low 16 bits of a stored value, so one from
    // the registry cannot be negative here. AGainExtra travels beside it as the request's extra
    // argument.
    const LONG analogGain = context->AGain;
    option(REQADD_AGAIN, analogGain <= 127 ? analogGain : 0, context->AGainExtra);
    const LONG snapshot = context->SnapShot;
    option(REQADD_SNAPSHOT, snapshot <= 127 ? snapshot : 0, 0);
    const LONG slave = context->SlaveMode;
    option(REQADD_SLAVEMODE, slave <= 127 ? slave : 0, 0);
    const LONG mirror = context->Mirror;
    option(REQADD_MIRROR, mirror <= 127 ? mirror : 0, 0);
    const LONG interpolation = context->Inerpolation;
    option(REQADD_INTERPOLATION, interpolation <= 127 ? interpolation : 0, 0);
    return STATUS_SUCCESS;
}
