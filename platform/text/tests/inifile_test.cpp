// INI files as the programs' settings use them: what a first write makes,
// what a later write changes, and what a read finds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/inifile.h"

using zelcam::text::IniDocument;
using zelcam::text::IniFile;

namespace {

// Each test gets its own folder, and file_ is only a path in it: no file exists until the test
// calls put or writes through an IniFile.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zelcam-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "ZelCapV3.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The raw bytes, so tests can check line ends, the mark and the encoding. A missing file gives
    // an empty string.
    std::string bytes() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the file behind the back of any IniFile. The stream is a temporary, closed before
    // put returns, so the next read sees the whole text.
    void put(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

    std::filesystem::path dir_;
    std::filesystem::path file_;
};

} // namespace

TEST_F(IniFileTest, ReadingNeverCreatesTheFileAndTheFirstWriteDoes)
{
    IniFile ini(file_);
    EXPECT_EQ(ini.readString("Graph", "Config", "none"), "none");
    EXPECT_EQ(ini.readInteger("PRESET1", "VideoProcAmp_Brightness", -5), -5);
    EXPECT_TRUE(ini.readBool("Graph", "Flag", true));
    EXPECT_FALSE(ini.sectionExists("Graph"));
    EXPECT_FALSE(std::filesystem::exists(file_));

    // The value has '=' signs of its own; only the first one on the line separates key from value.
    ASSERT_TRUE(ini.writeString("Graph", "Config", "VideoDevice=\"USB Camera (1)\",Width=640"));
    EXPECT_EQ(bytes(), "[Graph]\r\nConfig=VideoDevice=\"USB Camera (1)\",Width=640\r\n");
    // Stored raw: quotes and commas come back as written.
    EXPECT_EQ(ini.readString("Graph", "Config", ""), "VideoDevice=\"USB Camera (1)\",Width=640");
}

TEST_F(IniFileTest, WritesUpdateInPlaceAppendNewKeysToTheirSectionAndKeepEverythingElse)
{
    put("; presets\r\n"
        "[PRESET1]\r\n"
        "VideoProcAmp_Brightness=10\r\n"
        "VideoProcAmp_Contrast=20\r\n"
        "\r\n"
        "[Other]\r\n"
        "x = 1\r\n");
    IniFile ini(file_);
    // Names match without regard to case, and the spelling already in the file stays: the line
    // remains VideoProcAmp_Brightness under [PRESET1].
    ASSERT_TRUE(ini.writeInteger("preset1", "videoprocamp_brightness", -120));
    ASSERT_TRUE(ini.writeInteger("PRESET1", "VideoProcAmp_Sharpness", 3));
    // No such section yet, so it is added at the end of the file, with no blank line before it.
    ASSERT_TRUE(ini.writeInteger("PRESET2", "VideoProcAmp_Brightness", 7));
    // Rewriting a line drops the blanks around its '=': "x = 1" becomes "x=2", with the key still
    // in lower case.
    ASSERT_TRUE(ini.writeString("other", "X", "2"));
    EXPECT_EQ(bytes(),
        "; presets\r\n"
        "[PRESET1]\r\n"
        "VideoProcAmp_Brightness=-120\r\n"
        "VideoProcAmp_Contrast=20\r\n"
        "VideoProcAmp_Sharpness=3\r\n"
        "\r\n"
        "[Other]\r\n"
        "x=2\r\n"
        "[PRESET2]\r\n"
        "VideoProcAmp_Brightness=7\r\n");
}

TEST_F(IniFileTest, LookupsIgnoreCaseBlanksAndCommentsAndTakeTheFirstOfAName)
{
    // The input mixes the cases a lookup must sort out: a key before the first section, a
    // commented key, a repeated key and a repeated section. The first [ Graph ] hides the later
    // [graph] completely.
    put("\xEF\xBB\xBFtop=outside any section\n"
        "[ Graph ]\n"
        ";Config=commented out\n"
        "  Config  =  a b  \n"
        "config=second\n"
        "Empty=\n"
        "Number= 42 \n"
        "Bad=4x\n"
        "Zero=0\n"
        "[graph]\n"
        "Config=second section\n"
        "[Настройки]\n"
        "Ключ=значение\n");
    IniFile ini(file_);
    // Blanks around the names asked for are ignored too, and case folding has to cover Cyrillic,
    // not just ASCII. A key with an empty value exists and gives "", not the default.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        { "Graph", "Config", "a b" }, { "GRAPH", "CONFIG", "a b" }, { " graph ", " config ", "a b" },
        { "Graph", "Empty", "" }, { "Graph", "Number", "42" }, { "Graph", "Missing", "<default>" },
        { "Graph", "top", "<default>" }, { "НАСТРОЙКИ", "КЛЮЧ", "значение" }, { "настройки", "ключ", "значение" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.expected) << c.section << " " << c.key;
    EXPECT_EQ(ini.readInteger("Graph", "Number", 0), 42);
    // "4x" is not read as 4: text that is not wholly an integer gives the fallback, and so does
    // the empty value below.
    EXPECT_EQ(ini.readInteger("Graph", "Bad", 35), 35);
    EXPECT_EQ(ini.readInteger("Graph", "Empty", 35), 35);
    EXPECT_FALSE(ini.readBool("Graph", "Zero", true));
    EXPECT_TRUE(ini.readBool("Graph", "Number", false));
    EXPECT_TRUE(ini.valueExists("graph", "empty"));
    EXPECT_FALSE(ini.valueExists("graph", "missing"));
    // Both spellings of the repeated key are listed, in file order, but nothing from the second
    // [graph] section and not the commented line.
    EXPECT_EQ(ini.readSectionKeys("GRAPH"), (std::vector<std::string> { "Config", "config", "Empty", "Number", "Bad", "Zero" }));

    // The first of two keys of one name is the one updated.
    ASSERT_TRUE(ini.writeString("graph", "CONFIG", "new"));
    EXPECT_EQ(ini.readString("Graph", "Config", ""), "new");
    // The second key keeps its value, yet its line now ends in CR LF although put wrote a bare LF:
    // a write puts the whole file into one form.
    EXPECT_NE(bytes().find("config=second\r\n"), std::string::npos);
}

TEST_F(IniFileTest, CyrillicIsStoredInTheCodePageAndUtf8WithAMarkIsRead)
{
    IniFile ini(file_);
    ASSERT_TRUE(ini.writeString("Камера", "Имя", "Тест"));
    EXPECT_EQ(bytes(), "[\xCA\xE0\xEC\xE5\xF0\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF1\xF2\r\n");
    // The same IniFile object must notice that the file has changed, so values cannot be kept from
    // an earlier read or write.
    put("\xEF\xBB\xBF[Камера]\nИмя=日本\n");
    EXPECT_EQ(ini.readString("камера", "имя", ""), "日本");
    ASSERT_TRUE(ini.writeString("Камера", "Ещё", "x"));
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF[Камера]\r\nИмя=日本\r\nЕщё=x\r\n"); // nothing lost
}

TEST_F(IniFileTest, NamesThatWouldBreakTheFileAreRefusedAndValuesStayOneLine)
{
    IniFile ini(file_);
    // CR and LF each become one blank, hence the two blanks after "a". Kept as they are, they
    // would start a real [Evil] section.
    ASSERT_TRUE(ini.writeString("Graph", "Config", "a\r\n[Evil]\nkey=1"));
    EXPECT_EQ(ini.readString("Graph", "Config", ""), "a  [Evil] key=1");
    EXPECT_FALSE(ini.sectionExists("Evil"));
    // Each name would read back as something else: "A]B" ends the header early, "a=b" splits at
    // its own '=', ";k" is a comment, "[k" looks like a header, and a line break cuts the line in
    // two.
    for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>> {
             { "A]B", "k" }, { "", "k" }, { "S", "a=b" }, { "S", "" }, { "S", ";k" }, { "S", "[k" }, { "S\nT", "k" },
             { "S", "k\n" } }) {
        EXPECT_FALSE(ini.writeString(section, key, "v")) << section << " " << key;
        EXPECT_FALSE(ini.lastError().empty());
    }
    EXPECT_EQ(ini.readSectionKeys("Graph"), (std::vector<std::string> { "Config" }));
}

TEST_F(IniFileTest, KeysAndSectionsAreDeletedAndTheFileIsReplacedWhole)
{
    IniFile ini(file_);
    ASSERT_TRUE(ini.writeStrings("VideoForm", { { "Left", "10" }, { "Top", "20" }, { "Width", "300" } }));
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    // A changed inode number shows that a deletion also goes through a new file instead of editing
    // the old one.
    ASSERT_TRUE(ini.deleteKey("VideoForm", "TOP"));
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(bytes(), "[VideoForm]\r\nLeft=10\r\nWidth=300\r\n");
    ASSERT_TRUE(ini.writeInteger("Other", "A", 1));
    ASSERT_TRUE(ini.eraseSection("videoform"));
    EXPECT_EQ(bytes(), "[Other]\r\nA=1\r\n");
    // Deleting what is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(ini.deleteKey("Nothing", "There"));

    // A file that cannot be written is reported and left as it was.
    std::filesystem::create_directory(dir_ / "Folder.ini");
    // A folder with something in it cannot be replaced by a file, so the write must fail; the
    // entry inside shows that nothing was cleared to make room.
    std::ofstream(dir_ / "Folder.ini" / "inside") << "x";
    IniFile folder(dir_ / "Folder.ini");
    EXPECT_FALSE(folder.writeInteger("Other", "A", 2));
    EXPECT_NE(folder.lastError().find("Folder.ini"), std::string::npos) << folder.lastError();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Folder.ini" / "inside"));
    std::ofstream(dir_ / "blocker") << "x";
    // The parent of this path is an ordinary file, so x.ini can be neither read nor created.
    IniFile blocked(dir_ / "blocker" / "x.ini");
    EXPECT_FALSE(blocked.writeInteger("Other", "A", 2));
    EXPECT_NE(blocked.lastError().find("x.ini"), std::string::npos) << blocked.lastError();
    // Neither the writes that succeeded nor those that failed may leave a temporary file here.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(IniDocumentTest, ANewKeyGoesBeforeTheBlankLinesThatEndItsSection)
{
    IniDocument document({ "[A]", "x=1", "", "", "[B]", "y=2" });
    ASSERT_TRUE(document.setValue("A", "z", "3"));
    EXPECT_EQ(document.lines(), (std::vector<std::string> { "[A]", "x=1", "z=3", "", "", "[B]", "y=2" }));
    // With only a header in the section, the new key goes straight after it.
    IniDocument empty({ "[A]" });
    ASSERT_TRUE(empty.setValue("A", "k", "v"));
    EXPECT_EQ(empty.lines(), (std::vector<std::string> { "[A]", "k=v" }));
}
