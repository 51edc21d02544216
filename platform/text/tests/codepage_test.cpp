// The Cyrillic code page byte by byte, and text files as the programs
// exchange them with the original ones.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"
#include "platform/text/textfile.h"

using namespace zelcam::text;

namespace {

// Bytes 0x80 to 0xFF as the code page's chart shows them, written out as
// characters; 0x98 is unused and stands for U+0098, 0xA0 is the no-break
// space and 0xAD the soft hyphen.
const char16_t kChart[] = u"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ"
                          u"ђ‘’“”•–—\u0098™љ›њќћџ"
                          u"\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї"
                          u"°±Ііґµ¶·ё№є»јЅѕї"
                          u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                          u"абвгдежзийклмнопрстуфхцчшщъыьэюя";
// 128 characters for bytes 0x80 to 0xFF plus the terminating zero. A character dropped from a row,
// or one that needs a surrogate pair, would shift the entries after it.
static_assert(sizeof(kChart) / sizeof(kChart[0]) == 129);

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal. A failed assertion here keeps the test body from running with an
        // empty dir_.
        char pattern[] = "/tmp/zelcam-text-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

} // namespace

TEST(Cp1251Test, EveryByteDecodesAsTheChartSaysAndEncodesBack)
{
    for (int byte = 0; byte < 256; ++byte) {
        // Bytes below 0x80 stand for themselves; 0xC0, for example, is kChart[64], the first
        // capital of the alphabet.
        const char32_t expected = byte < 0x80 ? static_cast<char32_t>(byte) : kChart[byte - 0x80];
        EXPECT_EQ(cp1251ToUnicode(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
        const auto back = unicodeToCp1251(expected);
        ASSERT_TRUE(back.has_value()) << "byte " << byte;
        EXPECT_EQ(*back, byte);
    }
}

TEST(Cp1251Test, AgreesWithTheCLibraryConverter)
{
    // Naming the byte order keeps a byte order mark out of the output, which has room for four
    // bytes only. Comparing out as a number relies on a little-endian machine.
    iconv_t cd = ::iconv_open("UTF-32LE", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library has no converter for this code page";
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x98)
            continue; // unused in the code page; the C library refuses it
        char in = static_cast<char>(byte);
        char32_t out = 0;
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(&out);
        size_t outLeft = sizeof(out);
        ASSERT_NE(::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << byte;
        EXPECT_EQ(cp1251ToUnicode(static_cast<uint8_t>(byte)), out) << "byte " << byte;
    }
    ::iconv_close(cd);
}

TEST(Cp1251Test, AllBytesSurviveTheRoundTripThroughUtf8)
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    // Starts false so that the call itself has to set it. The bytes include zero and the unused
    // 0x98, so neither may end or spoil the conversion.
    bool lossless = false;
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(bytes), &lossless), bytes);
    EXPECT_TRUE(lossless);
}

TEST(Cp1251Test, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // A well-formed character outside the page becomes one mark whatever its length in UTF-8 (four
    // bytes for the emoji), while in the malformed cases here each bad byte gets a mark of its
    // own.
    const struct {
        std::string utf8;
        std::string bytes;
        bool lossless;
    } cases[] = {
        { "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", true },
        { "№ 5 – «ёж»", "\xB9 5 \x96 \xAB\xB8\xE6\xBB", true },
        { "日本", "??", false },
        { "a\xFF" "b", "a?b", false },          // a byte that is no UTF-8
        { "\xD0", "?", false },                 // a sequence cut short
        { "\xED\xA0\x80", "???", false },       // a surrogate, not a character
        { "\xC0\xAF", "??", false },            // an overlong form
        { "😀x", "?x", false },
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so a call that leaves the flag alone
        // fails.
        bool lossless = !c.lossless;
        EXPECT_EQ(utf8ToCp1251(c.utf8, &lossless), c.bytes) << c.utf8;
        EXPECT_EQ(lossless, c.lossless) << c.utf8;
    }
}

TEST(TextLinesTest, LinesEndAtLineFeedWithOrWithoutCarriageReturn)
{
    // A line end closes a line and does not open another: a lone "\r\n" is one empty line, and an
    // empty text has no lines.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a\r\n", { "a" } },
        { "a\nb", { "a", "b" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\n\nb\n", { "a", "", "b" } },
        { "\r\n", { "" } },
        { "a\rb\n", { "a\rb" } }, // a carriage return alone ends nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
}

TEST(TextLinesTest, ReadsTheCodePageAndUtf8WithAMark)
{
    EXPECT_EQ(decodeText("\xCA\xE0\xEC\xE5\xF0\xE0"), "Камера");
    EXPECT_EQ(decodeText("\xEF\xBB\xBF" "Камера"), "Камера");
    // Without the mark, UTF-8 bytes are taken as code-page characters.
    EXPECT_EQ(decodeText("\xD0\x9A"), "Рљ");
}

TEST(TextLinesTest, WritesTheCodePageWithCarriageReturnsOrUtf8WhenItMustNotLose)
{
    EXPECT_EQ(encodeLines({ "Камера 1", "", "x" }), "\xCA\xE0\xEC\xE5\xF0\xE0 1\r\n\r\nx\r\n");
    EXPECT_EQ(encodeLines({}), "");
    // One character outside the code page moves the whole text to UTF-8, the Cyrillic word
    // included; the mark is what tells decodeText which form it has.
    EXPECT_EQ(encodeLines({ "Камера 日本" }), "\xEF\xBB\xBF" "Камера 日本\r\n");
}

TEST(TextLinesTest, ASingleTextComesBackThroughItsBytes)
{
    // The last text is the trap: its first three characters are the bytes EF BB BF in the code
    // page, the same as the UTF-8 mark. Written that way it would read back as "abc", so
    // encodeText has to choose a form that survives.
    for (const std::string text : { "", "C:\\Камера", "/home/日本/x", "\xC2\x98", "п»їabc" }) {
        EXPECT_EQ(decodeText(encodeText(text)), text) << text;
    }
    EXPECT_EQ(encodeText("Камера"), "\xCA\xE0\xEC\xE5\xF0\xE0");
}

TEST_F(TextFileTest, AFileOfEveryByteIsWrittenBackByteForByte)
{
    std::string bytes;
    // CR and LF are left out because they would split the first line; the other 254 values, zero
    // among them, have to stay on it.
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r' && byte != '\n')
            bytes += static_cast<char>(byte);
    }
    bytes += "\r\nsecond line\r\n";
    const auto file = dir_ / "all.txt";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // read below.
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(readTextLines(file, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(writeTextLines(dir_ / "copy.txt", lines, error)) << error;
    EXPECT_EQ(readBytes(dir_ / "copy.txt"), bytes);
}

TEST_F(TextFileTest, AMissingFileIsAnErrorAndAWriteReplacesTheFileWhole)
{
    std::vector<std::string> lines;
    std::string error;
    EXPECT_FALSE(readTextLines(dir_ / "missing.txt", lines, error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);

    const auto file = dir_ / "report.txt";
    ASSERT_TRUE(writeTextLines(file, { "old" }, error));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(writeTextLines(file, { "new" }, error));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // renamed over, never rewritten in place
    EXPECT_EQ(readBytes(file), "new\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();

    // The missing parent folder is not created; the write fails and says why.
    EXPECT_FALSE(writeTextLines(dir_ / "no-such-folder" / "x.txt", { "x" }, error));
    EXPECT_FALSE(error.empty());
}
