#include "measure/report/ctltortf.h"

#include <cmath>

#include "measure/report/wmf.h"
#include "platform/kernel/file_replace.h"
#include "platform/text/codepage.h"

namespace zelcam::measure {

namespace {

// The colour table, in index order.
constexpr uint8_t kColors[16][3] = {
    { 0, 0, 0 }, { 128, 0, 0 }, { 0, 128, 0 }, { 128, 128, 0 }, { 0, 0, 128 }, { 128, 0, 128 }, { 0, 128, 128 },
    { 128, 128, 128 }, { 192, 192, 192 }, { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 0 }, { 0, 0, 255 },
    { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 },
};

// Every font is declared in the Cyrillic character set, so that the texts'
// code-page bytes read right.
constexpr const char* kCharsetWord = "fcharset204";

// The low four bits carry pitch and are masked off: 0x22 gives 0x20, fswiss. Family values above
// 0x50 fall back to froman.
std::string familyWord(uint8_t pitchAndFamily)
{
    switch (pitchAndFamily & 0xF0) {
    case 0x00: return "fdontcare";
    case 0x10: return "froman";
    case 0x20: return "fswiss";
    case 0x30: return "fmodern";
    case 0x40: return "fscript";
    case 0x50: return "fdecorative";
    default: return "froman";
    }
}

// Nearest integer, ties to even.
long long roundEven(double v) { return std::llrint(v); }

} // namespace

// Conversion comes first: the code page has one byte per character, so a byte equal to a brace or
// backslash is that character and can be escaped by itself.
std::string TCtrlToRTF::EscapedText(std::string_view utf8)
{
    std::string out;
    for (char c : text::utf8ToCp1251(utf8)) {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
    return out;
}

// The number after \f is the table's size before the push, so it equals the entry's position,
// which CtrlFontWord later returns. A default font added first becomes {\f0\fswiss\fcharset204
// Arial;}.
void TCtrlToRTF::CtrlAddFont(const RtfFont& font)
{
    for (const std::string& entry : fontTable_) {
        if (entry.find(EscapedText(font.Name)) != std::string::npos)
            return;
    }
    fontTable_.push_back("{\\f" + std::to_string(fontTable_.size()) + "\\" + familyWord(font.PitchAndFamily) + "\\"
        + kCharsetWord + " " + EscapedText(font.Name) + ";}");
}

// Copies the font table into the document as it stands now. A font added later enters fontTable_
// but not the written header, so its \f number would have no declaration.
void TCtrlToRTF::CtrlWriteHeader()
{
    CtrlWrite("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720");
    CtrlWrite("{\\fonttbl");
    for (const std::string& entry : fontTable_)
        CtrlWrite(entry);
    CtrlWrite("}");
    CtrlWrite("{\\colortbl");
    for (const auto& c : kColors)
        CtrlWrite("\\red" + std::to_string(c[0]) + "\\green" + std::to_string(c[1]) + "\\blue" + std::to_string(c[2]) + ";");
    CtrlWrite("}");
}

// Left needs no word, because callers write \pard just before this and that already resets the
// paragraph to left.
std::string TCtrlToRTF::CtrlAlignWord(RtfAlignment alignment)
{
    switch (alignment) {
    case RtfAlignment::Center: return "\\qc";
    case RtfAlignment::Right: return "\\qr";
    default: return {};
    }
}

// The colour is matched exactly, with red in the low byte: 0x00000080 is { 128, 0, 0 } and gives
// \cf1. Anything else, including a system colour such as kColorWindowText, gives no word and the
// text keeps the default colour.
std::string TCtrlToRTF::CtrlColorWord(uint32_t color)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t value = kColors[i][0] | kColors[i][1] << 8 | static_cast<uint32_t>(kColors[i][2]) << 16;
        if (value == color)
            return "\\cf" + std::to_string(i);
    }
    return {};
}

// RTF counts font size in half-points, so 10 points become \fs20.
std::string TCtrlToRTF::CtrlSizeWord(const RtfFont& font) { return "\\fs" + std::to_string(2 * font.PointSize); }

std::string TCtrlToRTF::CtrlStyleWord(const RtfFont& font)
{
    std::string word;
    if (font.Bold)
        word += "\\b";
    if (font.Italic)
        word += "\\i";
    if (font.Underline)
        word += "\\ul";
    if (font.StrikeOut)
        word += "\\strike";
    return word;
}

std::string TCtrlToRTF::CtrlFontWord(const RtfFont& font) const
{
    const std::string name = EscapedText(font.Name);
    for (size_t i = 0; i < fontTable_.size(); ++i) {
        if (fontTable_[i].find(name) != std::string::npos)
            return "\\f" + std::to_string(i);
    }
    // A font that was not added falls back to entry 0, which \deff0 in the header also names as
    // the default.
    return "\\f0";
}

void TCtrlToRTF::CtrlAddText(const RtfLabel& label)
{
    // \pard and \plain clear what the previous paragraph set, so they must precede the words that
    // set this one. The space ends the last control word; without it a caption starting with a
    // digit would run into a number such as \fs20.
    CtrlWrite("\\par \\pard" + CtrlAlignWord(label.Alignment) + "\\plain" + CtrlFontWord(label.Font)
        + CtrlSizeWord(label.Font) + CtrlStyleWord(label.Font) + CtrlColorWord(label.Font.Color) + " "
        + EscapedText(label.Caption));
}

bool TCtrlToRTF::CtrlAddPicture(const picture::Picture& image, RtfAlignment alignment)
{
    return addMetafile(picture::encodeDib(image), image.width, image.height, alignment);
}

bool TCtrlToRTF::CtrlAddPicture(const picture::IndexedPicture& image, RtfAlignment alignment)
{
    return addMetafile(picture::encodeDib(image), image.width, image.height, alignment);
}

bool TCtrlToRTF::addMetafile(std::string_view dib, int width, int height, RtfAlignment alignment)
{
    const std::string metafile = MetafileOfDib(dib, width, height);
    if (metafile.empty())
        return false;
    // 26.46875 exactly: hundredths of a millimetre per point as the platform
    // reckons them.
    const long long picw = roundEven(width * 26.46875);
    const long long pich = roundEven(height * 26.46875);
    // The goal size is in twips, 1440 to the inch: 640 pixels at 96 per inch give 9600. The cast
    // keeps the division from dropping the fraction.
    const long long picwgoal = roundEven(static_cast<double>(width) / pixelsPerInch_ * 1440.0);
    const long long pichgoal = roundEven(static_cast<double>(height) / pixelsPerInch_ * 1440.0);
    CtrlWrite("\\par \\pard" + CtrlAlignWord(alignment) + "\\plain\\cgrid {\\pict");
    CtrlWrite("\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0\\piccropb0");
    CtrlWrite("\\picw" + std::to_string(picw) + "\\pich" + std::to_string(pich) + "\\picwgoal" + std::to_string(picwgoal)
        + "\\pichgoal" + std::to_string(pichgoal));
    // The metafile's first byte (1) ends the count.
    CtrlWrite("\\wmetafile8 \\bin" + std::to_string(metafile.size()));
    // These are raw bytes, not escaped: a reader takes exactly the number given after \bin, so
    // nothing may be written between the count and the data.
    CtrlWrite(metafile);
    CtrlWrite("}");
    return true;
}

// The closing brace goes into document_ itself, so this must be the last call; a second save would
// add another brace.
bool TCtrlToRTF::CtrlSaveToFile(const std::filesystem::path& fileName, std::string& error)
{
    CtrlWrite("\r\n}");
    return replaceFileContents(fileName, document_, error);
}

} // namespace zelcam::measure
