/*
 * Turns the settings of a capture graph into one line of comma-separated name=value items and
 * back. Loading sets the defaults, splits the line and looks each value up by name, so the order
 * of the items does not matter; saving builds the items and joins them with quotes where needed.
 * Both directions must use the same names, since a name that is not found gives a fallback and no
 * error. Binary data and GUIDs travel as hex digits.
 */
#include "measure/capture/graphconfig.h"

#include <algorithm>
#include <cctype>

#include "platform/text/numbers.h"

namespace zelcam::capture {
namespace {

// NUL is not a blank, and neither are bytes of 0x80 and above, whether char is signed or not, so
// UTF-8 text is not split inside a letter.
bool isBlank(char c) { return c >= 1 && c <= ' '; }

bool sameKey(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A flag reads as true unless its value is a number of 0 or below.
bool readFlag(const std::vector<std::string>& items, std::string_view key)
{
    // A missing flag gives an empty value and so the fallback 1, which is why saving can leave out
    // the flags that are true.
    return text::strToIntDef(CommaTextValue(items, key), 1) > 0;
}

int32_t readInt(const std::vector<std::string>& items, std::string_view key, int32_t fallback)
{
    return text::strToIntDef(CommaTextValue(items, key), fallback);
}

std::string readName(const std::vector<std::string>& items, std::string_view key, const char* fallback)
{
    std::string value = CommaTextValue(items, key);
    // An empty name counts as a missing one, so a name saved empty loads as the fallback.
    return value.empty() ? fallback : value;
}

constexpr const char* kCaptureFile = "capture.avi";
constexpr const char* kTempCaptureFile = "captemp.avi";

} // namespace

// Splits at commas and at blanks outside quotes; inside quotes a doubled quote stands for one. For
// example, a, "b ""c""" d gives the three items a, b "c" and d. Two commas in a row give an empty
// item between them, but a comma at the end adds none. A quote left open runs to the end of the
// text.
std::vector<std::string> SplitCommaText(std::string_view text)
{
    // A NUL ends the text, as it ends any line the settings file holds.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::vector<std::string> items;
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        std::string item;
        if (text[at] == '"') {
            ++at;
            while (at < text.size()) {
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        item += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                item += text[at++];
            }
        } else {
            const size_t start = at;
            // A quote inside a bare item is an ordinary character; it opens a quoted item only at
            // the start.
            while (at < text.size() && !isBlank(text[at]) && text[at] != ',' && text[at] != '\0')
                ++at;
            item.assign(text.substr(start, at - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (at < text.size() && text[at] == ',') {
            ++at;
            skipBlanks();
        }
    }
    return items;
}

std::string JoinCommaText(const std::vector<std::string>& items)
{
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += ',';
        const std::string& item = items[i];
        // Quotes go around the whole item, name included: VCapSource=USB Camera is written as
        // "VCapSource=USB Camera". Left bare, it would be split at the blank on loading.
        const bool quote = std::any_of(item.begin(), item.end(), [](char c) {
            return (c >= 1 && c <= ' ') || c == '"' || c == ',';
        });
        if (!quote) {
            line += item;
            continue;
        }
        line += '"';
        for (char c : item) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

// The first item with the key wins, and the split is at its first '=', so a value may itself
// contain '='. A missing key and an empty value both return an empty string.
std::string CommaTextValue(const std::vector<std::string>& items, std::string_view key)
{
    for (const std::string& item : items) {
        const size_t equals = item.find('=');
        if (equals != std::string::npos && sameKey(std::string_view(item).substr(0, equals), key))
            return item.substr(equals + 1);
    }
    return {};
}

void TGraphConfig::SetGraphConfigDefaults()
{
    VCapSource.clear();
    ACapSource.clear();
    VComp.clear();
    AComp.clear();
    AudioMode = {};
    VideoMode = {};
    WantCapture = WantPreview = WantBitmaps = WantAudio = WantDVAudio = false;
    WantAudioPreview = true;
    PixelFormat = pf24bit;
    DVResolution = dvrFull;
    CaptureFileName = kCaptureFile;
    UseTempFile = false;
    TempCaptureFileName = kTempCaptureFile;
    DoPreallocFile = false;
    PreallocFileSize = 0;
}

void TGraphConfig::LoadGraphConfig(std::string_view line)
{
    // The line carries neither major types nor frame rates, so clearing first keeps those of an
    // earlier configuration from staying behind.
    SetGraphConfigDefaults();
    const std::vector<std::string> items = SplitCommaText(line);
    WantBitmaps = readFlag(items, "WantBitmaps");
    WantCapture = readFlag(items, "WantCapture");
    WantPreview = readFlag(items, "WantPreview");
    WantDVAudio = readFlag(items, "WantDVAudio");
    WantAudio = readFlag(items, "WantAudio");
    WantAudioPreview = readFlag(items, "WantAudioPreview");
    DoPreallocFile = readFlag(items, "DoPreallocFile");
    UseTempFile = readFlag(items, "UseTempFile");
    // The size is written unsigned: every value it can hold reads back;
    // anything else (a sign, too many digits) is no size.
    {
        // Read as 64 bits because sizes up to 4294967295 do not fit the int32_t of readInt().
        const auto size = text::parseInt64(CommaTextValue(items, "PreallocFileSize"));
        PreallocFileSize = size && *size >= 0 && *size <= UINT32_MAX ? static_cast<uint32_t>(*size) : 0;
    }
    TempCaptureFileName = readName(items, "TempCaptureFileName", kTempCaptureFile);
    CaptureFileName = readName(items, "CaptureFileName", kCaptureFile);
    {
        // Only the low byte counts, as the enum is one byte wide: 258 becomes 2, dvrHalf, while -1
        // becomes 255 and falls back to dvrFull. The mask also rules out negatives, so one upper
        // check is enough.
        const int32_t value = readInt(items, "DVResolution", dvrFull) & 0xFF;
        DVResolution = value <= dvrDC ? static_cast<TDVResolution>(value) : dvrFull;
    }
    {
        const int32_t value = readInt(items, "PixelFormat", pf24bit) & 0xFF;
        PixelFormat = value <= pfCustom ? static_cast<TPixelFormat>(value) : pf24bit;
    }
    VCapSource = CommaTextValue(items, "VCapSource");
    ACapSource = CommaTextValue(items, "ACapSource");
    AComp = CommaTextValue(items, "AComp");
    VComp = CommaTextValue(items, "VComp");
    AudioMode.SubType = HexStrToGuid(CommaTextValue(items, "ACapModeMediaSubType"));
    AudioMode.SampleRate = readInt(items, "ACapModeSampleRate", 0);
    // The name says sample rate but the value is bytes per second; SaveGraphConfig() writes it
    // under the same name.
    AudioMode.AvgBytesPerSec = readInt(items, "ACapModeAvgSampleRate", 0);
    AudioMode.SampleSize = readInt(items, "ACapModeSampleSize", 0);
    AudioMode.Channels = readInt(items, "ACapModeChannels", 0);
    VideoMode.SubType = HexStrToGuid(CommaTextValue(items, "VCapModeMediaSubType"));
    VideoMode.Width = readInt(items, "VCapModeWidth", 0);
    VideoMode.Height = readInt(items, "VCapModeHeight", 0);
    VideoMode.BitCount = readInt(items, "VCapModeBits", 0);
    VCompState = HexStrToBin(CommaTextValue(items, "VCompState"));
}

std::string TGraphConfig::SaveGraphConfig() const
{
    std::vector<std::string> items;
    const auto flag = [&](bool value, const char* name) {
        if (!value)
            items.push_back(std::string(name) + "=0");
    };
    const auto item = [&](const char* name, const std::string& value) { items.push_back(std::string(name) + "=" + value); };
    flag(WantBitmaps, "WantBitmaps");
    flag(WantCapture, "WantCapture");
    flag(WantPreview, "WantPreview");
    flag(WantDVAudio, "WantDVAudio");
    flag(WantAudio, "WantAudio");
    flag(WantAudioPreview, "WantAudioPreview");
    flag(DoPreallocFile, "DoPreallocFile");
    flag(UseTempFile, "UseTempFile");
    item("PreallocFileSize", std::to_string(PreallocFileSize));
    item("TempCaptureFileName", TempCaptureFileName);
    item("CaptureFileName", CaptureFileName);
    item("DVResolution", std::to_string(static_cast<int>(DVResolution)));
    item("PixelFormat", std::to_string(static_cast<int>(PixelFormat)));
    item("VCapSource", VCapSource);
    item("ACapSource", ACapSource);
    item("AComp", AComp);
    item("VComp", VComp);
    item("ACapModeMediaSubType", GuidToHexStr(AudioMode.SubType));
    item("ACapModeSampleRate", std::to_string(AudioMode.SampleRate));
    item("ACapModeAvgSampleRate", std::to_string(AudioMode.AvgBytesPerSec));
    item("ACapModeSampleSize", std::to_string(AudioMode.SampleSize));
    item("ACapModeChannels", std::to_string(AudioMode.Channels));
    item("VCapModeMediaSubType", GuidToHexStr(VideoMode.SubType));
    item("VCapModeWidth", std::to_string(VideoMode.Width));
    item("VCapModeHeight", std::to_string(VideoMode.Height));
    item("VCapModeBits", std::to_string(VideoMode.BitCount));
    item("VCompState", BinToHexStr(VCompState));
    return JoinCommaText(items);
}

std::string BinToHexStr(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

uint8_t HexCharValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    // Above 15, so callers can tell it from any digit.
    return 255;
}

// An odd count of digits gets a leading zero, so "ABC" gives 0x0A 0xBC. The first bad digit stops
// the reading but not the length: "12G456" gives 0x12 0x00 0x00.
std::vector<uint8_t> HexStrToBin(std::string_view text)
{
    std::string digits;
    if (text.size() % 2)
        digits = '0';
    digits.append(text);
    std::vector<uint8_t> bytes(digits.size() / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t high = HexCharValue(digits[2 * i]);
        const uint8_t low = HexCharValue(digits[2 * i + 1]);
        if (high > 15 || low > 15)
            break;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// Data1 to Data3 go low byte first whatever the machine's byte order, so a Data1 of 0x12345678
// starts the text with 78563412. Data4 is copied in its own order.
std::string GuidToHexStr(const GUID& guid)
{
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(guid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<uint8_t>(guid.Data3 >> (8 * i));
    }
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), bytes.begin() + 8);
    return BinToHexStr(bytes);
}

GUID HexStrToGuid(std::string_view text)
{
    std::vector<uint8_t> bytes = HexStrToBin(text);
    // Short input is filled up with zeros so that the sixteen reads below stay in range; bytes
    // past the sixteenth are ignored.
    bytes.resize(std::max<size_t>(bytes.size(), 16), 0);
    GUID guid {};
    for (int i = 0; i < 4; ++i)
        guid.Data1 |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    guid.Data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    guid.Data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    std::copy(bytes.begin() + 8, bytes.begin() + 16, std::begin(guid.Data4));
    return guid;
}

} // namespace zelcam::capture
