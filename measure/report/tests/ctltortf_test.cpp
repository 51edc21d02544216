// The RTF writer's words against the texts they must be, its metafile read
// back record by record, and a whole document against one written out here
// by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "measure/report/ctltortf.h"
#include "measure/report/wmf.h"

using namespace zelcam::measure;
using zelcam::picture::IndexedPicture;
using zelcam::picture::Picture;

namespace {

// Low byte first, as metafiles and bitmaps store numbers: 0x0103 becomes the bytes 03 01.
void le16(std::string& b, uint16_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void le32(std::string& b, uint32_t v)
{
    le16(b, static_cast<uint16_t>(v));
    le16(b, static_cast<uint16_t>(v >> 16));
}
// The bytes go through uint8_t because char may be signed, and a byte of 0x80 or more would then
// spill ones into the high half.
uint16_t rd16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t rd32(const std::string& b, size_t at) { return rd16(b, at) | static_cast<uint32_t>(rd16(b, at + 2)) << 16; }

// The font table's group is left open here; each expected text adds its own font entries and the
// closing brace.
const std::string kHeaderStart = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720{\\fonttbl";
// An entry's place, from 0, is the number in the \cf word: maroon is 1, silver 8, blue 12 and
// white 15.
const std::string kColorTable = "{\\colortbl\\red0\\green0\\blue0;\\red128\\green0\\blue0;\\red0\\green128\\blue0;"
                                "\\red128\\green128\\blue0;\\red0\\green0\\blue128;\\red128\\green0\\blue128;"
                                "\\red0\\green128\\blue128;\\red128\\green128\\blue128;\\red192\\green192\\blue192;"
                                "\\red255\\green0\\blue0;\\red0\\green255\\blue0;\\red255\\green255\\blue0;"
                                "\\red0\\green0\\blue255;\\red255\\green0\\blue255;\\red0\\green255\\blue255;"
                                "\\red255\\green255\\blue255;}";

} // namespace

// Fonts are numbered in the order they are added, and the repeated Arial must not take a number.
// They are added before the header because the header writes the font table.
TEST(CtrlToRtfTest, HeaderFontTableAndOneEntryPerFont)
{
    TCtrlToRTF rtf;
    RtfFont arial; // Arial, swiss
    rtf.CtrlAddFont(arial);
    rtf.CtrlAddFont(arial);
    RtfFont courier;
    courier.Name = "Courier New";
    // The high half of the byte is the family, 3 for modern; the low half is the pitch and has no
    // part in the expected word.
    courier.PitchAndFamily = 0x31;
    rtf.CtrlAddFont(courier);
    RtfFont odd;
    odd.Name = "Odd";
    odd.PitchAndFamily = 0xE0; // an unknown family is roman
    rtf.CtrlAddFont(odd);
    rtf.CtrlWriteHeader();
    EXPECT_EQ(rtf.Document(),
        kHeaderStart + "{\\f0\\fswiss\\fcharset204 Arial;}{\\f1\\fmodern\\fcharset204 Courier New;}"
            "{\\f2\\froman\\fcharset204 Odd;}}"
            + kColorTable);
    EXPECT_EQ(rtf.CtrlFontWord(courier), "\\f1");
    // A font that was never added falls back to the first entry.
    RtfFont unknown;
    unknown.Name = "Tahoma";
    EXPECT_EQ(rtf.CtrlFontWord(unknown), "\\f0");
}

TEST(CtrlToRtfTest, TextParagraphsCarryFontSizeStyleAndColour)
{
    TCtrlToRTF rtf;
    RtfLabel label;
    label.Caption = "Test";
    label.Font.Bold = label.Font.Italic = true;
    // Colours hold red in the lowest byte, so 0x000080 is dark red and 0xFF0000 below is blue.
    label.Font.Color = 0x000080; // maroon
    label.Alignment = RtfAlignment::Center;
    rtf.CtrlAddFont(label.Font);
    rtf.CtrlAddText(label);
    EXPECT_EQ(rtf.Document(), "\\par \\pard\\qc\\plain\\f0\\fs20\\b\\i\\cf1 Test");

    // A colour outside the table, such as 0x010101, and the window text colour give no word at
    // all, which leaves the text in the reader's default colour.
    struct Case {
        uint32_t color;
        std::string word;
    } colors[] = { { 0, "\\cf0" }, { 0xFF0000, "\\cf12" }, { 0xC0C0C0, "\\cf8" }, { 0xFFFFFF, "\\cf15" },
        { kColorWindowText, "" }, { 0x010101, "" } };
    for (const Case& c : colors)
        EXPECT_EQ(TCtrlToRTF::CtrlColorWord(c.color), c.word) << std::hex << c.color;

    RtfLabel other;
    other.Caption = "Шум a{b}\\c";
    // The \fs word counts half points, so 12 points become \fs24.
    other.Font.PointSize = 12;
    other.Font.Underline = other.Font.StrikeOut = true;
    other.Alignment = RtfAlignment::Right;
    TCtrlToRTF second;
    second.CtrlAddText(other);
    // Cyrillic as code-page bytes; the group characters escaped.
    EXPECT_EQ(second.Document(), "\\par \\pard\\qr\\plain\\f0\\fs24\\ul\\strike \xD8\xF3\xEC a\\{b\\}\\\\c");
}

TEST(CtrlToRtfTest, PictureSizesRoundTiesToEven)
{
    struct Case {
        int w, h, ppi;
        std::string words;
    } cases[] = {
        { 100, 50, 96, "\\picw2647\\pich1323\\picwgoal1500\\pichgoal750" },
        // 48 x 26.46875 = 1270.5 and 16 x 26.46875 = 423.5
        { 48, 16, 96, "\\picw1270\\pich424\\picwgoal720\\pichgoal240" },
        // 1 / 120 x 1440 = 12; 5 / 64 x 1440 = 112.5
        { 1, 5, 64, "\\picw26\\pich132\\picwgoal22\\pichgoal112" },
    };
    // The goal sizes are twips, 1440 to the inch, and follow the resolution: at 64 points an inch
    // one point is 22.5, rounded to 22. The \picw and \pich sizes use the factor 26.46875 at
    // either resolution, so 5 gives 132.34 and is written as 132.
    for (const Case& c : cases) {
        TCtrlToRTF rtf(c.ppi);
        ASSERT_TRUE(rtf.CtrlAddPicture(Picture(c.w, c.h), RtfAlignment::Left));
        EXPECT_NE(rtf.Document().find(c.words + "\\wmetafile8 \\bin"), std::string::npos) << c.w << "x" << c.h;
    }
    TCtrlToRTF rtf;
    // 40000 does not fit the signed 16-bit sizes of a metafile. The refusal must come before
    // anything is written, so the document stays empty.
    EXPECT_FALSE(rtf.CtrlAddPicture(Picture(40000, 1), RtfAlignment::Left));
    EXPECT_TRUE(rtf.Document().empty());
}

// Checks the structure for both bitmap forms, with and without a palette, since the palette
// changes the size of the bitmap record and so the totals in the header.
TEST(MetafileTest, RecordsReadBackToTheStretchedBitmap)
{
    for (bool indexed : { false, true }) {
        std::string dib;
        if (indexed) {
            IndexedPicture p(5, 3);
            p.palette.assign(256 * 3, 0);
            dib = zelcam::picture::encodeDib(p);
        } else {
            dib = zelcam::picture::encodeDib(Picture(5, 3));
        }
        const std::string wmf = MetafileOfDib(dib, 5, 3);
        ASSERT_GE(wmf.size(), 18u);
        EXPECT_EQ(rd16(wmf, 0), 1);
        EXPECT_EQ(rd16(wmf, 2), 9);
        EXPECT_EQ(rd16(wmf, 4), 0x300);
        // Metafile sizes count 16-bit words, hence the doubling to compare with bytes.
        EXPECT_EQ(rd32(wmf, 6) * 2, wmf.size());
        // Walk the records: map mode, window origin and extent, the bitmap, the end.
        std::vector<uint16_t> functions;
        uint32_t largest = 0;
        // The header is 9 words, so the first record starts at byte 18. Each record then has its
        // size in words at 0, its function at 4 and its parameters from 6.
        size_t at = 18;
        while (at < wmf.size()) {
            const uint32_t words = rd32(wmf, at);
            // The smallest record is a size and a function, 3 words. The assertion also keeps the
            // loop from standing still on a size of 0.
            ASSERT_GE(words, 3u);
            largest = std::max(largest, words);
            const uint16_t function = rd16(wmf, at + 4);
            functions.push_back(function);
            if (function == 0x0103) {
                EXPECT_EQ(rd16(wmf, at + 6), 8);
            }
            // Metafile records store a call's parameters last to first, so height comes before
            // width.
            if (function == 0x020C) {
                EXPECT_EQ(rd16(wmf, at + 6), 3); // height
                EXPECT_EQ(rd16(wmf, at + 8), 5); // width
            }
            if (function == 0x0F43) {
                // The raster operation is a plain copy of the source; the zero after it says that
                // the palette holds RGB colours.
                EXPECT_EQ(rd32(wmf, at + 6), 0x00CC0020u);
                EXPECT_EQ(rd16(wmf, at + 10), 0);
                // Source height, width, y and x, then the same four for the destination.
                const uint16_t expect[] = { 3, 5, 0, 0, 3, 5, 0, 0 };
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(rd16(wmf, at + 12 + 2 * i), expect[i]) << i;
                // The fixed part is 28 bytes: 6 for size and function, 6 for operation and colour
                // use, 16 for the eight numbers. The bitmap fills the rest.
                EXPECT_EQ(wmf.substr(at + 28, words * 2 - 28), dib);
            }
            at += words * 2;
        }
        EXPECT_EQ(at, wmf.size());
        EXPECT_EQ(functions, (std::vector<uint16_t> { 0x0103, 0x020B, 0x020C, 0x0F43, 0x0000 }));
        // The header must also name the largest record, as a reader may size its buffer by it.
        EXPECT_EQ(rd32(wmf, 12), largest);
    }
    // A width of 0 has nothing to draw, and 32768 is the first that a signed 16-bit number cannot
    // hold.
    EXPECT_TRUE(MetafileOfDib("", 0, 3).empty());
    EXPECT_TRUE(MetafileOfDib("", 32768, 3).empty());
}

TEST(CtrlToRtfTest, WholeDocumentAsWrittenByHand)
{
    // A 2 x 1 picture: a red point and a blue one.
    Picture p(2, 1);
    // Points are stored blue, green, red, so 0, 0, 255 is the red one.
    const uint8_t bgr[] = { 0, 0, 255, 255, 0, 0 };
    std::memcpy(p.bgr.data(), bgr, 6);

    std::string dib;
    // The 40-byte bitmap header: its own size, width, height, one plane, 24 bits, no compression,
    // 8 bytes of points and four zero fields.
    le32(dib, 40);
    le32(dib, 2);
    le32(dib, 1);
    le16(dib, 1);
    le16(dib, 24);
    le32(dib, 0);
    le32(dib, 8);
    for (int i = 0; i < 4; ++i)
        le32(dib, 0);
    // Two points take 6 bytes, and rows are padded to a multiple of 4, so 2 zeros follow. The
    // length is given because the text contains zero bytes, at which it would otherwise end.
    dib += std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
    std::string body;
    le32(body, 4), le16(body, 0x0103), le16(body, 8);
    le32(body, 5), le16(body, 0x020B), le16(body, 0), le16(body, 0);
    le32(body, 5), le16(body, 0x020C), le16(body, 1), le16(body, 2);
    // 3 words of size and function, 11 of parameters and the 48-byte bitmap as 24 words make 38,
    // also the largest record named in the header.
    const uint32_t stretch = 3 + 11 + 48 / 2;
    le32(body, stretch), le16(body, 0x0F43), le32(body, 0x00CC0020), le16(body, 0);
    for (uint16_t v : { 1, 2, 0, 0, 1, 2, 0, 0 })
        le16(body, v);
    body += dib;
    le32(body, 3), le16(body, 0);
    std::string wmf;
    // The records take 4 + 5 + 5 + 38 + 3 = 55 words; with the 9 of the header the file is 64
    // words, or 128 bytes.
    le16(wmf, 1), le16(wmf, 9), le16(wmf, 0x300), le32(wmf, 9 + static_cast<uint32_t>(body.size() / 2));
    le16(wmf, 0), le32(wmf, stretch), le16(wmf, 0);
    wmf += body;

    TCtrlToRTF rtf;
    RtfLabel label;
    label.Caption = "Дата";
    rtf.CtrlAddFont(label.Font);
    rtf.CtrlWriteHeader();
    rtf.CtrlAddText(label);
    ASSERT_TRUE(rtf.CtrlAddPicture(p, RtfAlignment::Center));
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zelcam-rtf-XXXXXX";
    const std::string dir = mkdtemp(name);
    std::string error;
    ASSERT_TRUE(rtf.CtrlSaveToFile(dir + "/r.rtf", error)) << error;

    // The 2 x 1 picture gives 2 x 26.46875 = 52.94, written as 53, and 26; its goals are 30 and 15
    // twips at 15 a point.
    const std::string expected = kHeaderStart + "{\\f0\\fswiss\\fcharset204 Arial;}}" + kColorTable
        + "\\par \\pard\\plain\\f0\\fs20 \xC4\xE0\xF2\xE0"
        + "\\par \\pard\\qc\\plain\\cgrid {\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0"
          "\\piccropb0\\picw53\\pich26\\picwgoal30\\pichgoal15\\wmetafile8 \\bin"
        + std::to_string(wmf.size()) + wmf + "}\r\n}";
    // Compared after saving, when the document in memory already has the closing brace.
    EXPECT_EQ(rtf.Document(), expected);
    FILE* f = std::fopen((dir + "/r.rtf").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The ten spare bytes let a file that is too long show up as a difference instead of being cut
    // to the expected length.
    std::string onDisk(expected.size() + 10, '\0');
    onDisk.resize(std::fread(onDisk.data(), 1, onDisk.size(), f));
    std::fclose(f);
    EXPECT_EQ(onDisk, expected);
    std::filesystem::remove_all(dir);
}
