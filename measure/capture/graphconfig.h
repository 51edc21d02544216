#pragma once
// The capture settings that outlive a run, and their one-line text: a comma
// list of Name=Value items, as the program keeps it in its settings file.
//
//   WantBitmaps=0,...,VCapSource="USB Camera (2)",...,VCompState=
//
// Flags are written only when false; a flag that is missing, empty or no
// number reads as true. An item holding a blank, a control character, a
// comma or a double quote is written in double quotes, inner quotes
// doubled. Reading skips blanks between items; an unquoted item ends at a
// comma or at any character of code 32 or below. Keys are found without
// regard to case, the first item of a key counts, and a value that does not
// read takes that field's default. Reading never fails.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure/capture/capmodes.h"

namespace zelcam::capture {

class TGraphConfig {
public:
    TGraphConfig() { SetGraphConfigDefaults(); }

    // Every field but VCompState to its default.
    void SetGraphConfigDefaults();
    // Defaults, then every key the text holds.
    void LoadGraphConfig(std::string_view text);
    std::string SaveGraphConfig() const;

    std::string VCapSource; // shown names of the devices (UTF-8)
    std::string ACapSource;
    std::string VComp;
    std::string AComp;
    capture::AudioMode AudioMode {};
    capture::VideoMode VideoMode {};
    std::vector<uint8_t> VCompState; // a video compressor's state block
    bool WantCapture = false;
    bool WantPreview = false;
    bool WantBitmaps = false;
    bool WantAudio = false;
    bool WantDVAudio = false;
    bool WantAudioPreview = true;
    TPixelFormat PixelFormat = pf24bit;
    TDVResolution DVResolution = dvrFull;
    std::string CaptureFileName;
    bool UseTempFile = false;
    std::string TempCaptureFileName;
    bool DoPreallocFile = false;
    uint32_t PreallocFileSize = 0; // megabytes
};

// The comma list's items, read as described above.
std::vector<std::string> SplitCommaText(std::string_view text);
// The items joined, each quoted where it needs to be.
std::string JoinCommaText(const std::vector<std::string>& items);
// The value of the first item whose name is the key (any case); empty when
// none.
std::string CommaTextValue(const std::vector<std::string>& items, std::string_view key);

// Hex texts of bytes and GUIDs.
std::string BinToHexStr(const std::vector<uint8_t>& bytes);
// 0..15, or 255 for a character that is no hex digit.
uint8_t HexCharValue(char c);
// (length + 1) / 2 bytes, an odd text read as if led by '0'; the first pair
// that is no hex number ends the reading, the rest stays zero.
std::vector<uint8_t> HexStrToBin(std::string_view text);
// The GUID's 16 bytes in memory order: 32 digits.
std::string GuidToHexStr(const GUID& guid);
GUID HexStrToGuid(std::string_view text);

} // namespace zelcam::capture
