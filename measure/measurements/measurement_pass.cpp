/*
 * Runs one measurement pass over the current picture and puts its results into whichever windows
 * are visible. Crest picks the source (live frame or still), resets the per-pass state, moves the
 * cursor marks, fills the graph, magnifier and signal panels, then computes the heavier
 * measurements and lets a step per window show them. Steps hand results on through shared members:
 * the picture source, a brightness plane built on first use, the computed results and a list of
 * overlay shapes drawn last. A main window view has to be attached first, since windows, panels
 * and the drawing canvas are all reached through it. Results that outlive a pass sit in the shared
 * context and settings.
 */
#include "measure/measurements/measurement_pass.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "measure/bus/langtext.h"
#include "measure/core/row_workers.h"
#include "measure/report/def1.h"
#include "measure/report/defect_report.h"
#include "platform/kernel/file_replace.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

namespace {

QString level(Extended v) { return QString::fromStdString(text::formatExponent(v, 4, 4)); }
QString fixed2(Extended v) { return QString::fromStdString(text::formatFixed(v, 4, 2)); }
QString decimal(int64_t v) { return QString::number(v); }

// A null label is accepted, so callers can pass the result of a lookup unchecked. An unchanged
// text leaves the label untouched.
void setText(QLabel* label, const QString& text)
{
    if (label && label->text() != text)
        label->setText(text);
}

QLabel* child(QWidget* form, const char* name)
{
    // findChild searches all descendants, so the label may sit inside group boxes. A missing form
    // gives null, which setText ignores.
    return form ? form->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

// A widget's rectangle in the coordinates of another widget's parent.
QRect rectIn(const QWidget* w, const QWidget* parentOfOther)
{
    // With a shared parent the geometry already is in the right coordinates. Otherwise the corner
    // goes through screen coordinates, while the size needs no change.
    if (!parentOfOther || w->parentWidget() == parentOfOther)
        return w->geometry();
    const QPoint topLeft = parentOfOther->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
    return QRect(topLeft, w->size());
}

// Clamps before narrowing, so a mark far outside the picture does not wrap round to the other
// side: 3000000000 becomes 1000000000. The limit also leaves room to add a size of the same bound,
// as 2000000000 still fits an int.
int toInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000000, 1000000000)); }

// Pictures above this many points have their defect counts cut into bands.
constexpr int64_t kBandedCells = int64_t { 1 } << 20;

} // namespace

// Keeps references to the context and its state, so both must outlive the pass. The workers are
// borrowed too and may be null, in which case the tasks run one after another on the calling
// thread.
TMeasurementPass::TMeasurementPass(MeasurementContext& context, RowWorkers* workers)
    : context_(context), state_(context.state), workers_(workers)
{
}

TMeasurementPass::~TMeasurementPass()
{
    // The marks are children of the picture's parent, which may have been destroyed first.
    // QPointer is null by then, so nothing is deleted twice.
    for (QPointer<QWidget>& s : CursorShapes)
        delete s.data();
}

// May be called again with another view: old marks are deleted before new ones are made. Without
// Image1 there is no parent to put them on, and the pointers stay null, which placeCursorMarks
// checks.
void TMeasurementPass::attach(const MainWindowView& view)
{
    view_ = view;
    QWidget* area = view_.Image1 ? view_.Image1->parentWidget() : nullptr;
    static const char* const names[8] = { "S1", "S2", "S3", "S4", "Z1", "Z2", "Z3", "Z4" };
    for (int i = 0; i < 8; ++i) {
        delete CursorShapes[size_t(i)].data();
        if (!area)
            continue;
        auto* s = new QWidget(area);
        s->setObjectName(QString::fromLatin1(names[i]));
        // The marks lie over the picture, so mouse events must pass through them to the widgets
        // below.
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        s->setAutoFillBackground(true);
        QPalette p = s->palette();
        p.setColor(QPalette::Window, QColor(0, 255, 255));
        s->setPalette(p);
        s->hide();
        CursorShapes[size_t(i)] = s;
    }
    // Qt keeps a filter once per object, so attaching the same box again does not draw its boxes
    // twice.
    if (view_.PB1)
        view_.PB1->installEventFilter(this);
}

QWidget* TMeasurementPass::form(const char* name) const
{
    return view_.ExistingForm ? view_.ExistingForm(name) : nullptr;
}

bool TMeasurementPass::shown(const char* name) const
{
    // isVisible is also false when a parent of the window is hidden, so such a window is not
    // measured.
    QWidget* f = form(name);
    return f && f->isVisible();
}

Extended TMeasurementPass::scale() const
{
    const auto& inputs = state_.Inputs;
    // Inputs are numbered from 1 and the array from 0: input 3 reads element 2. The clamp makes 0
    // or a negative number read the first element, and a number above kInputs the last.
    return inputs.InputScale[size_t(std::clamp(inputs.CurrentInput, 1, kInputs) - 1)];
}

// Builds the plane on the first call of a pass and reuses it after that; Crest clears the flag for
// each new picture. It writes members without a lock, so it must be called before parallel tasks
// start, as computeMeasurements does.
const LumaPlane& TMeasurementPass::luma()
{
    if (!lumaReady_) {
        BuildLumaPlane(source_, state_.Weights, luma_, workers_);
        lumaReady_ = true;
    }
    return luma_;
}

void TMeasurementPass::ResetTimeStats()
{
    context_.Signal.Time.reset();
    // A pending request to write the statistics is dropped with the samples it referred to.
    state_.Measurement.Signal.WriteStatRequest = false;
}

// Kinds count from 1, so kind 1 is element 0 of the table. No value means an unknown kind, or a
// window or panel that is not there or not visible; an empty string means the panel is shown but
// blank.
std::optional<std::string> TMeasurementPass::ResultText(int kind) const
{
    if (kind < 1 || kind > kResultKinds)
        return std::nullopt;
    const ResultPanel& r = ResultPanels()[size_t(kind - 1)];
    QWidget* f = form(r.Window);
    if (!f || !f->isVisible())
        return std::nullopt;
    QLabel* panel = child(f, r.Panel);
    if (!panel)
        return std::nullopt;
    return panel->text().toStdString();
}

// The order matters: source, reset and cursor clamp come before anything reads pixels, computing
// comes before the window steps, and drawing comes last, when all steps have added their overlays.
void TMeasurementPass::Crest()
{
    const FrameState& frame = state_.Frame;
    if (frame.Closing || (frame.WorkMode != 1 && frame.WorkMode != 2))
        return;
    capture_ = frame.WorkMode == 2;
    if (capture_)
        source_ = frame.FrameAvailable ? PictureSource::frame(frame.FrameBits, frame.Header.biWidth, frame.Header.biHeight)
                                       : PictureSource {};
    else
        source_ = PictureSource::still(frame.StillBitmap);
    // Returning here, before the resets below, leaves the panels and the overlay list of the
    // previous pass as they were.
    if (source_.empty())
        return;
    lumaReady_ = false;
    overlays_.clear();
    // The picture may be smaller than the last one, so the shared cursor is brought inside it
    // before the steps below use it to index pixels.
    ClampCursor(state_.Cursor, source_.Width, source_.Height);
    panel_ = { source_.Width, source_.Height, view_.Panel2 ? view_.Panel2->width() : 0,
        view_.Panel2 ? view_.Panel2->height() : 0 };

    if (view_.MainWindow && view_.MainWindow->isVisible())
        placeCursorMarks();
    if (shown("GrForm"))
        graphWindow(true);
    if (shown("GrYForm"))
        graphWindow(false);
    if (shown("ZoomForm"))
        magnifier();
    if (shown("SignalForm"))
        signalStep();
    if (capture_) {
        if (QWidget* tuner = form("TunerForm"))
            for (const char* name : { "S1", "S2", "S3", "S4" })
                if (QWidget* s = tuner->findChild<QWidget*>(QString::fromLatin1(name)))
                    s->update();
    }
    // Visibility is read once and used for both computing and showing, so a step finds results of
    // this pass and not ones left from an earlier one.
    const bool ner = shown("NerForm"), def1 = shown("DefForm"), def3 = shown("Def1Form"), def2 = shown("SDefForm"),
               mod = shown("ModForm");
    // The steps after this call mostly copy results into panels. Their order also sets the order
    // of the overlays: shapes added later are painted over earlier ones.
    computeMeasurements(ner, def1, def3, def2, mod);
    if (ner)
        nonUniformityStep();
    if (def1)
        defect1Step();
    if (def3)
        defect3Step();
    if (def2)
        defect2Step();
    if (mod)
        modulationStep();
    if (!capture_)
        setText(child(form("TunerForm"), "CurrentDataLabel"), {});
    drawOverlays();
}

// Collects the work of the visible windows as tasks and returns when all of it is done. Defect
// results go to computed_, non-uniformity and modulation straight into the context, so no two
// tasks write the same object.
void TMeasurementPass::computeMeasurements(bool ner, bool def1, bool def3, bool def2, bool mod)
{
    std::vector<std::function<void()>> tasks;
    Computed& c = computed_;
    const MeasurementSettings& m = state_.Measurement;
    // Asking for the plane here, before any task exists, means the tasks only read it. With no
    // window shown it is not built, and the plane left from before is not measured.
    const LumaPlane& y = (ner || def1 || def3 || def2 || mod) ? luma() : luma_;
    // The scale is read once here, and the tasks use this copy.
    const Extended sc = scale();
    // On a large picture the defect counts run in row bands on the workers,
    // one after the other, and the rest side by side after them. On a small
    // one each count takes a thread of its own beside the rest: one wake-up
    // of the workers instead of five, which on a busy machine costs more
    // than the counts.
    const bool banded = int64_t { y.Width } * y.Height > kBandedCells;
    if (def1) {
        c.Defect1Marks.clear();
        auto count
            = [&](RowWorkers* w) { c.Defect1 = CountDefects1(y, m.Defect1, sc, capture_, &c.Defect1Marks, panel_, w); };
        // The limit is 1048576 points: 1920 x 1080 is 2073600 and runs in bands at once, while
        // 1024 x 1024 is exactly the limit and becomes a task. The task takes a copy of the lambda
        // because the original ends with this block, before the tasks run.
        if (banded)
            count(workers_);
        else
            tasks.push_back([count] { count(nullptr); });
    }
    if (def2) {
        c.Defect2Marks.clear();
        const int32_t sumLimit = state_.Accumulation.SumLimit;
        // sumLimit is captured by value because it belongs to this block and would be gone when
        // the task runs. The other captures refer to objects that last until the function returns.
        auto count = [&, sumLimit](RowWorkers* w) {
            c.Defect2 = CountDefects2(y, m.Defect2, sumLimit, capture_, &c.Defect2Marks, panel_, w);
        };
        if (banded)
            count(workers_);
        else
            tasks.push_back([count] { count(nullptr); });
    }
    if (def3) {
        c.Defect3Runs.clear();
        const DefectSettings3& d = m.Defect3;
        // With neither set of lines chosen there is nothing to count: the runs stay empty, and
        // defect3Step returns early on the same condition.
        if (d.EvenLines || d.OddLines)
            tasks.push_back([&] {
                const DefectWindow window = Defect3Window(d, y.Width, y.Height);
                // The level is either the user's threshold or one searched for from the wanted
                // number of defects. It is kept because defect3Step writes it back to the
                // settings.
                c.Defect3Level
                    = d.ByThreshold ? d.Threshold : SearchDefectLevel(y, window, d.EvenLines, d.OddLines, d.DefectCount);
                c.Defect3Runs = CountDefects3(y, c.Defect3Level, window, d.EvenLines, d.OddLines);
            });
    }
    if (ner) {
        const int32_t aperture = m.NonUniformity.ApertureSize;
        tasks.push_back([&, aperture] { MeasureNonUniformity(y, aperture, context_.NonUniformity); });
    }
    if (mod) {
        const CursorState cursor = state_.Cursor;
        const int32_t K = Range::KZoom.clamp(state_.Windows.KZoom);
        const bool stored = m.Modulation.DenominatorStored;
        // Cursor, magnification and the stored flag are copied into the task, as they are locals
        // of this block.
        tasks.push_back([&, cursor, K, stored] {
            MeasureModulation(y, cursor.CursorX, cursor.CursorY, K, stored, context_.Modulation);
        });
    }
    // Each writes only its own results and reads the plane and settings.
    if (workers_ && tasks.size() > 1)
        workers_->run(tasks.size(), [&](size_t i) { tasks[i](); });
    else
        for (const auto& task : tasks)
            task();
}

// ---- The cursor --------------------------------------------------------

void TMeasurementPass::placeCursorMarks()
{
    QWidget* shownOn = capture_ ? view_.Panel2 : view_.Image1;
    if (!shownOn || !CursorShapes[0])
        return;
    // The marks are children of the still picture's parent even when the live panel is shown, so
    // the panel's rectangle is converted to that parent's coordinates.
    const QRect r = rectIn(shownOn, CursorShapes[0]->parentWidget());
    const int32_t K = Range::KZoom.clamp(state_.Windows.KZoom);
    const CursorState& c = state_.Cursor;
    const CursorMarks marks = PlaceCursorMarks(state_.Cursor.CursorStyle, c.CursorX, c.CursorY, K,
        { r.left(), r.top(), r.width(), r.height() }, source_.Width, source_.Height);
    for (size_t i = 0; i < 8; ++i) {
        QWidget* s = CursorShapes[i];
        if (!s)
            continue;
        // When no placement was made, position and visibility stay as they are. When one was made
        // but is not to be shown, the mark is hidden and its old geometry kept.
        if (marks.Placed) {
            if (marks.Shown) {
                const Rect& g = marks.Shapes[i];
                s->setGeometry(toInt(g.Left), toInt(g.Top), toInt(std::max<int64_t>(g.Width, 0)),
                    toInt(std::max<int64_t>(g.Height, 0)));
                s->raise();
            }
            s->setVisible(marks.Shown);
        }
        s->update();
    }
}

// Serves both graph windows: true means the graph along a row, which uses X coordinates and the
// width, false the graph along a column, which uses Y and the height. The caller has checked that
// the window is shown, so it is not null here.
void TMeasurementPass::graphWindow(bool rows)
{
    QWidget* f = form(rows ? "GrForm" : "GrYForm");
    const CursorState& c = state_.Cursor;
    const int32_t size = rows ? source_.Width : source_.Height;
    const int32_t cursor = rows ? c.CursorX : c.CursorY;
    const int32_t ref = rows ? c.RefX : c.RefY;
    QWidget* graph = f->findChild<QWidget*>(QStringLiteral("Panel3"));
    if (graph) {
        const char* names[2] = { "S1", "S2" };
        const int32_t at[2] = { cursor, ref };
        for (int i = 0; i < 2; ++i) {
            QWidget* s = f->findChild<QWidget*>(QString::fromLatin1(names[i]));
            if (!s)
                continue;
            const QRect p = rectIn(graph, s->parentWidget());
            s->setVisible(true);
            // The mark moves along the graph's axis and spans the graph in the other direction;
            // its own thickness is kept.
            if (rows)
                s->setGeometry(toInt(p.left() + 1 + ScreenOffset(at[i], p.width(), size)), p.top(), s->width(), p.height());
            else
                s->setGeometry(p.left(), toInt(p.top() + 1 + ScreenOffset(at[i], p.height(), size)), p.width(), s->height());
            s->update();
        }
    }
    const LumaPlane& y = luma();
    setText(child(f, "XRPanel"), decimal(ref));
    setText(child(f, "XPanel"), decimal(cursor));
    // Signed: negative when the cursor lies before the reference.
    setText(child(f, "DXPanel"), decimal(int64_t { cursor } - ref));
    // The reference differs from the cursor only along the graph's own axis. With the cursor at
    // (100, 50) and the reference at (30, 20), the row graph reads (30, 50) and shows a difference
    // of 70; the column graph reads (100, 20) and shows 30.
    const int32_t refLuma = rows ? y.at(c.RefX, c.CursorY) : y.at(c.CursorX, c.RefY);
    setText(child(f, "YRPanel"), level(refLuma * scale()));
    setText(child(f, "YPanel"), level(y.at(c.CursorX, c.CursorY) * scale()));
}

void TMeasurementPass::magnifier()
{
    QWidget* f = form("ZoomForm");
    const CursorState& c = state_.Cursor;
    const ZoomCorrection& z = state_.Measurement.Zoom;
    setText(child(f, "CXPanel"), decimal(c.CursorX));
    setText(child(f, "CYPanel"), decimal(c.CursorY));
    // The correction may give no value; the panel is then blanked rather than left with an old
    // coordinate.
    const auto x = CorrectedCoordinate(c.CursorX, z.XKoef, z.XAdd);
    const auto y = CorrectedCoordinate(c.CursorY, z.YKoef, z.YAdd);
    setText(child(f, "XCorrPanel"), x ? decimal(*x) : QString());
    setText(child(f, "YCorrPanel"), y ? decimal(*y) : QString());
}

// ---- Signal ------------------------------------------------------------

void TMeasurementPass::signalStep()
{
    auto* f = qobject_cast<TSignalForm*>(form("SignalForm"));
    if (!f)
        return;
    SignalSettings& s = state_.Measurement.Signal;
    SignalStatistics& stats = context_.Signal;
    const Extended sc = scale();
    const CursorState& c = state_.Cursor;
    const LumaPlane& y = luma();
    // The order red, green, blue, luma is the channel order of this whole step: a panel number is
    // the first of its group plus the index, so luma of the group at 23 is panel 26.
    const int32_t v[4] = { source_.red(c.CursorX, c.CursorY), source_.green(c.CursorX, c.CursorY),
        source_.blue(c.CursorX, c.CursorY), y.at(c.CursorX, c.CursorY) };
    auto panel = [f](int kind) { return f->Panel(kind); };

    if (capture_) {
        TimeStatistics& t = stats.Time;
        if (s.WriteStatRequest) {
            // Cleared before writing, so a failed write is reported once and not retried on each
            // frame. With no samples yet, the request is dropped without touching the file.
            s.WriteStatRequest = false;
            if (t.count() > 0) {
                std::string error;
                const std::filesystem::path file = std::filesystem::path(state_.App.ProgramDir) / "Stat.txt";
                if (!replaceFileContents(file, t.statText(sc), error))
                    vcl::showMessage(f,
                        { f->windowTitle(), QString::fromStdString("Stat.txt: " + error), vcl::MessageIcon::Error });
            }
        }
        const int32_t sampleSize = Range::SampleSize.clamp(s.SampleSize);
        // Both modes stop collecting at their limit, after which mean and deviation stay fixed
        // until a reset or a changed setting.
        if ((!s.OneShot && t.count() < TimeStatistics::kContinuousLimit) || (s.OneShot && t.count() < sampleSize)) {
            t.add(v[0], v[1], v[2], v[3]);
            // Tested only after a sample was added, so completion is signalled on the pass that
            // takes the last one. With a clamped size of 10, the tenth sample sets Continue and
            // calls StatisticsDone; the next pass adds nothing and does not signal again.
            if (s.OneShot && t.count() == sampleSize) {
                state_.Script.Continue = true;
                if (context_.StatisticsDone)
                    context_.StatisticsDone();
            }
        }
        // Handled after the new sample is added, so the stored mean includes the current frame.
        if (s.StoreMeanRequest) {
            s.StoreMeanRequest = false;
            vcl::beep();
            stats.StoredMean = t.mean();
        }
        for (int ch = 0; ch < 4; ++ch)
            setText(panel(23 + ch), level(v[ch] * sc));
        setText(panel(31), decimal(t.count()));
        for (int ch = 0; ch < 4; ++ch) {
            setText(panel(19 + ch), level(t.mean()[size_t(ch)] * sc));
            setText(panel(15 + ch), level(t.rms()[size_t(ch)] * sc));
            const Extended rms = t.rms()[size_t(ch)];
            // The shift of the mean in units of the deviation: a stored mean of 120, a mean of 110
            // and a deviation of 5 give 2. Both parts are unscaled, so the scale cancels. A zero
            // deviation leaves the panel blank instead of dividing by it.
            setText(panel(27 + ch), rms != 0 ? level((stats.StoredMean[size_t(ch)] - t.mean()[size_t(ch)]) / rms) : QString());
        }
    } else {
        for (int ch = 0; ch < 4; ++ch)
            setText(panel(23 + ch), level(v[ch] * sc));
    }

    // The square of the magnifier.
    const int32_t K = Range::KZoom.clamp(state_.Windows.KZoom);
    // A reference into the context, so the assignment below replaces the shared region results.
    RegionStatistics& r = stats.Region;
    r = MeasureZoomRegion(source_, y, c.CursorX, c.CursorY, K, sc, s.Threshold);
    // The caption is part of the same label, so it stays visible when there is no count.
    setText(f->BolLabel, LangText(state_, 148) + (r.CountAbove ? decimal(*r.CountAbove) : QString()));
    setText(f->MenLabel, LangText(state_, 149) + (r.CountAtOrBelow ? decimal(*r.CountAtOrBelow) : QString()));
    for (int ch = 0; ch < 4; ++ch) {
        setText(panel(36 + ch), level(r.Mean[size_t(ch)] * sc));
        setText(panel(32 + ch), level(r.Rms[size_t(ch)] * sc));
        setText(panel(40 + ch), level(r.MaxMin[size_t(ch)] * sc));
    }
    // Comes after the region is measured and before the ratios, so the ratios of this pass already
    // use the new reference.
    if (s.StoreMaxMinRequest) {
        vcl::beep();
        s.StoreMaxMinRequest = false;
        stats.StoredMaxMin = r.MaxMin;
    }
    for (size_t ch = 0; ch < 4; ++ch) {
        // A zero divisor leaves the old ratio in the context, but its panel below is blanked. With
        // a span of 120, a stored span of 40 and a deviation of 8, the results are 120 / 40 = 3
        // and 40 / 8 = 5; the second uses the stored span, not the current one.
        if (stats.StoredMaxMin[ch] != 0)
            stats.NonUniformity[ch] = r.MaxMin[ch] / stats.StoredMaxMin[ch];
        if (r.Rms[ch] != 0)
            stats.SignalNoise[ch] = stats.StoredMaxMin[ch] / r.Rms[ch];
        setText(panel(44 + int(ch)), stats.StoredMaxMin[ch] != 0 ? level(stats.NonUniformity[ch]) : QString());
        setText(panel(48 + int(ch)), r.Rms[ch] != 0 ? level(stats.SignalNoise[ch]) : QString());
    }

    // Count, mean, deviation and shift belong to a series of frames. They are blanked for a still
    // picture so that values from capture mode do not remain on show.
    if (!capture_) {
        setText(panel(31), {});
        for (int first : { 19, 15, 27 })
            for (int ch = 0; ch < 4; ++ch)
                setText(panel(first + ch), {});
    }
}

// ---- Modulation and non-uniformity -------------------------------------

void TMeasurementPass::modulationStep()
{
    auto* f = qobject_cast<TModForm*>(form("ModForm"));
    if (!f)
        return;
    const ModulationValues& m = context_.Modulation;
    // The denominators are shown once they have been stored; the depths also need their own
    // denominator to be above zero. The depths are printed without the input scale, unlike the
    // differences.
    const bool stored = state_.Measurement.Modulation.DenominatorStored;
    const Extended sc = scale();
    setText(f->Panel(55), fixed2(m.ColumnMaxDiff * sc));
    setText(f->Panel(56), fixed2(m.RowMaxDiff * sc));
    setText(f->Panel(57), fixed2(m.FieldMaxDiff * sc));
    setText(f->Panel(58), stored ? fixed2(m.ColumnDenominator * sc) : QString());
    setText(f->Panel(59), stored ? fixed2(m.RowDenominator * sc) : QString());
    setText(f->Panel(60), stored ? fixed2(m.FieldDenominator * sc) : QString());
    setText(f->Panel(61), stored && m.ColumnDenominator > 0 ? fixed2(m.ColumnDepth) : QString());
    setText(f->Panel(62), stored && m.RowDenominator > 0 ? fixed2(m.RowDepth) : QString());
    setText(f->Panel(63), stored && m.FieldDenominator > 0 ? fixed2(m.FieldDepth) : QString());
}

void TMeasurementPass::nonUniformityStep()
{
    auto* f = qobject_cast<TNerForm*>(form("NerForm"));
    if (!f)
        return;
    const int32_t aperture = state_.Measurement.NonUniformity.ApertureSize;
    // The grid holds a reference to its result, so a repaint is enough to show new values.
    f->DG1->update();
    f->ShowMin();
    if (capture_ && context_.NonUniformity.Valid)
        NonUniformityOverlay(overlays_, context_.NonUniformity, aperture, panel_);
}

// ---- Defects -----------------------------------------------------------

void TMeasurementPass::defect1Step()
{
    auto* f = qobject_cast<TDefForm*>(form("DefForm"));
    if (!f)
        return;
    const DefectSettings1& d = state_.Measurement.Defect1;
    if (capture_)
        PercentZoneOutline(overlays_, panel_, d.ZoneOffsetX, d.ZoneOffsetY, d.ZoneSize, kLime);
    const Defect1Counts& r = computed_.Defect1;
    // The outline was added before these marks, so the marks are painted over it.
    overlays_.insert(overlays_.end(), computed_.Defect1Marks.begin(), computed_.Defect1Marks.end());
    setText(f->Panel(66), r.Valid ? decimal(r.Field12) : QString());
    setText(f->Panel(67), r.Valid ? decimal(r.Field2) : QString());
    setText(f->Panel(64), r.Valid ? decimal(r.Zone12) : QString());
    setText(f->Panel(65), r.Valid ? decimal(r.Zone2) : QString());
}

void TMeasurementPass::defect2Step()
{
    auto* f = qobject_cast<TSDefForm*>(form("SDefForm"));
    if (!f)
        return;
    const auto zones = Defect2Zones(source_.Width, source_.Height);
    if (capture_ && zones)
        Defect2ZoneOutlines(overlays_, *zones, panel_);
    const Defect2Result& r = computed_.Defect2;
    overlays_.insert(overlays_.end(), computed_.Defect2Marks.begin(), computed_.Defect2Marks.end());
    // Panels 68 to 76 run zone by zone: zone 1 with index 2 is 68 + 3 + 2 = 73. The quality
    // follows at 77.
    for (int z = 0; z < 3; ++z)
        for (int k = 0; k < 3; ++k)
            setText(f->Panel(68 + 3 * z + k), r.Supported ? decimal(r.Counts[size_t(z)][size_t(k)]) : QString());
    setText(f->Panel(77), r.Supported ? decimal(r.Quality) : QString());
}

void TMeasurementPass::defect3Step()
{
    auto* f = qobject_cast<TDef1Form*>(form("Def1Form"));
    if (!f)
        return;
    DefectSettings3& d = state_.Measurement.Defect3;
    auto& lists = state_.Measurement.DefectLists;
    if (capture_)
        PercentZoneOutline(overlays_, panel_, d.ZoneOffsetX, d.ZoneOffsetY, d.ZoneSize, kLime);
    else
        setText(f->DefPanel, {});

    // The report is rebuilt as 16 zero lines first, so its length does not depend on how many
    // defects are found.
    std::vector<std::string>& report = lists[DefectReportLines];
    report.clear();
    for (int i = 0; i < 16; ++i)
        report.push_back(DefectReportLine(i, "0", "0"));
    setText(f->DefPanel, {});
    if (!d.EvenLines && !d.OddLines) {
        // No rows to count: no defects either.
        for (int list = DefectValues; list <= DefectY; ++list)
            lists[size_t(list)].clear();
        return;
    }
    const int32_t levelUsed = computed_.Defect3Level;
    const std::vector<ListedRun>& runs = computed_.Defect3Runs;
    // A searched level becomes the stored threshold and appears in the edit box. The box is
    // changed only when its text differs.
    d.Threshold = levelUsed;
    if (f->PorogEd1->text() != QString::number(levelUsed)) {
        f->PorogEd1->setText(QString::number(levelUsed));
        f->PorogEd1->repaint();
    }
    for (int list = DefectValues; list <= DefectY; ++list)
        lists[size_t(list)].clear();
    const Extended sc = scale();
    const ZoomCorrection& z = state_.Measurement.Zoom;
    // The six lists are parallel: one index means the same run in each. Columns and rows hold
    // corrected coordinates, with 0 where there is none; X and Y keep the picture's own, which
    // paintDefectBoxes needs.
    for (const ListedRun& run : runs) {
        lists[DefectValues].push_back(std::to_string(run.Value));
        lists[DefectLevels].push_back(text::formatExponent(run.Value * sc, 4, 4));
        lists[DefectColumns].push_back(std::to_string(CorrectedCoordinate(run.X, z.XKoef, z.XAdd).value_or(0)));
        lists[DefectRows].push_back(std::to_string(CorrectedCoordinate(run.Y, z.YKoef, z.YAdd).value_or(0)));
        lists[DefectX].push_back(std::to_string(run.X));
        lists[DefectY].push_back(std::to_string(run.Y));
    }
    if (capture_) {
        // The marks of the runs in the order they were found.
        std::vector<ListedRun> found = runs;
        // Sorts a copy by row, then by column, so the listed order stays untouched: (5, 2), (1,
        // 3), (9, 2) are marked as (5, 2), (9, 2), (1, 3).
        std::sort(found.begin(), found.end(),
            [](const ListedRun& a, const ListedRun& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
        for (const ListedRun& run : found)
            CircleMark(overlays_, panel_, run.X, run.Y, kYellow);
    }
    f->RE1->clear();
    setText(f->DefPanel, decimal(int64_t(runs.size())));
    if (!runs.empty()) {
        // A negative wanted count is taken as 0. With 5 wanted and 40 runs, the first 5 lines are
        // filled and the other 11 keep their zeros.
        const size_t m = std::min<size_t>({ 16, size_t(std::max(d.DefectCount, 0)), runs.size() });
        for (size_t i = 0; i < m; ++i)
            report[i] = DefectReportLine(int(i), lists[DefectRows][i], lists[DefectColumns][i]);
        QString all;
        for (const std::string& line : report)
            all += QString::fromStdString(line) + QLatin1Char('\n');
        all.chop(1);
        f->RE1->setPlainText(all);
    }
}

// ---- Drawing -----------------------------------------------------------

void TMeasurementPass::drawOverlays()
{
    if (!capture_) {
        // The repaint reaches eventFilter, which draws the defect boxes; the overlay list is not
        // used for a still picture.
        if (view_.PB1)
            view_.PB1->update();
        return;
    }
    if (overlays_.empty() || !view_.Canvas || !view_.Panel2)
        return;
    QImage* canvas = view_.Canvas();
    // The panel size is a divisor below, so an empty panel must stop here.
    if (!canvas || canvas->isNull() || panel_.PanelWidth <= 0 || panel_.PanelHeight <= 0)
        return;
    // For an image 720 wide on a panel 360 wide sx is 2: a mark at 100 lands on 200, and with sy
    // no larger a line of width 3 is drawn 6 wide.
    const qreal sx = qreal(canvas->width()) / panel_.PanelWidth, sy = qreal(canvas->height()) / panel_.PanelHeight;
    auto paint = [&] {
        QPainter p(canvas);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        // The marks are placed in the panel's pixels; the image holds the
        // frame's, and is shown stretched over the panel. Lines keep their
        // width on the screen, and at least one of the image's pixels.
        auto at = [&](const std::array<int64_t, 2>& pt) { return QPointF(qreal(pt[0]) * sx, qreal(pt[1]) * sy); };
        for (const OverlayShape& s : overlays_) {
            QPen pen(QColor::fromRgb(QRgb(s.Color)), std::max<qreal>(1, std::round(s.Width * std::max(sx, sy))),
                Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
            pen.setCosmetic(true);
            p.setPen(pen);
            if (s.Type == OverlayShape::Ellipse) {
                // An ellipse is given by two opposite corners of its bounding rectangle.
                p.drawEllipse(QRectF(at(s.Points[0]), at(s.Points[1])));
            } else {
                QPolygonF line;
                for (const auto& pt : s.Points)
                    line << at(pt);
                // The line is not closed automatically, so a closed outline has to repeat its
                // first point.
                p.drawPolyline(line);
            }
        }
        p.end();
    };
    // Qt's painter hands each long run of spans (a zone outline's sides) to
    // its global thread pool in pieces, unless it paints on one of that
    // pool's threads; here the wake-ups would cost many times the drawing.
    // So the marks are drawn on one pool thread while this one waits, or
    // here when the pool has none free. The pixels are the same either way.
    QThreadPool* pool = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable drawn;
    bool done = false;
    // Held until the wait below releases it, so the pool thread cannot start painting earlier. The
    // task uses locals of this function by reference, which is why this thread must not leave
    // before done is set.
    std::unique_lock<std::mutex> lock(mutex);
    const bool handedOver = !pool->contains(QThread::currentThread()) && pool->tryStart([&] {
        std::lock_guard<std::mutex> drawing(mutex);
        paint();
        done = true;
        // Notified while the mutex is held, so the waiting thread cannot return and destroy the
        // condition variable during the call.
        drawn.notify_one();
    });
    if (handedOver) {
        // The condition guards against a wake-up that comes before the drawing is finished.
        drawn.wait(lock, [&] { return done; });
    } else {
        lock.unlock();
        paint();
    }
    view_.Panel2->update();
}

bool TMeasurementPass::eventFilter(QObject* watched, QEvent* event)
{
    // The boxes are painted before the event goes on to the widget, whose own painting then
    // follows. Comparing with the current box skips one attached earlier that still carries the
    // filter.
    if (event->type() == QEvent::Paint && watched == view_.PB1)
        paintDefectBoxes(view_.PB1);
    return QObject::eventFilter(watched, event);
}

// Works from the lists the last pass left in the settings, since a repaint can come at any time
// between passes. The size checks come before the divisions below.
void TMeasurementPass::paintDefectBoxes(QWidget* box)
{
    QWidget* list = form("Def1Form");
    const Picture& still = state_.Frame.StillBitmap;
    if (!list || !list->isVisible() || still.Width <= 0 || still.Height <= 0 || !view_.Image1)
        return;
    const auto& lists = state_.Measurement.DefectLists;
    QPainter p(box);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.setBrush(Qt::NoBrush);
    const int64_t iw = view_.Image1->width(), ih = view_.Image1->height();
    for (size_t i = 0; i < lists[DefectValues].size(); ++i) {
        // A short list or a text that is not a number gives 0 instead of failing.
        const int64_t x = i < lists[DefectX].size() ? text::strToIntDef(lists[DefectX][i], 0) : 0;
        const int64_t y = i < lists[DefectY].size() ? text::strToIntDef(lists[DefectY][i], 0) : 0;
        // Scales from the picture to its shown size, in 64 bits so the product does not overflow.
        // For a still 800 wide shown at 400, x = 200 gives 100, and the box of 20 spans 90 to 110
        // around it.
        const int64_t x0 = x * iw / still.Width, y0 = y * ih / still.Height;
        p.drawRect(toInt(x0 - 10), toInt(y0 - 10), 20, 20);
    }
}

} // namespace zelcam::measure
