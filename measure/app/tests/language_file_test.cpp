// The shipped language file: its form, a text on every line a shown window
// reads, and the graph windows' own texts agreeing with it.
#include "measure/app/tests/main_window_fixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include <map>
#include <set>

#include "measure/app/language.h"
#include "measure/graphs/graphforms.h"
#include "platform/text/textfile.h"

using namespace zelcam::measure;
using namespace zelcam::measure::testing;

namespace {

// Checks the language file at three levels: its raw bytes, the lines the loader makes of them, and
// the texts the graph windows show. Two tables of inclusive, zero-based line ranges drive the
// middle level: one gives the lines each window reads, the other the lines that have no text yet.
// Both tables have to change together with the windows, since a line that is read must have a text
// or be listed as lacking one, and a listed line must be read by some window. The last test builds
// each graph window with and without the file and compares their texts.
struct Lines {
    int first;
    int last;
};

// The lines each window reads when it is shown (or, for the file dialogs,
// when it asks for a file).
const std::map<std::string, std::vector<Lines>> kWindowLines = {
    { "main window",
        { { 0, 5 }, { 8, 9 }, { 12, 26 }, { 28, 36 }, { 198, 200 }, { 204, 206 }, { 217, 217 }, { 238, 238 },
            { 241, 241 }, { 259, 259 }, { 264, 264 }, { 268, 269 }, { 274, 274 }, { 279, 279 } } },
    { "accumulation", { { 45, 53 }, { 55, 56 }, { 58, 64 }, { 201, 203 }, { 215, 216 }, { 271, 273 } } },
    { "row and column graphs", { { 15, 16 }, { 32, 32 }, { 36, 36 }, { 66, 78 }, { 87, 92 }, { 207, 212 } } },
    { "magnifier and its graphs", { { 17, 17 }, { 19, 20 }, { 36, 36 }, { 66, 71 }, { 195, 197 } } },
    { "graph print settings", { { 79, 86 } } },
    { "print caption", { { 79, 80 } } },
    { "signal", { { 18, 18 }, { 36, 36 }, { 134, 190 } } },
    { "modulation", { { 22, 22 }, { 36, 36 }, { 93, 111 } } },
    { "non-uniformity", { { 21, 21 }, { 36, 36 }, { 112, 117 }, { 233, 233 } } },
    { "defects 1", { { 36, 36 }, { 217, 231 } } },
    { "defects 2", { { 36, 36 }, { 241, 255 }, { 287, 290 } } },
    { "defects 3", { { 36, 36 }, { 231, 231 } } },
    { "results", { { 23, 23 }, { 36, 36 }, { 118, 122 }, { 213, 214 } } },
    { "script and camera table", { { 24, 24 }, { 36, 36 }, { 123, 127 }, { 129, 133 } } },
    { "instructions", { { 65, 65 } } },
    { "weights and scales", { { 9, 9 }, { 191, 194 } } },
    { "picture saving", { { 10, 10 }, { 259, 267 } } },
    { "convolution", { { 238, 240 } } },
    { "hardware", { { 8, 8 }, { 270, 270 } } },
    { "serial port", { { 274, 278 } } },
    { "power supply", { { 279, 286 } } },
};

// Lines a window reads that have no text yet: they show empty, or the
// window's own text where it keeps one.
const std::vector<Lines> kNoTextYet = {
    { 10, 10 }, { 65, 65 }, { 79, 79 }, { 118, 127 }, { 129, 133 }, { 191, 194 }, { 207, 214 }, { 218, 219 },
    { 222, 223 }, { 226, 229 }, { 231, 231 }, { 239, 240 }, { 242, 255 }, { 260, 263 }, { 265, 267 }, { 270, 270 },
    { 275, 278 }, { 280, 286 },
};

bool withoutText(int line)
{
    for (const Lines& l : kNoTextYet) {
        if (line >= l.first && line <= l.last)
            return true;
    }
    return false;
}

// Returns a value, so the load can only be checked with EXPECT: gtest's ASSERT needs a void
// function. After a failed load the test goes on with whatever lines holds, and callers check the
// size before they index.
std::vector<std::string> shippedLines()
{
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(LoadLanguageFile(ShippedLanguageFile(), lines, error)) << error;
    return lines;
}

// Every caption, title, text and hint of a window and its children.
std::map<QString, QString> windowTexts(QWidget& window)
{
    std::map<QString, QString> texts { { QStringLiteral("caption"), window.windowTitle() } };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // The object name is the key of the map, so widgets without one cannot be told apart and
        // are left out.
        if (name.isEmpty())
            continue;
        // Each named widget gets a hint entry, even an empty one, so a widget present in only one
        // of two windows changes the size of the map.
        texts[name + QStringLiteral(" hint")] = w->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts[name] = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            texts[name] = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            texts[name] = g->title();
    }
    return texts;
}

} // namespace

TEST(ShippedLanguageFileTest, IsCyrillicTextInCrLfLinesCoveringEveryLineTheProgramReads)
{
    std::string bytes, error;
    ASSERT_TRUE(zelcam::text::readFileBytes(ShippedLanguageFile(), bytes, error)) << error;
    ASSERT_FALSE(bytes.empty());
    // The check for an empty file must come first: on an empty string size() - 2 wraps round and
    // substr throws.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            // ASSERT ends the test at the first bare line feed instead of reporting each one. The
            // test of i keeps a line feed at byte 0 from reading before the string.
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }
    // One byte per Cyrillic letter: "Настройка" is 9 bytes on its line.
    EXPECT_NE(bytes.find("\r\n\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\r\n"), std::string::npos);

    const std::vector<std::string> lines = shippedLines();
    // Must hold before lines[1] and lines[36] are indexed below.
    ASSERT_GE(lines.size(), size_t(kLanguageLinesUsed));
    EXPECT_EQ(lines[1], "Настройка");
    EXPECT_EQ(lines[36], "Всегда наверху");
    int highest = 0;
    for (const auto& [window, ranges] : kWindowLines) {
        for (const Lines& l : ranges)
            highest = std::max(highest, l.last);
    }
    // Lines count from 0, so the highest line in the table, 290, needs a file of at least 291
    // lines.
    EXPECT_GT(lines.size(), size_t(highest)) << "the file ends before line " << highest;
    // A file that ends before a line some window reads is warned about.
    EXPECT_GT(kLanguageLinesUsed, highest);
}

TEST(ShippedLanguageFileTest, EveryLineAShownWindowReadsHasItsText)
{
    const std::vector<std::string> lines = shippedLines();
    for (const auto& [window, ranges] : kWindowLines) {
        for (const Lines& l : ranges) {
            for (int line = l.first; line <= l.last; ++line) {
                if (withoutText(line))
                    continue;
                // The size is tested before the index, so a line past the end of a short file is
                // reported as empty rather than read.
                const bool hasText = size_t(line) < lines.size() && !lines[size_t(line)].empty();
                EXPECT_TRUE(hasText) << window << ": line " << line << " is empty";
            }
        }
    }
    // The lines without text are all lines some window reads, so the list
    // cannot hide a line nobody uses.
    for (const Lines& l : kNoTextYet) {
        for (int line = l.first; line <= l.last; ++line) {
            bool read = false;
            for (const auto& [window, ranges] : kWindowLines) {
                for (const Lines& r : ranges)
                    read = read || (line >= r.first && line <= r.last);
            }
            EXPECT_TRUE(read) << "line " << line << " is read by no window";
        }
    }
}

TEST(ShippedLanguageFileTest, TheGraphWindowsShowTheSameTextsWithAndWithoutTheFile)
{
    // Qt needs its application object before any widget is made.
    qtApplication();
    // bare keeps its list of texts empty, so windows made on it fall back on their own texts. Both
    // states are declared before the windows and therefore outlive them.
    MeasureState bare, shipped;
    shipped.App.LangStrings = shippedLines();
    const auto compare = [](QWidget& without, QWidget& with, const char* window) {
        const auto own = windowTexts(without);
        const auto fromFile = windowTexts(with);
        // A failed ASSERT leaves only this lambda, so the windows after it are still compared.
        ASSERT_EQ(own.size(), fromFile.size()) << window;
        for (const auto& [item, text] : own)
            EXPECT_EQ(text.toStdString(), fromFile.at(item).toStdString()) << window << ' ' << item.toStdString();
    };
    // Takes a factory because each window is built twice, once on each state. Both are shown
    // before the comparison, as a window reads its lines when it is shown.
    const auto shown = [&](auto make, const char* window) {
        auto without = make(bare);
        auto with = make(shipped);
        without->show();
        with->show();
        compare(*without, *with, window);
    };
    shown([](MeasureState& s) { return std::make_unique<TGrForm>(s); }, "row graph");
    shown([](MeasureState& s) { return std::make_unique<TGrYForm>(s); }, "column graph");
    shown([](MeasureState& s) { return std::make_unique<TZoomForm>(s); }, "magnifier");
    shown([](MeasureState& s) { return std::make_unique<TZGrForm>(s); }, "magnifier row graph");
    shown([](MeasureState& s) { return std::make_unique<TZGrYForm>(s); }, "magnifier column graph");
    // The print settings are compared as constructed, without being shown.
    TGrPrForm printWithout(bare), printWith(shipped);
    compare(printWithout, printWith, "graph print settings");
}
