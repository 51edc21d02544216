#pragma once
// The two presets of every camera setting: the standard properties of the
// capture filter (proc-amp and camera control) and six of the camera's own
// options, in the INI file's sections "PRESET1" and "PRESET2".
//
// A property whose read fails is not written to a preset, and is set from a
// preset only when the preset holds it. An option is read as (sub-id, 0, 0)
// and counts only when the reply names that sub-id.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <QString>

#include <array>
#include <functional>
#include <string>

#include "platform/dshow/ksproxy.h"
#include "platform/text/inifile.h"

namespace zelcapv3 {

enum class PresetSource { ProcAmp, CameraControl, Option };

struct PresetKey {
    const char* key;
    PresetSource source;
    LONG number; // property number or option sub-id
    bool flags; // the key holds the flags of the property before it
};

extern const std::array<PresetKey, 28> kPresetKeys;

QString presetSection(int tag);

struct PresetCamera {
    IAMVideoProcAmp* procAmp = nullptr;
    IAMCameraControl* cameraControl = nullptr;
    HANDLE ksHandle = nullptr;
};

// Writes the camera's settings into the preset's section; false with the
// INI file's error when the file cannot be written.
bool SavePreset(zelcam::text::IniFile& ini, int tag, const PresetCamera& camera, std::string& error);

// Sets the camera from the preset's section. showBrightness and
// showContrast receive brightness and contrast before they are set (the
// window moves its sliders, which set them as well).
void ApplyPreset(const zelcam::text::IniFile& ini, int tag, const PresetCamera& camera,
    const std::function<void(LONG)>& showBrightness, const std::function<void(LONG)>& showContrast);

} // namespace zelcapv3
