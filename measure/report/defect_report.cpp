/*
 * Turns the still picture, the Defect3 settings and the texts of the defect lists into an RTF
 * report. WrRTF leads: it checks the picture, has ListedDefects parse the coordinates, draws the
 * zone and the defects on a copy, and passes the result through grey or JPEG conversion as the
 * save controls ask. The picture and the text lines then go to a TCtrlToRTF. The state is only
 * read, and the report file is touched only by the last step, so an earlier failure leaves an
 * existing file as it was.
 */
#include "measure/report/defect_report.h"

#include <algorithm>
#include <cstring>

#include "platform/text/numbers.h"

namespace zelcam::measure {

namespace {

// Round brackets matter here: braces would make a string of two characters, the one with code 87
// and a dash.
const std::string kDashes(87, '-');

struct ZoneSettings {
    int Size, OffsetX, OffsetY;
};

// Settings may come here without having passed through the form, so they are limited again. Size
// goes first because it bounds the offsets: size 70 with offset 50 gives offset 30.
ZoneSettings clampedZone(const DefectSettings3& s)
{
    const int size = std::clamp(s.ZoneSize, 1, 100);
    return { size, std::clamp(s.ZoneOffsetX, 0, 100 - size), std::clamp(s.ZoneOffsetY, 0, 100 - size) };
}

// Points outside the picture are ignored, so outlines can be drawn without being cut to the edges
// first.
void setWhite(picture::Picture& p, int x, int y)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return;
    std::memset(p.row(y) + x * 3, 0xFF, 3);
}

} // namespace

// All four bounds are inclusive, hence the minus one. For 640x480 with size 50 and both offsets
// 25, Top is 479 * 25 / 100 = 119, Bottom 239 + 119 = 358, Left 159 and Right 319 + 159 = 478.
// Since size and offset add up to at most 100, Right and Bottom never pass the last column and
// row.
DefectZone CentralZone(const DefectSettings3& settings, int width, int height)
{
    const ZoneSettings z = clampedZone(settings);
    DefectZone zone;
    zone.Top = (height - 1) * z.OffsetY / 100;
    zone.Bottom = (height - 1) * z.Size / 100 + zone.Top;
    zone.Left = (width - 1) * z.OffsetX / 100;
    zone.Right = (width - 1) * z.Size / 100 + zone.Left;
    return zone;
}

// Gathers the separate lists into one record per defect, keeping the original texts beside the
// numbers: the numbers place the marks, the texts are printed. It stops at the first coordinate
// that is not an integer, and defects then holds only the entries before it.
bool ListedDefects(const std::array<std::vector<std::string>, 7>& lists, std::vector<ListedDefect>& defects,
    std::string& error)
{
    // The shortest list decides, so lists of unequal length are never read past their end.
    // DefectValues only limits the count; its texts are not used.
    const size_t count = std::min({ lists[DefectValues].size(), lists[DefectX].size(), lists[DefectY].size(),
        lists[DefectLevels].size() });
    defects.clear();
    for (size_t i = 0; i < count; ++i) {
        ListedDefect d { 0, 0, lists[DefectX][i], lists[DefectY][i], lists[DefectLevels][i] };
        const auto x = text::parseInt(d.XText);
        const auto y = text::parseInt(d.YText);
        if (!x || !y) {
            // Defects are numbered from 1, as in the report. If both coordinates are bad, X is the
            // one quoted.
            error = "defect " + std::to_string(i + 1) + ": \"" + (x ? d.YText : d.XText) + "\" is not an integer";
            return false;
        }
        d.X = *x;
        d.Y = *y;
        defects.push_back(std::move(d));
    }
    return true;
}

picture::Picture MarkedPicture(const Picture& still, const DefectSettings3& settings,
    const std::vector<ListedDefect>& defects)
{
    picture::Picture p(still.Width, still.Height);
    // Copies no more than the smaller of the two buffers holds, so a size mismatch cannot run past
    // either.
    std::copy(still.Pixels.begin(), still.Pixels.begin() + static_cast<std::ptrdiff_t>(std::min(still.Pixels.size(), p.bgr.size())),
        p.bgr.begin());
    if (settings.ByCentralZone) {
        const DefectZone z = CentralZone(settings, p.width, p.height);
        for (int y = z.Top; y <= z.Bottom; ++y) {
            setWhite(p, z.Left, y);
            setWhite(p, z.Right, y);
        }
        for (int x = z.Left; x <= z.Right; ++x) {
            setWhite(p, x, z.Top);
            setWhite(p, x, z.Bottom);
        }
    }
    // Each defect gets a square outline of 21 by 21 pixels around it; the defect's own pixel is
    // not painted by its square.
    for (const ListedDefect& d : defects) {
        // int64 so that coordinates near the ends of the range cannot wrap.
        const int64_t x = d.X, y = d.Y;
        // Skips squares that lie wholly outside: at X = -11 nothing shows, at X = -10 the right
        // side still falls on column 0. It also bounds the coordinates near the picture, so the
        // casts to int below lose nothing.
        if (x + 10 < 0 || y + 10 < 0 || x - 10 >= p.width || y - 10 >= p.height)
            continue;
        for (int64_t r = y - 10; r <= y + 10; ++r) {
            setWhite(p, static_cast<int>(x - 10), static_cast<int>(r));
            setWhite(p, static_cast<int>(x + 10), static_cast<int>(r));
        }
        for (int64_t c = x - 10; c <= x + 10; ++c) {
            setWhite(p, static_cast<int>(c), static_cast<int>(y - 10));
            setWhite(p, static_cast<int>(c), static_cast<int>(y + 10));
        }
    }
    return p;
}

// Each index is the weighted mean of the pixel's colours, and the palette then decides which grey
// it shows. With weights 30, 59 and 11, red 200, green 100 and blue 50 give 12450 / 100 = 124.
picture::IndexedPicture GreyPicture(const picture::Picture& picture, const YWeights& weights,
    const std::array<uint8_t, 256>& greyPalette)
{
    int64_t wr = weights.WeightR, wg = weights.WeightG, wb = weights.WeightB;
    // A zero sum would divide by zero below; the three colours then count equally.
    if (wr + wg + wb == 0)
        wr = wg = wb = 1;
    picture::IndexedPicture grey(picture.width, picture.height);
    grey.palette.resize(256 * 3);
    for (int i = 0; i < 256; ++i)
        std::memset(grey.palette.data() + i * 3, greyPalette[i], 3);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* t = grey.index.data() + static_cast<size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x, s += 3) {
            // Pixels are stored blue, green, red, so s[2] is red. The 64-bit sum leaves room for
            // large weights.
            const int64_t v = (s[2] * wr + s[1] * wg + s[0] * wb) / (wr + wg + wb);
            t[x] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
    return grey;
}

// Writes each pixel's palette entry out in full, for the JPEG path, where both sources must be of
// the same picture type.
picture::Picture ColourPicture(const picture::IndexedPicture& grey)
{
    picture::Picture p(grey.width, grey.height);
    const size_t colours = grey.palette.size() / 3;
    for (size_t i = 0; i < grey.index.size(); ++i) {
        // An index beyond the palette is skipped, leaving that pixel as the new picture had it.
        if (grey.index[i] < colours)
            std::memcpy(p.bgr.data() + i * 3, grey.palette.data() + grey.index[i] * 3, 3);
    }
    return p;
}

std::vector<std::string> DefectReportText(const Picture& still, const DefectSettings3& settings,
    const std::vector<ListedDefect>& defects)
{
    std::vector<std::string> lines;
    lines.push_back(kDashes);
    lines.push_back("Image size: " + std::to_string(still.Width) + "x" + std::to_string(still.Height));
    std::string search = settings.ByCentralZone ? "Search mode: by central zone" : "Search mode: by all points";
    if (settings.EvenLines)
        search += ", use even lines";
    if (settings.OddLines)
        search += ", use odd lines";
    lines.push_back(search);
    if (settings.ByThreshold)
        lines.push_back("Calc. mode: \"Fiksed level\" (" + std::to_string(settings.Threshold) + ")");
    else
        lines.push_back("Calc. mode: \"Points quantity\" (" + std::to_string(settings.DefectCount) + ")");
    if (settings.ByCentralZone) {
        // The coordinates come from the same function that MarkedPicture uses, so the printed zone
        // matches the drawn outline. The size is printed after clamping, for the same reason.
        const DefectZone z = CentralZone(settings, still.Width, still.Height);
        lines.push_back("Central zone size: " + std::to_string(clampedZone(settings).Size) + "%");
        lines.push_back("Central zone coord.: Left=" + std::to_string(z.Left) + ", Right=" + std::to_string(z.Right)
            + ", Top=" + std::to_string(z.Top) + ", Bottom=" + std::to_string(z.Bottom));
    }
    lines.push_back(kDashes);
    if (defects.empty()) {
        lines.push_back("No white points");
    } else {
        lines.push_back("White points:");
        for (size_t i = 0; i < defects.size(); ++i) {
            const ListedDefect& d = defects[i];
            lines.push_back(std::to_string(i + 1) + "   X=" + d.XText + " Y=" + d.YText + " Level=" + d.LevelText);
        }
    }
    lines.push_back(kDashes);
    return lines;
}

// Uses local time. With a four-digit year the text is 19 characters, well within the buffer.
std::string ReportDateTime(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// Every label keeps the default font and left alignment, which is why WrRTF declares a single
// font.
RtfLabel ReportLabel(std::string caption)
{
    RtfLabel label;
    label.Caption = std::move(caption);
    return label;
}

bool WrRTF(const MeasureState& state, const std::filesystem::path& fileName, const std::string& dateTime,
    std::string& error)
{
    const Picture& still = state.Frame.StillBitmap;
    // The dimensions are tested before the multiplication, because a negative one would turn into
    // a huge size_t. Three bytes per pixel without row padding are expected.
    if (still.Width < 1 || still.Height < 1
        || still.Pixels.size() < static_cast<size_t>(still.Width) * static_cast<size_t>(still.Height) * 3) {
        error = "There is no still picture to report.";
        return false;
    }
    const DefectSettings3& settings = state.Measurement.Defect3;
    std::vector<ListedDefect> defects;
    if (!ListedDefects(state.Measurement.DefectLists, defects, error))
        return false;

    const picture::Picture marked = MarkedPicture(still, settings, defects);
    const PictureSaveControls& save = state.Windows.AdjSave;
    TCtrlToRTF writer;
    const RtfLabel label = ReportLabel({});
    writer.CtrlAddFont(label.Font);
    writer.CtrlWriteHeader();
    writer.CtrlAddText(ReportLabel("FileName: " + fileName.filename().string() + ";Date, time: " + dateTime));

    // Three paths lead to the picture: through JPEG, as indexed grey, or in full colour. Despite
    // its name, ColorCB set selects grey.
    bool pictureAdded = false;
    if (save.UseJPEGCB) {
        // The report shows what the JPEG keeps.
        std::string bytes;
        picture::Picture decoded;
        // The grey conversion comes before encoding, so the JPEG losses apply to the grey picture.
        const picture::Picture source
            = save.ColorCB ? ColourPicture(GreyPicture(marked, state.Weights, state.Frame.GreyPalette)) : marked;
        if (!picture::encodeJpeg(source, save.JpegQuality, bytes, error) || !picture::decodeJpeg(bytes, decoded, error))
            return false;
        pictureAdded = writer.CtrlAddPicture(decoded, RtfAlignment::Left);
    } else if (save.ColorCB) {
        pictureAdded = writer.CtrlAddPicture(GreyPicture(marked, state.Weights, state.Frame.GreyPalette), RtfAlignment::Left);
    } else {
        pictureAdded = writer.CtrlAddPicture(marked, RtfAlignment::Left);
    }
    // Only the document in memory has been built so far, so giving up here writes no file.
    if (!pictureAdded) {
        error = "The picture is too large for the report.";
        return false;
    }
    for (const std::string& line : DefectReportText(still, settings, defects))
        writer.CtrlAddText(ReportLabel(line));
    return writer.CtrlSaveToFile(fileName, error);
}

} // namespace zelcam::measure
