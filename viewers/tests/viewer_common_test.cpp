// What the viewers share, without a camera: the marker's points against a
// plain list of the points each case marks, the answers of its input
// boxes, the menu captions, numbered names and picture files, and the check
// of the settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <tuple>

#include "viewers/common/ViewerCommon.h"

using namespace zelcam::viewers;

namespace {

using Point = std::pair<int, int>; // column, row in memory (bottom-up)

// Every point whose bytes hold the marker colour.
std::set<Point> marked(const std::vector<uint8_t>& frame, int width, int height, uint32_t color)
{
    // Rows are padded to a multiple of four bytes, as in a Windows bitmap: 7 columns take 21 bytes
    // but occupy 24. Without the rounding, every row after the first would be read from the wrong
    // place.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::set<Point> points;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = frame.data() + y * stride + x * 3;
            // The colour's highest byte is compared with the first byte in memory, which is blue,
            // and its lowest with the third, red. For 0x12EF34 a marked point reads 12 EF 34.
            // Points drawn in another colour would not be found.
            if (p[0] == (color >> 16 & 0xFF) && p[1] == (color >> 8 & 0xFF) && p[2] == (color & 0xFF))
                points.insert({ x, y });
        }
    }
    return points;
}

// Both ends are inclusive, matching the way the cases are written: rect(320, 322, 157, 323) is 3
// columns by 167 rows. A range whose end lies before its start gives an empty set.
std::set<Point> rect(int x0, int x1, int y0, int y1)
{
    std::set<Point> points;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            points.insert({ x, y });
    return points;
}

// Takes the first set by value and extends that copy. Points in both sets count once, so the
// square where the two bars of a cross meet needs no special care.
std::set<Point> unite(std::set<Point> a, const std::set<Point>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace

TEST(MarkerTest, EachCaseMarksExactlyItsPoints)
{
    struct Case {
        const char* name;
        int width, height, size, thickness, halfDistance;
        bool cross, pair;
        std::set<Point> expected;
    };
    // Bars end just inside the computed limits. At 35 percent of 480 rows the length is 168, the
    // limits are (480 - 168) / 2 = 156 and 324, and rows 157 to 323 are marked. The vertical bar
    // is centred on column width / 2 + 1 and the horizontal one on row height / 2, so a width of 7
    // gives column 4. The pair stands the half distance to either side of that column: 321 - 4 =
    // 317 and 325, each three columns wide.
    const Case cases[] = {
        { "whole cross", 640, 480, 100, 3, 4, true, false, unite(rect(320, 322, 1, 479), rect(1, 639, 239, 241)) },
        { "35 percent", 640, 480, 35, 3, 4, true, false, unite(rect(320, 322, 157, 323), rect(209, 431, 239, 241)) },
        // (482 -+ 241) / 2 lie on halves: rounded to the even 120 and 362.
        { "ties to even", 640, 482, 50, 1, 4, true, false, unite(rect(321, 321, 121, 361), rect(161, 479, 241, 241)) },
        { "bar pair", 640, 480, 35, 3, 4, false, true, unite(rect(316, 318, 157, 323), rect(324, 326, 157, 323)) },
        // A half distance wider than the frame puts both bars outside it.
        { "bars outside", 64, 48, 50, 2, 500, false, true, {} },
        { "odd width", 7, 5, 100, 1, 4, true, false, unite(rect(4, 4, 1, 4), rect(1, 6, 2, 2)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = (static_cast<size_t>(c.width) * 3 + 3) / 4 * 4;
        // The fill 0x40 equals none of the marker colour's three bytes, so an untouched point
        // cannot pass for a marked one.
        std::vector<uint8_t> frame(stride * c.height, 0x40);
        MarkerSettings settings;
        settings.cross = c.cross;
        settings.barPair = c.pair;
        settings.size = c.size;
        settings.thickness = c.thickness;
        settings.halfDistance = c.halfDistance;
        settings.color = 0x12EF34;
        drawMarker(frame.data(), frame.size(), c.width, c.height, settings);
        // Comparing whole sets fails on a point too many as well as on a missing one.
        EXPECT_EQ(marked(frame, c.width, c.height, 0x12EF34), c.expected);
    }
}

TEST(MarkerTest, OffLeavesTheFrameAndAShortBufferIsNeverOverrun)
{
    std::vector<uint8_t> frame(640 * 480 * 3, 0x40);
    MarkerSettings settings;
    // Default settings have neither the cross nor the pair switched on, so every byte has to stay
    // as it was.
    drawMarker(frame.data(), frame.size(), 640, 480, settings);
    EXPECT_EQ(frame, std::vector<uint8_t>(640 * 480 * 3, 0x40));

    // A buffer of 100 rows told to be 480 rows high: the marker stops at its end.
    settings.cross = true;
    // At full size the vertical bar wants rows 1 to 479, far past the 100 rows that exist, and the
    // horizontal bar near row 240 lies wholly beyond them.
    settings.size = 100;
    // The last 64 bytes are a guard zone: drawMarker is told only the 192000 bytes before them,
    // and the loop below looks for any change there.
    std::vector<uint8_t> guarded(640 * 3 * 100 + 64, 0x40);
    drawMarker(guarded.data(), 640 * 3 * 100, 640, 480, settings);
    for (size_t i = 640 * 3 * 100; i < guarded.size(); ++i)
        ASSERT_EQ(guarded[i], 0x40) << i;
    // Shows that the part of the bar that fits was drawn, since a marker that drew nothing would
    // also leave the guard zone intact. A row of 640 points needs no padding, so the point's index
    // times three is its offset.
    EXPECT_EQ(guarded[(10 * 640 + 321) * 3 + 2], 0x00); // aqua's red byte, the vertical bar
}

TEST(MarkerTest, AnswersAndStoredValuesAreKeptInRange)
{
    // Each text goes to both functions. A size out of range falls back to 35, as does text that is
    // no number. Thickness has two fallbacks: 1 for a number out of range, such as 25, and 3 for
    // text that is no number.
    const std::tuple<const char*, int, int> answers[] = {
        { "50", 50, 1 }, { "0", 35, 1 }, { "250", 35, 1 }, { "25", 25, 1 }, { "abc", 35, 3 }, { "", 35, 3 },
        { "20", 20, 20 }, { "1", 1, 1 },
    };
    for (const auto& [text, size, thickness] : answers) {
        EXPECT_EQ(markerSizeFromAnswer(QString::fromLatin1(text)), size) << text;
        EXPECT_EQ(markerThicknessFromAnswer(QString::fromLatin1(text)), thickness) << text;
    }
    // Stored values out of range are replaced by a fixed value, not moved to the nearest limit:
    // 100000 gives a thickness of 1.
    EXPECT_EQ(checkedMarkerSize(-3), 35);
    EXPECT_EQ(checkedMarkerThickness(100000), 1);
    EXPECT_EQ(checkedMarkerHalfDistance(-1), 4);
}

TEST(CaptionTest, DevicesAndFormats)
{
    EXPECT_EQ(deviceCaption(QStringLiteral("ZelCam USB Camera"), 1), QStringLiteral("ZelCam USB Camera #1"));
    // The caption is what follows the format's name, whatever the letter case of the description.
    // A description without a format gives an empty caption.
    const std::pair<const char*, const char*> formats[] = {
        { "Major Type: Video - Sub Type: RGB24 Format: VideoInfo 640x480, 24 bits, 30 fps", "640x480, 24 bits, 30 fps" },
        { "major type: video - sub type: MJPG format: videoinfo 2592x1944, 24 bits, 7.5 fps", "2592x1944, 24 bits, 7.5 fps" },
        { "Major Type: Video - Sub Type: UYVY", "" },
    };
    for (const auto& [description, caption] : formats)
        EXPECT_EQ(formatCaption(QString::fromLatin1(description)), QString::fromLatin1(caption)) << description;
}

TEST(FrameSavingTest, NumberedNamesTakeTheFirstFreeNumber)
{
    // Three digits are a minimum, so 1234 keeps all four.
    EXPECT_EQ(numberText(0), QStringLiteral("000"));
    EXPECT_EQ(numberText(7), QStringLiteral("007"));
    EXPECT_EQ(numberText(42), QStringLiteral("042"));
    EXPECT_EQ(numberText(1234), QStringLiteral("1234"));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("frame.bmp"));
    // The number goes before the extension, and is added even though frame.bmp itself is not
    // taken.
    EXPECT_EQ(freeNumberedName(name), dir.filePath(QStringLiteral("frame000.bmp")));
    // Empty files are enough, because only their existence makes a number taken.
    for (const char* taken : { "frame000.bmp", "frame001.bmp", "frame002.bmp" }) {
        QFile file(dir.filePath(QString::fromLatin1(taken)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(freeNumberedName(name), dir.filePath(QStringLiteral("frame003.bmp")));
    EXPECT_EQ(freeNumberedName(dir.filePath(QStringLiteral("shot"))), dir.filePath(QStringLiteral("shot000")));
    // The dot in the folder's name must not be mistaken for an extension.
    EXPECT_EQ(withBmpExtension(QStringLiteral("/a.b/shot")), QStringLiteral("/a.b/shot.bmp"));
    EXPECT_EQ(withBmpExtension(QStringLiteral("/a/shot.jpg")), QStringLiteral("/a/shot.jpg"));
}

TEST(FrameSavingTest, TheExtensionChoosesBmpOrJpegAndFailuresAreTold)
{
    QTemporaryDir dir;
    zelcam::picture::Picture frame(16, 8);
    // Stepping by 7 modulo 256 makes neighbouring bytes and rows differ, so swapped colours or
    // flipped rows would show in the comparison below.
    for (size_t i = 0; i < frame.bgr.size(); ++i)
        frame.bgr[i] = static_cast<uint8_t>(i * 7);
    QString error;
    for (const char* name : { "a.bmp", "b.JPG", "c.jpeg", "d.png", "e" }) {
        ASSERT_TRUE(saveFramePicture(dir.filePath(QString::fromLatin1(name)), frame, error)) << name;
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The first two bytes tell the format actually written: FF D8 starts a JPEG, BM a bitmap.
        // Unknown and absent extensions get a bitmap under the unchanged name.
        const QByteArray head = file.read(2);
        const bool jpeg = QByteArray(name).toLower().contains(".jp");
        EXPECT_EQ(head, jpeg ? QByteArray("\xFF\xD8", 2) : QByteArray("BM")) << name;
    }
    zelcam::picture::Picture back;
    std::string text;
    ASSERT_TRUE(zelcam::picture::readPicture(dir.filePath(QStringLiteral("a.bmp")).toStdString(), back, text));
    // Only the bitmap is compared exactly, since JPEG compression loses detail.
    EXPECT_EQ(back, frame);
    EXPECT_FALSE(saveFramePicture(dir.filePath(QStringLiteral("missing/x.bmp")), frame, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SettingsFileTest, DamageIsFoundAndSoundFilesPass)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.ini"));
    EXPECT_TRUE(settingsFileProblem(file).isEmpty()); // missing: first start
    // Truncating makes each call replace the whole file, and the file is closed on return, before
    // the check reads it.
    const auto write = [&](const QByteArray& bytes) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    };
    write("[VideoForm]\r\nWidth=640\r\n; note\r\n\r\n[PRESET1]\r\nVideoProcAmp_Brightness=12\r\n");
    EXPECT_TRUE(settingsFileProblem(file).isEmpty());
    write("[VideoForm]\r\nWidth=640\r\ngarbage line\r\n");
    EXPECT_TRUE(settingsFileProblem(file).contains(QStringLiteral("line 3")));
    write("[VideoForm]\r\nMenuMarkerSize.Tag=5000\r\nCurrentFormat1=7\r\n\x01\x02 broken\r\n");
    EXPECT_TRUE(settingsFileProblem(file).contains(QStringLiteral("line 4")));
    // The length 25 is given because the text holds a zero byte, at which a plain C string would
    // end.
    write(QByteArray("[VideoForm]\r\nWi\0dth=640\r\n", 25));
    EXPECT_TRUE(settingsFileProblem(file).contains(QStringLiteral("not a text file")));
    // A folder exists but cannot be read as a file, so it is a problem, unlike the missing file
    // above.
    EXPECT_TRUE(settingsFileProblem(dir.path()).contains(QStringLiteral("cannot be read")));
}
