// The capture settings line, its hex helpers, the capture modes and the
// error texts: plain data, no device.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "measure/capture/capmodes.h"
#include "measure/capture/graphconfig.h"
#include "measure/capture/vcapstrings.h"
#include "platform/dshow/dshow.h"

using namespace zelcam::capture;

namespace {

// Compared byte for byte, so the order of the keys counts. WantAudioPreview is missing because its
// default is true and only false flags are written.
constexpr const char* kDefaultLine
    = "WantBitmaps=0,WantCapture=0,WantPreview=0,WantDVAudio=0,WantAudio=0,DoPreallocFile=0,UseTempFile=0,"
      "PreallocFileSize=0,TempCaptureFileName=captemp.avi,CaptureFileName=capture.avi,DVResolution=1,PixelFormat=6,"
      "VCapSource=,ACapSource=,AComp=,VComp=,ACapModeMediaSubType=00000000000000000000000000000000,"
      "ACapModeSampleRate=0,ACapModeAvgSampleRate=0,ACapModeSampleSize=0,ACapModeChannels=0,"
      "VCapModeMediaSubType=00000000000000000000000000000000,VCapModeWidth=0,VCapModeHeight=0,VCapModeBits=0,"
      "VCompState=";

TEST(GraphConfigText, TheDefaultsWriteTheKnownLineAndItReadsBackByteForByte)
{
    TGraphConfig config;
    EXPECT_EQ(config.SaveGraphConfig(), kDefaultLine);
    TGraphConfig again;
    // The line is read into a second object, so nothing can be left over from the one that wrote
    // it.
    again.LoadGraphConfig(kDefaultLine);
    EXPECT_EQ(again.SaveGraphConfig(), kDefaultLine);
    // One flag the line holds as 0, and one it leaves out, which therefore reads as true.
    EXPECT_FALSE(again.WantBitmaps);
    EXPECT_TRUE(again.WantAudioPreview);
}

// An empty line is not the same as a new object: there most flags start false, while here each
// missing flag reads as true.
TEST(GraphConfigText, AnEmptyLineGivesTheDefaultsWithEveryFlagSet)
{
    TGraphConfig config;
    // Filled beforehand because the defaults do not touch this field; the last check shows that
    // loading empties it even when its key is missing.
    config.VCompState = { 1, 2 };
    config.LoadGraphConfig("");
    EXPECT_TRUE(config.WantBitmaps && config.WantCapture && config.WantPreview && config.WantDVAudio
        && config.WantAudio && config.WantAudioPreview && config.DoPreallocFile && config.UseTempFile);
    EXPECT_EQ(config.PreallocFileSize, 0u);
    EXPECT_EQ(config.TempCaptureFileName, "captemp.avi");
    EXPECT_EQ(config.CaptureFileName, "capture.avi");
    EXPECT_EQ(config.DVResolution, dvrFull);
    EXPECT_EQ(config.PixelFormat, pf24bit);
    EXPECT_EQ(config.VideoMode.Width, 0);
    EXPECT_TRUE(config.VCompState.empty());
}

// One item of a line and what it reads as.
struct ItemCase {
    // A std::string and not a plain pointer, so that a line can hold a NUL in its middle.
    std::string line;
    std::function<bool(const TGraphConfig&)> holds;
    const char* what;
};

TEST(GraphConfigText, ItemsReadAsTheirFieldsSay)
{
    // The enum fields keep the low 8 bits before the range check: 256 becomes 0, which is
    // dvrDontWorry, while 7 stays 7 and falls back to full. PreallocFileSize takes the whole
    // unsigned range: 4294967295 is the largest value, and one more reads as the default 0. The
    // NUL line gives its length, 13 + 1 + 13 = 27, because a literal alone would end at the NUL.
    const ItemCase cases[] = {
        { "DVResolution=7", [](auto& c) { return c.DVResolution == dvrFull; }, "5 or more is full" },
        { "DVResolution=256", [](auto& c) { return c.DVResolution == dvrDontWorry; }, "low 8 bits" },
        { "DVResolution=3", [](auto& c) { return c.DVResolution == dvrQuater; }, "in range" },
        { "DVResolution=x", [](auto& c) { return c.DVResolution == dvrFull; }, "no number" },
        { "PixelFormat=12", [](auto& c) { return c.PixelFormat == pf24bit; }, "9 or more is 24 bits" },
        { "PixelFormat=7", [](auto& c) { return c.PixelFormat == pf32bit; }, "in range" },
        { "PixelFormat=-250", [](auto& c) { return c.PixelFormat == pf24bit; }, "low 8 bits of -250 = 6" },
        { "VCompState=ABC", [](auto& c) { return c.VCompState == std::vector<uint8_t> { 0x0A, 0xBC }; }, "odd" },
        { "VCompState=1G23", [](auto& c) { return c.VCompState == std::vector<uint8_t> { 0, 0 }; }, "bad pair" },
        { "wantpreview=0", [](auto& c) { return !c.WantPreview; }, "any case" },
        { "WantPreview=0,WantPreview=1", [](auto& c) { return !c.WantPreview; }, "first item counts" },
        { "WantPreview=-3", [](auto& c) { return !c.WantPreview; }, "negative is false" },
        { "WantPreview=", [](auto& c) { return c.WantPreview; }, "empty is true" },
        { "WantPreview=no", [](auto& c) { return c.WantPreview; }, "no number is true" },
        { "PreallocFileSize=4294967295", [](auto& c) { return c.PreallocFileSize == 4294967295u; }, "unsigned" },
        { "PreallocFileSize=-1", [](auto& c) { return c.PreallocFileSize == 0; }, "negative" },
        { "PreallocFileSize=4294967296", [](auto& c) { return c.PreallocFileSize == 0; }, "too large" },
        { "CaptureFileName=", [](auto& c) { return c.CaptureFileName == "capture.avi"; }, "empty name" },
        { "VCapSource=USB Camera (2)", [](auto& c) { return c.VCapSource == "USB"; }, "unquoted blank ends" },
        { "\"VCapSource=USB Camera (2)\"", [](auto& c) { return c.VCapSource == "USB Camera (2)"; }, "quoted" },
        { "  WantAudio=0 ,  WantCapture=0", [](auto& c) { return !c.WantAudio && !c.WantCapture; }, "blanks" },
        { "\"VComp=a\"\"b,c\"", [](auto& c) { return c.VComp == "a\"b,c"; }, "doubled quote" },
        { "\"VComp=open", [](auto& c) { return c.VComp == "open"; }, "unclosed quote" },
        { "VCapModeWidth=640,VCapModeHeight=480,VCapModeBits=24,VCapModeMediaSubType=7DEB36E44F52CE119F530020AF0BA770",
            [](auto& c) {
                // The subtype's digits are bytes in memory order, so Data1 reads backwards on a
                // little-endian machine. In the short case below, 7D EB 36 and a zero byte give
                // 0x0036EB7D.
                return c.VideoMode.Width == 640 && c.VideoMode.Height == 480 && c.VideoMode.BitCount == 24
                    && c.VideoMode.SubType == MEDIASUBTYPE_RGB24;
            },
            "video mode" },
        { "VCapModeMediaSubType=7DEB36", [](auto& c) { return c.VideoMode.SubType.Data1 == 0x36EB7Du; }, "short" },
        { "VCapModeWidth=+12", [](auto& c) { return c.VideoMode.Width == 12; }, "sign" },
        { "VCapModeWidth=1.5", [](auto& c) { return c.VideoMode.Width == 0; }, "no integer" },
        { "ACapModeSampleRate=44100,ACapModeChannels=2",
            [](auto& c) { return c.AudioMode.SampleRate == 44100 && c.AudioMode.Channels == 2; }, "audio" },
        { "=,,,=x,\"\",WantBitmaps=0", [](auto& c) { return !c.WantBitmaps; }, "empty items" },
        { std::string("WantBitmaps=0\0WantCapture=0", 27), [](auto& c) { return c.WantCapture; }, "NUL" },
    };
    // Each case gets a new object, so no case can pass on what an earlier one left behind.
    for (const auto& item : cases) {
        TGraphConfig config;
        config.LoadGraphConfig(item.line);
        EXPECT_TRUE(item.holds(config)) << item.what << ": " << item.line;
    }
}

TEST(GraphConfigText, NamesWithBlanksQuotesAndCommasRoundTrip)
{
    TGraphConfig config;
    // The names each hold something that forces quotes: a blank, a double quote with a comma, or a
    // tab.
    config.VCapSource = "USB Camera (2)";
    config.ACapSource = "Mic \"front\", left";
    config.VComp = "\tTab";
    config.CaptureFileName = "D:\\cap ture.avi";
    // The leading zero byte must keep both its digits, or the block would come back shorter or
    // shifted.
    config.VCompState = { 0x00, 0xFF, 0x5A };
    // Above 2147483647, so reading it through a signed 32-bit number would lose it.
    config.PreallocFileSize = 3000000000u;
    config.VideoMode.SubType = MEDIASUBTYPE_YUY2;
    // Its default is true, so false is the value that makes the key appear in the line.
    config.WantAudioPreview = false;
    const std::string line = config.SaveGraphConfig();
    // The quotes go around the whole item, name included, and not just around the value. The
    // commas on both sides show that it stands as one item.
    EXPECT_NE(line.find(",\"VCapSource=USB Camera (2)\","), std::string::npos) << line;
    EXPECT_NE(line.find("WantAudioPreview=0"), std::string::npos);
    EXPECT_NE(line.find("VCompState=00FF5A"), std::string::npos);
    TGraphConfig back;
    back.LoadGraphConfig(line);
    EXPECT_EQ(back.VCapSource, config.VCapSource);
    EXPECT_EQ(back.ACapSource, config.ACapSource);
    EXPECT_EQ(back.VComp, config.VComp);
    EXPECT_EQ(back.CaptureFileName, config.CaptureFileName);
    EXPECT_EQ(back.VCompState, config.VCompState);
    EXPECT_EQ(back.PreallocFileSize, config.PreallocFileSize);
    EXPECT_EQ(back.VideoMode.SubType, MEDIASUBTYPE_YUY2);
    // Writing the loaded settings again also covers the fields not compared one by one above.
    EXPECT_EQ(back.SaveGraphConfig(), line);
}

TEST(GraphConfigText, HexHelpersFollowTheirRules)
{
    // Data1, 0xE436EB7D, is written from its lowest byte as 7DEB36E4; the GUID's last eight bytes
    // keep their order.
    EXPECT_EQ(GuidToHexStr(MEDIASUBTYPE_RGB24), "7DEB36E44F52CE119F530020AF0BA770");
    EXPECT_EQ(HexStrToGuid("7DEB36E44F52CE119F530020AF0BA770"), MEDIASUBTYPE_RGB24);
    // Lower case digits are read as well, though the writer gives upper case.
    EXPECT_EQ(HexStrToGuid("7deb36e44f52ce119f530020af0ba770"), MEDIASUBTYPE_RGB24);
    EXPECT_EQ(BinToHexStr({ 0x0A, 0xBC, 0xFF }), "0ABCFF");
    EXPECT_EQ(HexCharValue('f'), 15);
    EXPECT_EQ(HexCharValue('G'), 255);
    // Eight digits make four bytes. 12 is read, 3G ends the reading, and the valid digits after it
    // are not used, so three bytes stay zero.
    EXPECT_EQ(HexStrToBin("123G5678"), (std::vector<uint8_t> { 0x12, 0, 0, 0 }));
    EXPECT_TRUE(HexStrToBin("").empty());
}

TEST(CaptureModes, NamesAndComparisons)
{
    VideoMode mode;
    mode.Width = 640;
    mode.Height = 480;
    mode.BitCount = 24;
    mode.SubType = MEDIASUBTYPE_RGB24;
    // Width, height and bits, then the subtype's name in parentheses where one is given; the I420
    // mode below has none.
    EXPECT_EQ(VideoModeName(mode), "640x480x24b (RGB24)");
    mode.SubType = MEDIASUBTYPE_I420;
    mode.Width = 320;
    mode.Height = 240;
    mode.BitCount = 12;
    EXPECT_EQ(VideoModeName(mode), "320x240x12b");
    mode.SubType = MEDIASUBTYPE_ARGB32;
    // Only the subtype changed, so the numbers are still those of the I420 mode.
    EXPECT_EQ(VideoModeName(mode), "320x240x12b (ARGB32)");

    VideoMode other = mode;
    // Neither the major type nor the frame rate counts in the comparison, while the bit count set
    // below does.
    other.MajorType = MEDIATYPE_Video;
    other.FrameRate = 30;
    EXPECT_TRUE(SameVideoMode(mode, other));
    other.BitCount = 32;
    EXPECT_FALSE(SameVideoMode(mode, other));

    // The byte rate fits the other numbers: 44100 samples * 2 bytes * 2 channels = 176400. The
    // float mode below has 44100 * 4 * 2 = 352800.
    AudioMode pcm { {}, MEDIASUBTYPE_PCM, 44100, 16, 2, 176400 };
    AudioMode same = pcm;
    same.AvgBytesPerSec = 1;
    EXPECT_TRUE(SameAudioMode(pcm, same)); // PCM: bytes per second do not count
    // The byte rate still differs from above, but it was just shown not to count, so the sample
    // size alone makes the modes unequal.
    same.SampleSize = 8;
    EXPECT_FALSE(SameAudioMode(pcm, same));
    AudioMode coded { {}, MEDIASUBTYPE_IEEE_FLOAT, 44100, 32, 2, 352800 };
    AudioMode codedToo = coded;
    codedToo.SampleSize = 8;
    EXPECT_TRUE(SameAudioMode(coded, codedToo)); // others: the sample size does not count
    codedToo.AvgBytesPerSec = 1;
    EXPECT_FALSE(SameAudioMode(coded, codedToo));
    // Copied afresh so that the channel count is the only difference; the byte rate of 1 would
    // already make the modes unequal.
    codedToo = coded;
    codedToo.Channels = 1;
    EXPECT_FALSE(SameAudioMode(coded, codedToo));
}

TEST(CaptureTexts, FormattedWithTheirCodes)
{
    // The code is negative as an int32_t but is printed as its eight unsigned hex digits.
    EXPECT_EQ(FormatCaptureError(sCannotRunPreview, static_cast<int32_t>(0x80040217u)),
        "Error 80040217: Cannot run preview graph!");
    // Zero prints as a single digit, without padding.
    EXPECT_EQ(FormatCaptureError(sCantCreateVideoCaptureFilter, 0),
        "Error 0.\r\nCan't create video capture filter - propably you havn't video capture device!");
    // This text has no place for a code, so the 5 does not show.
    EXPECT_EQ(FormatCaptureError(sGraphCannotPreview, 5), "This graph cannot preview!");
    EXPECT_EQ(FormatCaptureError(sCantSetPreviewFrameRate, 0xAB), "AB: can't set preview frame rate!");
    EXPECT_STREQ(CaptureText(sCaptureCaption), "DirectShow - Capture");
    // Ties the name to its index, so a change in the table's order fails here.
    EXPECT_STREQ(CaptureDialogNames[9], "Video Capture Pin");
    // An unknown number gives an empty text and not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(CaptureText(1), "");
}

} // namespace
