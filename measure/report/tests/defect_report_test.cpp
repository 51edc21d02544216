// The defect report: zone and squares on the picture, its text, and the
// file in a real word processor when LibreOffice is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "measure/report/defect_report.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;

namespace {

// mkdtemp overwrites the six X's in place, so the name has to be a writable array and not a string
// literal.
fs::path tempDir()
{
    char name[] = "/tmp/zelcam-defects-XXXXXX";
    return mkdtemp(name);
}

std::string readBytes(const fs::path& file)
{
    // Opened in binary so that line breaks, the metafile and the pixel data are compared exactly
    // as they lie in the file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same level goes into blue, green and red, so each point is neutral grey and a grey value can
// be checked through one channel.
Picture greyStill(int w, int h, uint8_t level)
{
    Picture p;
    p.resize(w, h);
    std::fill(p.Pixels.begin(), p.Pixels.end(), level);
    return p;
}

// Three bytes per point, and all three have to be 255. There is no range check, so callers keep x
// and y inside the picture.
bool white(const zelcam::picture::Picture& p, int x, int y)
{
    const uint8_t* q = p.row(y) + x * 3;
    return q[0] == 255 && q[1] == 255 && q[2] == 255;
}

// Each triple is x, y and level as text, since the state holds them as strings. The four lists run
// in parallel: entry i of each describes defect i. The value is fixed at "200", and an empty
// argument leaves all the lists empty.
void setDefects(MeasureState& state, const std::vector<std::array<std::string, 3>>& defects)
{
    auto& lists = state.Measurement.DefectLists;
    for (auto& l : lists)
        l.clear();
    for (const auto& d : defects) {
        lists[DefectValues].push_back("200");
        lists[DefectX].push_back(d[0]);
        lists[DefectY].push_back(d[1]);
        lists[DefectLevels].push_back(d[2]);
    }
}

// Runs a program, its output into `out`; its exit status.
int run(const std::string& command, std::string& out)
{
    // The same string is reused from one command to the next, so output of an earlier one must not
    // stay in it.
    out.clear();
    // Error output joins normal output, so a failed assertion that prints `out` shows what the
    // program complained about.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose: a child that fills the pipe would otherwise wait for a
    // reader that is itself waiting for the child.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    // This is a wait status, not the plain exit code, so callers compare it with 0 and nothing
    // else. -1 above means the pipe could not be opened.
    return pclose(pipe);
}

} // namespace

// Right and Bottom are inclusive. The expected numbers fit a start of (side - 1) * offset / 100
// and an end of start + (side - 1) * size / 100, each cut to a whole number. For height 51 with
// offset 25 and size 50, 12.5 becomes 12, and 12 + 25 gives 37. In the last case an offset of 95
// with size 20 is brought to 80, so side 11 gives 8 to 10.
TEST(DefectReportTest, ZoneBoundsFollowTheSettingsAndStayInside)
{
    struct Case {
        int size, ox, oy, w, h;
        DefectZone zone;
    } cases[] = {
        { 50, 25, 25, 101, 51, { 25, 75, 12, 37 } },
        { 100, 0, 0, 64, 48, { 0, 63, 0, 47 } },
        // Out of range from a damaged parameter file: brought in first.
        { 150, 90, -5, 64, 48, { 0, 63, 0, 47 } },
        { 20, 95, 95, 11, 11, { 8, 10, 8, 10 } },
    };
    for (const Case& c : cases) {
        DefectSettings3 s;
        s.ZoneSize = c.size;
        s.ZoneOffsetX = c.ox;
        s.ZoneOffsetY = c.oy;
        const DefectZone z = CentralZone(s, c.w, c.h);
        // The size is printed on a mismatch because it differs in each case and so tells which one
        // failed.
        EXPECT_EQ(z.Left, c.zone.Left) << c.size;
        EXPECT_EQ(z.Right, c.zone.Right) << c.size;
        EXPECT_EQ(z.Top, c.zone.Top) << c.size;
        EXPECT_EQ(z.Bottom, c.zone.Bottom) << c.size;
    }
}

// A square's sides lie 10 points from its defect. For (3, 5) they would be columns -7 and 13 and
// rows -5 and 15, of which the negative ones fall outside.
TEST(DefectReportTest, SquaresAreClippedToThePicture)
{
    DefectSettings3 s;
    // With the zone off, its frame cannot add white points to those of the square.
    s.ByCentralZone = false;
    // The coordinates are given twice, as numbers for drawing and as the texts that the report
    // prints.
    std::vector<ListedDefect> defects { { 3, 5, "3", "5", "1.2" } };
    // Level 7 is far from 255, so a white point can come from the marking alone.
    const auto p = MarkedPicture(greyStill(30, 20, 7), s, defects);
    // Only the right column (x 13) and the bottom row (y 15) of the square lie inside.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const bool expect = (x == 13 && y <= 15) || (y == 15 && x <= 13);
            EXPECT_EQ(white(p, x, y), expect) << x << "," << y;
        }
    }
    // Far outside: nothing drawn, nothing overflows.
    defects = { { INT32_MIN, INT32_MAX, "", "", "" } };
    // 10 less than INT32_MIN and 10 more than INT32_MAX do not fit 32 bits, so these values try
    // the arithmetic as well as the clipping. Comparing whole buffers shows that no byte changed.
    EXPECT_EQ(MarkedPicture(greyStill(30, 20, 7), s, defects).bgr, greyStill(30, 20, 7).Pixels);
}

// Two sets of settings between them go through both search modes, both calculation modes, and a
// list with and without defects.
TEST(DefectReportTest, ReportTextLinesAsTheyStand)
{
    MeasureState state;
    state.Frame.StillBitmap = greyStill(64, 48, 40);
    DefectSettings3& s = state.Measurement.Defect3;
    s.ByCentralZone = true;
    s.ZoneSize = 50;
    s.ZoneOffsetX = s.ZoneOffsetY = 25;
    s.EvenLines = true;
    s.OddLines = false;
    s.ByThreshold = true;
    s.Threshold = 30;
    const std::string dashes(87, '-');
    std::vector<ListedDefect> none;
    // The lines are compared character for character. The zone follows from 64x48: 63 * 25 / 100
    // is 15 and 15 + 31 is 46; 47 * 25 / 100 is 11 and 11 + 23 is 34. Adding the cut extent to the
    // cut start matters, as 63 * 75 / 100 would give 47.
    EXPECT_EQ(DefectReportText(state.Frame.StillBitmap, s, none),
        (std::vector<std::string> { dashes, "Image size: 64x48", "Search mode: by central zone, use even lines",
            "Calc. mode: \"Fiksed level\" (30)", "Central zone size: 50%",
            "Central zone coord.: Left=15, Right=46, Top=11, Bottom=34", dashes, "No white points", dashes }));
    // Without the zone its two lines go, and with the threshold off the number in brackets is
    // DefectCount instead of Threshold.
    s.ByCentralZone = false;
    s.OddLines = true;
    s.ByThreshold = false;
    s.DefectCount = 16;
    std::vector<ListedDefect> two { { 3, 5, "3", "5", "1.25" }, { 40, 30, "40", "30", "0.5" } };
    // Defects are numbered from 1, and their coordinates and levels appear as the given texts, so
    // "1.25" and "0.5" are not reformatted.
    EXPECT_EQ(DefectReportText(state.Frame.StillBitmap, s, two),
        (std::vector<std::string> { dashes, "Image size: 64x48",
            "Search mode: by all points, use even lines, use odd lines", "Calc. mode: \"Points quantity\" (16)", dashes,
            "White points:", "1   X=3 Y=5 Level=1.25", "2   X=40 Y=30 Level=0.5", dashes }));
}

TEST(DefectReportTest, ListsOfDifferentLengthsAndBadCoordinates)
{
    MeasureState state;
    std::vector<ListedDefect> defects;
    std::string error;
    setDefects(state, { { "1", "2", "9" }, { "3", "4", "8" } });
    // Now three lists hold two entries and the levels one. The shortest list decides how many
    // defects there are, and the difference is not an error.
    state.Measurement.DefectLists[DefectLevels].pop_back();
    ASSERT_TRUE(ListedDefects(state.Measurement.DefectLists, defects, error));
    EXPECT_EQ(defects.size(), 1u);

    // The lists are of equal length again, so the text "x7" is the one thing left to refuse.
    setDefects(state, { { "1", "2", "9" }, { "x7", "4", "8" } });
    EXPECT_FALSE(ListedDefects(state.Measurement.DefectLists, defects, error));
    // The message counts defects from 1, so index 1 is reported as defect 2.
    EXPECT_EQ(error, "defect 2: \"x7\" is not an integer");

    // No file is written then, and none for an empty picture.
    const fs::path dir = tempDir();
    // A proper picture is set so that the refusal can come from the coordinate alone.
    state.Frame.StillBitmap = greyStill(8, 6, 1);
    EXPECT_FALSE(WrRTF(state, dir / "bad.rtf", "01.02.2026 10:11:12", error));
    EXPECT_FALSE(fs::exists(dir / "bad.rtf"));
    // Here it is the other way round: no defects to refuse, and a picture without points.
    setDefects(state, {});
    state.Frame.StillBitmap = Picture {};
    EXPECT_FALSE(WrRTF(state, dir / "empty.rtf", "01.02.2026 10:11:12", error));
    EXPECT_FALSE(fs::exists(dir / "empty.rtf"));
    fs::remove_all(dir);
}

// Grey is the weighted sum of red, green and blue divided by the sum of the weights, in whole
// numbers. With weights 3, 2, 1 the first point gives (30 + 40 + 30) / 6 = 16 and pure red gives
// 765 / 6 = 127.
TEST(DefectReportTest, GreyCopyUsesTheWeightsAndThePalette)
{
    zelcam::picture::Picture p(2, 1);
    const uint8_t bgr[] = { 30, 20, 10, 0, 0, 255 }; // (r 10, g 20, b 30), pure red
    std::copy(std::begin(bgr), std::end(bgr), p.bgr.begin());
    YWeights w { 3, 2, 1 };
    const auto grey = GreyPicture(p, w, FrameState::greyRamp());
    EXPECT_EQ(grey.index, (std::vector<uint8_t> { (10 * 3 + 20 * 2 + 30) / 6, 255 * 3 / 6 }));
    EXPECT_EQ(grey.palette.size(), 768u);
    // Three bytes per entry: 3 * 200 + 1 is the middle byte of entry 200, which a grey ramp sets
    // to 200.
    EXPECT_EQ(grey.palette[3 * 200 + 1], 200);
    // A sum of zero could not be divided by. With equal weights the points become 60 / 3 = 20 and
    // 255 / 3 = 85.
    w = { 0, 0, 0 }; // taken as 1, 1, 1
    EXPECT_EQ(GreyPicture(p, w, FrameState::greyRamp()).index, (std::vector<uint8_t> { 20, 85 }));
}

TEST(DefectReportTest, FileNamesTheFileAndHoldsThePicture)
{
    MeasureState state;
    state.Frame.StillBitmap = greyStill(8, 6, 40);
    state.Measurement.Defect3.ByCentralZone = false;
    setDefects(state, {});
    const fs::path dir = tempDir();
    std::string error;
    // Both rounds write to the same name, so the second also shows that an existing report is
    // replaced.
    for (bool grey : { false, true }) {
        // A set ColorCB asks for the grey picture, not the coloured one.
        state.Windows.AdjSave.ColorCB = grey;
        ASSERT_TRUE(WrRTF(state, dir / "r.rtf", "01.02.2026 10:11:12", error)) << error;
        const std::string doc = readBytes(dir / "r.rtf");
        EXPECT_NE(doc.find("\\par \\pard\\plain\\f0\\fs20 FileName: r.rtf;Date, time: 01.02.2026 10:11:12\\par "),
            std::string::npos);
        // At 96 points per inch 8x6 points are 211.7 x 158.75 hundredths of a millimetre, rounded
        // to 212 and 159. The goal sizes are in twips, 15 per point, hence 120 and 90.
        EXPECT_NE(doc.find("\\picw212\\pich159\\picwgoal120\\pichgoal90\\wmetafile8 \\bin"), std::string::npos);
        // The bitmap inside: 24-bit, or 8-bit with a palette of 256 greys.
        const size_t info = doc.find(std::string("\x28\x00\x00\x00\x08\x00\x00\x00\x06\x00\x00\x00\x01\x00", 14));
        ASSERT_NE(info, std::string::npos);
        // The bits per point come right after those 14 bytes, and the low byte is enough for 8 or
        // 24.
        EXPECT_EQ(doc[info + 14], grey ? 8 : 24);
        EXPECT_TRUE(doc.ends_with("\\par \\pard\\plain\\f0\\fs20 " + std::string(87, '-') + "\r\n}"));
    }
    fs::remove_all(dir);
}

// The report opened by LibreOffice Writer: its text and its picture come out
// in the PDF it makes.
TEST(DefectReportTest, OpensInAWordProcessor)
{
    std::string out;
    // Joined with &&, so one missing program is enough to make the status non-zero and skip the
    // test.
    if (run("command -v soffice && command -v pdftotext && command -v pdfimages", out) != 0)
        GTEST_SKIP() << "LibreOffice Writer or the PDF tools are not installed "
                        "(scripts/install-deps.sh --office installs them): the report is not opened in a word processor";
    MeasureState state;
    state.Frame.StillBitmap = greyStill(64, 48, 60);
    // Zone size, offsets and line flags stay at their defaults, on which the expected text and the
    // frame's corners below depend.
    state.Measurement.Defect3.ByCentralZone = true;
    setDefects(state, { { "3", "5", "1.25" }, { "40", "30", "0.5" } });
    const fs::path dir = tempDir();
    std::string error;
    // Braces open and close groups in RTF and the Cyrillic letters are not ASCII, so this name
    // comes through only if the writer encodes both.
    ASSERT_TRUE(WrRTF(state, dir / "Тип_12_a{b}.rtf", "01.02.2026 10:11:12", error)) << error;
    // The commands below then need no quoting, while the text inside the report still has the
    // first name.
    fs::rename(dir / "Тип_12_a{b}.rtf", dir / "report.rtf");
    // A profile of its own keeps the user's settings, or an office already running, out of the
    // conversion.
    const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
    // A conversion that hangs is ended after 300 seconds and returns a non-zero status.
    ASSERT_EQ(run("cd " + dir.string() + " && timeout 300 soffice " + profile
                      + " --headless --convert-to pdf --outdir . report.rtf",
                  out),
        0)
        << out;
    ASSERT_TRUE(fs::exists(dir / "report.pdf")) << out;
    // The dash sends the text to standard output, where run() collects it.
    ASSERT_EQ(run("pdftotext -layout " + (dir / "report.pdf").string() + " -", out), 0) << out;
    // The word processor lays out runs of blanks as one.
    for (const char* text : { "FileName: Тип_12_a{b}.rtf;Date, time: 01.02.2026 10:11:12", "Image size: 64x48",
             "Search mode: by central zone, use even lines, use odd lines", "Central zone size: 50%",
             "White points:", "1 X=3 Y=5 Level=1.25", "2 X=40 Y=30 Level=0.5" })
        EXPECT_NE(out.find(text), std::string::npos) << text << "\nin:\n" << out;
    ASSERT_EQ(run("pdfimages -list " + (dir / "report.pdf").string(), out), 0) << out;
    // A header of two lines, then one line per picture: page, number, type, width, height.
    std::vector<std::string> pictures;
    std::istringstream lines(out);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i >= 2 && !line.empty())
            pictures.push_back(line);
    }
    ASSERT_EQ(pictures.size(), 1u) << out;
    std::istringstream fields(pictures[0]);
    std::string page, num, type;
    int width = 0, height = 0;
    fields >> page >> num >> type >> width >> height;
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    // The picture's points as the word processor keeps them (PPM): grey 60,
    // the zone's corner and the second defect's square white.
    ASSERT_EQ(run("pdfimages " + (dir / "report.pdf").string() + " " + (dir / "img").string(), out), 0) << out;
    const std::string ppm = readBytes(dir / "img-000.ppm");
    const std::string header = "P6\n64 48\n255\n";
    ASSERT_TRUE(ppm.starts_with(header)) << ppm.substr(0, 20);
    // The length is checked before points are read: 13 bytes of header and 9216 of picture.
    // point() has no range check of its own.
    ASSERT_EQ(ppm.size(), header.size() + 64 * 48 * 3);
    // Reads the red byte alone, which is enough because grey and white have equal channels.
    auto point = [&](int x, int y) { return static_cast<uint8_t>(ppm[header.size() + (y * 64 + x) * 3]); };
    EXPECT_EQ(point(0, 0), 60);
    // The frame's corners are (15, 11) and (46, 34), by the same sums as in the text test for a
    // zone of 50% at 25%.
    EXPECT_EQ(point(15, 11), 255);
    EXPECT_EQ(point(46, 34), 255);
    // Inside the zone but not on its frame: the zone is outlined, not filled.
    EXPECT_EQ(point(20, 20), 60);
    EXPECT_EQ(point(30, 20), 255); // x - 10 of the defect at (40, 30)
    EXPECT_EQ(point(50, 40), 255);
    // The defect's own point keeps its grey, since the square is an outline from 30 to 50 across
    // and 20 to 40 down.
    EXPECT_EQ(point(40, 30), 60);
    fs::remove_all(dir);
}
