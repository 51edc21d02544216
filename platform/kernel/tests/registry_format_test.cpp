/*
 * Checks the hive text form from both sides: hives built in memory must come back equal after
 * formatting and parsing, and hand-written texts must parse, or fail at a stated line. The tests
 * work on strings alone, with no file or registry store behind them. A failed parse must leave the
 * hive empty, so the damage cases look at the hive as well as at the error. Texts meant to parse
 * as the current format need the end mark as their last line that is not blank.
 */
#include <gtest/gtest.h>

#include "platform/kernel/registry_format.h"

using namespace zelcam::registry;

namespace {

Value makeValue(std::string name, uint32_t type, std::vector<uint8_t> data)
{
    return Value { std::move(name), type, std::move(data) };
}

std::vector<uint8_t> bytesOf(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(RegistryFormat, EveryKindOfValueSurvivesARoundTrip)
{
    Hive hive;
    Key settings { "SYSTEM\\Class\\Image\\sim-22\\Settings", {} };
    // Data picked for what the text form must escape or fall back on: quotes, backslashes, a line
    // feed, a control byte, bytes that are not UTF-8, an empty blob, a DWORD of two bytes, a type
    // without a constant, the empty name of the default value and a name full of syntax
    // characters.
    for (Value v : {
             makeValue("Brightness", kRegDword, { 0xFB, 0xFF, 0xFF, 0xFF }),
             makeValue("Inerpolation", kRegDword, { 1, 0, 0, 0 }),
             makeValue("Name", kRegSz, bytesOf("ZelCam \"USB\" C:\\cam\nline2\ttab \x01 end")),
             makeValue("Cyrillic", kRegSz, bytesOf("\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0")),
             makeValue("NotUtf8", kRegSz, { 0xC3, 0x28 }),
             makeValue("Blob", kRegBinary, { 0x00, 0x7F, 0xFF }),
             makeValue("Empty", kRegBinary, {}),
             makeValue("ShortDword", kRegDword, { 1, 2 }),
             makeValue("Odd type", 0x1234, { 9 }),
             makeValue("", kRegSz, bytesOf("default")),
             makeValue("with = and ; and [x]", kRegDword, { 0, 0, 0, 0x80 }),
         })
        settings.values.emplace(v.name, v);
    hive.keys.emplace(settings.path, settings);
    hive.keys.emplace("Software", Key { "Software", {} });
    hive.keys.emplace("Software\\[odd] key", Key { "Software\\[odd] key", {} });

    std::string text = formatHive(hive);
    Hive back;
    ParseError error;
    ASSERT_TRUE(parseHive(text, back, error)) << error.line << ": " << error.reason << "\n" << text;
    // Equality is exact, case included, and the hive lists the Settings key without its parents,
    // so parsing may not add any.
    EXPECT_EQ(back, hive);
    // The bytes FB FF FF FF are read low byte first, which gives fffffffb; two bytes cannot fill
    // the eight digits, so ShortDword goes out as hex with its type.
    EXPECT_NE(text.find("\"Brightness\"=dword:fffffffb"), std::string::npos);
    EXPECT_NE(text.find("\"ShortDword\"=hex(4):01,02"), std::string::npos);
}

TEST(RegistryFormat, NamesCompareWithoutCase)
{
    Hive hive;
    ParseError error;
    ASSERT_TRUE(parseHive("[Software\\ZelCamDrv]\n\"I2C Visible\"=dword:00000001\n; end of hive\n", hive, error));
    // Found through NameLess, while path still holds the spelling of the section line.
    auto key = hive.keys.find("SOFTWARE\\zelcamdrv");
    ASSERT_NE(key, hive.keys.end());
    EXPECT_EQ(key->second.path, "Software\\ZelCamDrv");
    EXPECT_NE(key->second.values.find("i2c VISIBLE"), key->second.values.end());
    EXPECT_TRUE(namesEqual("Inerpolation", "INERPOLATION"));
    // A shared prefix is not a match.
    EXPECT_FALSE(namesEqual("Gain", "GainFlag"));
}

TEST(RegistryFormat, DamageIsReportedWithItsLine)
{
    struct Case {
        // A std::string and not a plain pointer, because one case carries NUL bytes: its explicit
        // length 28 is 6 for the key line, 19 for the value line and 3 NULs.
        std::string text;
        // For a missing end mark this is one past the last line, with or without a final newline:
        // the four-line cut files give 5 and the empty text gives 1. Content after the mark is
        // reported at its own line.
        int line;
    };
    const Case cases[] = {
        { "\"Gain\"=dword:00000001\n", 1 },
        { "; c\n[Key]\n\"Gain\"=dword:0001\n", 3 },
        { "[Key]\n\"Gain=dword:00000001\n", 2 },
        { "[Key]\n\"Gain\"=dword:0000000g\n", 2 },
        { "[Key]\n\"Gain\" = dword:00000001\n", 2 },
        { "[Key]\n\"Blob\"=hex:01,,02\n", 2 },
        { "[Key]\n\"Blob\"=hex:01,\n", 2 },
        { "[Key]\n\"Bad\"=\"esc \\q\"\n", 2 },
        { "[Key\n", 1 },
        { "[A\\\\B]\n", 1 },
        { "[Key]\ngarbage\n", 2 },
        { std::string("[Key]\n\"A\"=dword:00000001\n\0\0\0", 28), 3 },
        { "[Key]\n\"T\"=hex(123456789):01\n", 2 },
        // Cut short: the end mark is missing, wherever the cut fell.
        { "", 1 },
        { "; zelcam registry hive, format 2\n\n[Key]\n\"A\"=dword:00000001\n", 5 },
        { "; zelcam registry hive, format 2\n\n[Key]\n\"Blob\"=hex:01,02", 5 },
        { "[Key]\n\"A\"=dword:00000001\n", 3 },
        { "[Key]\n; end of hive\n\"A\"=dword:00000001\n", 3 },
        { "[Key]\n; end of hive\n; a comment\n", 3 },
        // The first format without its whole header, or cut inside a line.
        { "; zelcam registry hive\n[Key]\n\"A\"=dword:00000001\n", 4 },
        { "; zelcam registry hive\n; Rewritten whole on every change; edit only while no zelcam program runs.\n"
          "[Key]\n\"Blob\"=hex:01,02",
            5 },
    };
    for (const auto& c : cases) {
        Hive hive;
        ParseError error;
        EXPECT_FALSE(parseHive(c.text, hive, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.reason.empty());
        EXPECT_TRUE(hive.keys.empty());
    }
}

// Asked for, a line that does not read is skipped and listed, and every
// other value stays: a bad key line takes its own values with it, never
// handing them to the key above. A cut file still fails whole.
TEST(RegistryFormat, BadLinesAreSkippedAndListedWhenAsked)
{
    const std::string text = "; zelcam registry hive, format 2\n"
                             "[Cam\\sim-22]\n"
                             "\"Brightness\"=dword:00000005\n"
                             "\"Contrast\"=dword:0000000x\n"
                             "\"Gain\"=dword:00000007\n"
                             "[Cam\\\\bad]\n"
                             "\"Hue\"=dword:00000001\n"
                             "[Cam\\sim-14]\n"
                             "garbage\n"
                             "\"Gain\"=dword:00000009\n"
                             "; end of hive\n";
    Hive hive;
    ParseError error;
    std::vector<ParseError> bad;
    ASSERT_TRUE(parseHive(text, hive, error, nullptr, &bad));
    std::vector<int> lines;
    for (const ParseError& line : bad) {
        lines.push_back(line.line);
        EXPECT_FALSE(line.reason.empty());
    }
    // The key at 6 has an empty path component, so the Hue value at 7 has no key to go to and is
    // listed too.
    EXPECT_EQ(lines, (std::vector<int> { 4, 6, 7, 9 }));
    ASSERT_EQ(hive.keys.size(), 2u);
    const Key& first = hive.keys.at("Cam\\sim-22");
    EXPECT_EQ(first.values.size(), 2u);
    EXPECT_TRUE(first.values.contains("Brightness"));
    EXPECT_FALSE(first.values.contains("Hue"));
    EXPECT_TRUE(first.values.contains("Gain"));
    EXPECT_TRUE(hive.keys.at("Cam\\sim-14").values.contains("Gain"));

    // Without the list the first bad line fails the file, as before.
    EXPECT_FALSE(parseHive(text, hive, error));
    EXPECT_EQ(error.line, 4);
    // A file cut short fails whole either way.
    EXPECT_FALSE(parseHive("[Key]\n\"A\"=dword:00000001\n", hive, error, nullptr, &bad));
    // The list held four entries from the first call; a parse that fails whole must clear them.
    EXPECT_TRUE(bad.empty());
}

TEST(RegistryFormat, AcceptsCommentsBlankLinesAndCarriageReturns)
{
    Hive hive;
    ParseError error;
    // The carriage returns must not end up in names or data: the default value below is exactly
    // one byte.
    ASSERT_TRUE(parseHive("; header\r\n\r\n[A]\r\n@=\"x\"\r\n[A\\B]\r\n; end of hive\r\n\r\n", hive, error))
        << error.reason;
    EXPECT_EQ(hive.keys.size(), 2u);
    EXPECT_EQ(hive.keys.at("A").values.at("").data, bytesOf("x"));
}

// The writer ends every file with its end mark; files that the first
// format's writer made have none and are still read, as such.
TEST(RegistryFormat, TheEndMarkIsWrittenAndFilesOfTheFirstFormatAreStillRead)
{
    Hive hive;
    hive.keys.emplace("A", Key { "A", {} });
    const std::string text = formatHive(hive);
    EXPECT_TRUE(text.ends_with("\n; end of hive\n")) << text;
    Hive back;
    ParseError error;
    // Starts at the other value, so Marked can only come from parseHive.
    HiveForm form = HiveForm::Unmarked;
    ASSERT_TRUE(parseHive(text, back, error, &form)) << error.reason;
    EXPECT_EQ(form, HiveForm::Marked);
    // Every cut of a written file at a line end is refused.
    for (size_t cut = text.find('\n'); cut + 1 < text.size(); cut = text.find('\n', cut + 1))
        EXPECT_FALSE(parseHive(text.substr(0, cut + 1), back, error)) << text.substr(0, cut + 1);

    // Both comment lines matter: with the first alone the text counts as cut short, as the damage
    // cases show.
    const std::string unmarked = "; zelcam registry hive\n"
                                 "; Rewritten whole on every change; edit only while no zelcam program runs.\n"
                                 "\n[Software\\ZelCamDrv]\n\"I2C Visible\"=dword:00000001\n";
    ASSERT_TRUE(parseHive(unmarked, back, error, &form)) << error.reason;
    EXPECT_EQ(form, HiveForm::Unmarked);
    EXPECT_EQ(back.keys.at("Software\\ZelCamDrv").values.at("I2C Visible").data, (std::vector<uint8_t> { 1, 0, 0, 0 }));
}
