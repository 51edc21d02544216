/*
 * Moves a camera's settings between its driver interfaces and a numbered INI section. One table,
 * kPresetKeys, drives both directions: saving walks it and gathers text pairs for a single write,
 * applying walks it again and sets properties from the file, with the camera's present value as
 * the fallback. Both go through readProperty, which hides whether a row is a proc-amp property, a
 * camera control property or an option. The order of the rows matters, because a flags row is tied
 * to the row just before it.
 */
#include "viewers/ZelCapV3/Presets.h"

#include <QString>

#include <optional>
#include <vector>

#include "proxy/ZCustomProperty.h"

namespace zelcapv3 {

using S = PresetSource;

// A flags row has to stand directly after the value row with the same number: SavePreset reuses
// the last reading for it, and ApplyPreset looks just one row ahead. The key text is what the file
// holds and need not match the property, as with VideoProcAmp_Red, which carries hue. The count 28
// is repeated in the header's declaration, so a new row changes both.
const std::array<PresetKey, 28> kPresetKeys { {
    { "VideoProcAmp_Brightness", S::ProcAmp, VideoProcAmp_Brightness, false },
    { "VideoProcAmp_Contrast", S::ProcAmp, VideoProcAmp_Contrast, false },
    { "VideoProcAmp_Sharpness", S::ProcAmp, VideoProcAmp_Sharpness, false },
    { "VideoProcAmp_ColorEnable", S::ProcAmp, VideoProcAmp_ColorEnable, false },
    { "VideoProcAmp_ColorEnableFlag", S::ProcAmp, VideoProcAmp_ColorEnable, true },
    { "VideoProcAmp_Red", S::ProcAmp, VideoProcAmp_Hue, false },
    { "VideoProcAmp_RedFlag", S::ProcAmp, VideoProcAmp_Hue, true },
    { "VideoProcAmp_Blue", S::ProcAmp, VideoProcAmp_WhiteBalance, false },
    { "VideoProcAmp_BlueFlag", S::ProcAmp, VideoProcAmp_WhiteBalance, true },
    { "VideoProcAmp_Saturation", S::ProcAmp, VideoProcAmp_Saturation, false },
    { "VideoProcAmp_Gamma", S::ProcAmp, VideoProcAmp_Gamma, false },
    { "CameraControl_Gain", S::ProcAmp, VideoProcAmp_Gain, false },
    { "CameraControl_GainFlag", S::ProcAmp, VideoProcAmp_Gain, true },
    { "CameraControl_Exposure", S::CameraControl, CameraControl_Exposure, false },
    { "CameraControl_ExposureFlag", S::CameraControl, CameraControl_Exposure, true },
    { "CameraControl_TLine", S::CameraControl, CameraControl_Iris, false },
    { "CameraControl_LevelAE", S::CameraControl, CameraControl_Focus, false },
    { "CameraControl_Hysteresis", S::CameraControl, CameraControl_Roll, false },
    { "CameraControl_Zoom", S::CameraControl, CameraControl_Zoom, false },
    { "CameraControl_ZoomFlag", S::CameraControl, CameraControl_Zoom, true },
    { "CameraControl_HorizontalWindow", S::CameraControl, CameraControl_Pan, false },
    { "CameraControl_VerticalWindow", S::CameraControl, CameraControl_Tilt, false },
    { "REQADD_SLAVEMODE", S::Option, REQADD_SLAVEMODE, false },
    { "REQADD_SNAPSHOT", S::Option, REQADD_SNAPSHOT, false },
    { "REQADD_INTERPOLATION", S::Option, REQADD_INTERPOLATION, false },
    { "REQADD_MIRROR", S::Option, REQADD_MIRROR, false },
    { "REQADD_NOISE", S::Option, REQADD_NOISE, false },
    { "REQADD_AGAIN", S::Option, REQADD_AGAIN, false },
} };

QString presetSection(int tag) { return QStringLiteral("PRESET") + QString::number(tag); }

namespace {

struct Reading {
    bool ok = false;
    LONG value = 0;
    LONG flags = 0;
    LONG extra = 0; // an option's third word
};

// A missing interface or handle, or a failed call, comes back with ok false instead of an error,
// so one property the camera lacks does not stop the rest of the preset.
Reading readProperty(const PresetCamera& camera, const PresetKey& key)
{
    Reading r;
    switch (key.source) {
    case S::ProcAmp:
        r.ok = camera.procAmp && SUCCEEDED(camera.procAmp->Get(key.number, &r.value, &r.flags));
        break;
    case S::CameraControl:
        r.ok = camera.cameraControl && SUCCEEDED(camera.cameraControl->Get(key.number, &r.value, &r.flags));
        break;
    case S::Option: {
        if (!camera.ksHandle)
            break;
        std::array<LONG, 3> words { key.number, 0, 0 };
        r.ok = SUCCEEDED(GetCustomProperty(camera.ksHandle, REQ_ADD, words)) && words[0] == key.number;
        // The words are copied even when the reply did not pass the check, so value and extra mean
        // something only together with ok.
        r.value = words[1];
        r.extra = words[2];
        break;
    }
    }
    return r;
}

} // namespace

bool SavePreset(zelcam::text::IniFile& ini, int tag, const PresetCamera& camera, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> values;
    Reading last;
    for (const PresetKey& key : kPresetKeys) {
        // A flags key belongs to the property read just before it.
        const Reading r = key.flags ? last : readProperty(camera, key);
        last = r;
        if (r.ok)
            values.emplace_back(key.key, std::to_string(key.flags ? r.flags : r.value));
    }
    if (!ini.writeStrings(presetSection(tag).toStdString(), values)) {
        error = ini.lastError();
        return false;
    }
    return true;
}

void ApplyPreset(const zelcam::text::IniFile& ini, int tag, const PresetCamera& camera,
    const std::function<void(LONG)>& showBrightness, const std::function<void(LONG)>& showContrast)
{
    const std::string section = presetSection(tag).toStdString();
    for (size_t i = 0; i < kPresetKeys.size(); ++i) {
        const PresetKey& key = kPresetKeys[i];
        if (key.flags)
            continue;
        const Reading current = readProperty(camera, key);
        // Row 3, VideoProcAmp_ColorEnable, finds its flags in row 4; row 0, brightness, is
        // followed by contrast and gets null. The bounds test is for the last row, which has no
        // successor.
        const PresetKey* flagsKey = i + 1 < kPresetKeys.size() && kPresetKeys[i + 1].flags ? &kPresetKeys[i + 1] : nullptr;
        const bool stored = ini.valueExists(section, key.key);
        // One of the two is enough: a readable property missing from the preset is set to its
        // present value again, and a stored one that cannot be read is set from the file.
        if (!current.ok && !stored)
            continue;
        const LONG value = ini.readInteger(section, key.key, current.value);
        if (key.source == S::Option) {
            if (!current.ok)
                continue; // the option's other word is unknown
            // A preset holds the second word alone, so the third goes back just as it was read.
            SetCustomProperty(camera.ksHandle, REQ_ADD, { key.number, value, current.extra });
            continue;
        }
        // Without a flags key the property goes back as manual when it is
        // read fresh, as the window's own controls set it.
        LONG flags = current.ok ? current.flags : VideoProcAmp_Flags_Manual;
        if (flagsKey)
            flags = ini.readInteger(section, flagsKey->key, flags);
        if (key.source == S::ProcAmp) {
            // The callbacks run before Set because a moved slider writes to the camera with flags
            // of its own; the Set below then has the last word with the flags worked out here.
            if (key.number == VideoProcAmp_Brightness && showBrightness)
                showBrightness(value);
            if (key.number == VideoProcAmp_Contrast && showContrast)
                showContrast(value);
            if (camera.procAmp)
                camera.procAmp->Set(key.number, value, flags);
        } else if (camera.cameraControl) {
            camera.cameraControl->Set(key.number, value, flags);
        }
    }
}

} // namespace zelcapv3
