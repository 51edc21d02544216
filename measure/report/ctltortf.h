#pragma once
// A small RTF document built from what controls show: a label becomes a
// paragraph in its font, colour and alignment; a picture becomes a Windows
// metafile. The document is declared in the Cyrillic code page; texts are
// written as its bytes, with '\', '{' and '}' escaped.
//
// Order of use: CtrlAddFont for each font, CtrlWriteHeader, any sequence of
// CtrlAddText and CtrlAddPicture, CtrlSaveToFile.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/picture.h"

namespace zelcam::measure {

// Colours as the forms keep them: 0x00BBGGRR, or a system colour with the
// top bit set.
inline constexpr uint32_t kColorWindowText = 0x80000008;

struct RtfFont {
    std::string Name = "Arial";
    uint8_t PitchAndFamily = 0x20; // family in the high four bits: 0x20 swiss
    int PointSize = 10;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    uint32_t Color = kColorWindowText;
};

enum class RtfAlignment { Left = 0, Right = 1, Center = 2 };

struct RtfLabel {
    std::string Caption; // UTF-8
    RtfFont Font;
    RtfAlignment Alignment = RtfAlignment::Left;
};

class TCtrlToRTF {
public:
    // pixelsPerInch: the screen's, which sizes pictures on the page.
    explicit TCtrlToRTF(int pixelsPerInch = 96) : pixelsPerInch_(pixelsPerInch) { }

    void CtrlAddFont(const RtfFont& font);
    void CtrlWriteHeader();
    void CtrlAddText(const RtfLabel& label);
    // False, adding nothing, for a picture a metafile cannot hold.
    bool CtrlAddPicture(const picture::Picture& image, RtfAlignment alignment);
    bool CtrlAddPicture(const picture::IndexedPicture& image, RtfAlignment alignment);
    // Closes the document and replaces the file with it; false with an error.
    bool CtrlSaveToFile(const std::filesystem::path& fileName, std::string& error);

    const std::string& Document() const { return document_; }
    const std::vector<std::string>& FontTable() const { return fontTable_; }

    static std::string CtrlAlignWord(RtfAlignment alignment);
    static std::string CtrlColorWord(uint32_t color);
    static std::string CtrlSizeWord(const RtfFont& font);
    static std::string CtrlStyleWord(const RtfFont& font);
    std::string CtrlFontWord(const RtfFont& font) const;
    // The text as code-page bytes with the three special characters escaped.
    static std::string EscapedText(std::string_view utf8);

private:
    void CtrlWrite(std::string_view text) { document_.append(text); }
    bool addMetafile(std::string_view dib, int width, int height, RtfAlignment alignment);

    int pixelsPerInch_;
    std::string document_;
    std::vector<std::string> fontTable_;
};

} // namespace zelcam::measure
