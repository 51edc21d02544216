/*
 * Turns the measurement state into a self-contained job and paints that job on one printed page.
 * The job copies the line's points, settings, weights and scale, so drawing needs nothing more
 * from the live state. The page measures come from the device size in integer arithmetic, and the
 * frame, curves, grid and markers share them. The page texts are built separately, and the drawing
 * pairs them with pen samples by walking the same legend order.
 */
#include "measure/graphs/graphprint.h"

#include <QDateTime>
#include <QPainterPath>

#include <algorithm>

#include "platform/print/printer.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {

// A 4800 x 6800 page first gets L 685, R 4320, T 680 and B 5440. Three quarters of the width is
// 2726, less than the 4760 available, so the frame is centred vertically at T 2037, B 4763. On a
// wide page, where that height does not fit, T and B stay at 10% and 80% of the page.
GraphPage GraphPageLayout(int64_t pw, int64_t ph)
{
    GraphPage p;
    p.u = pw / 100;
    p.v = ph / 100;
    p.L = pw / 7;
    p.R = pw * 9 / 10;
    p.T = ph / 10;
    p.B = ph * 8 / 10;
    const int64_t height = (p.R - p.L) * 3 / 4;
    if (height < p.B - p.T) {
        p.T = (ph - height) / 2;
        p.B = p.T + height;
    }
    return p;
}

GraphPrintJob MakeGraphPrintJob(const MeasureState& state, bool column, const GraphButtons& buttons)
{
    GraphPrintJob job;
    const Picture& still = state.Frame.StillBitmap;
    const GraphSource source = GraphSource::Still(still);
    job.Column = column;
    job.Width = source.Width();
    job.Height = source.Height();
    job.Buttons = buttons;
    job.Settings = state.Measurement.GraphPrint;
    // The cursor follows the live picture, which may be larger than the
    // still one: the print keeps to the still picture.
    const auto inside = [](int32_t v, int32_t count) { return std::clamp(v, 0, std::max(count - 1, 0)); };
    // For an empty picture the upper bound is held at 0, so the clamp keeps a valid range and the
    // indices become 0.
    job.CursorX = inside(state.Cursor.CursorX, job.Width);
    job.CursorY = inside(state.Cursor.CursorY, job.Height);
    job.RefX = inside(state.Cursor.RefX, job.Width);
    job.RefY = inside(state.Cursor.RefY, job.Height);
    job.Weights = state.Weights;
    // Inputs are numbered from 1 while the scale array starts at 0; the clamp keeps the index
    // inside the array for any stored number.
    const int32_t input = std::clamp(state.Inputs.CurrentInput, 1, kInputs);
    job.Scale = state.Inputs.InputScale[static_cast<size_t>(input - 1)];
    job.FileName = QString::fromStdString(state.App.ImageOpenName);
    job.DateTime = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // Taken with the job's own clamped cursor, not the live one, so the points belong to the row
    // or column number printed in the texts.
    job.Points = GraphLine(source, column ? GraphKind::Column : GraphKind::Row, job.CursorX, job.CursorY, 0, job.Weights);
    return job;
}

namespace {

QString expText(long double value) { return QString::fromStdString(text::formatExponent(value, 4, 4)); }

struct Legend {
    bool shown;
    Channel channel;
    const char* name;
    int32_t width;
};

// Hidden curves stay in the list with their flag down. The texts and the drawn samples both skip
// them by that flag, which keeps each text beside its own curve's sample.
std::vector<Legend> legendsInOrder(const GraphPrintJob& job)
{
    const GraphButtons& b = job.Buttons;
    const GraphPrintSettings& s = job.Settings;
    return { { b.RB, Channel::R, "R", s.WidthR }, { b.GB, Channel::G, "G", s.WidthG }, { b.BB, Channel::B, "B", s.WidthB },
        { b.YB, Channel::Y, "Y", s.WidthY } };
}

// The line's index of the reference and of the cursor.
int32_t refIndex(const GraphPrintJob& job) { return job.Column ? job.RefY : job.RefX; }
int32_t cursorIndex(const GraphPrintJob& job) { return job.Column ? job.CursorY : job.CursorX; }

// An index without a point, such as 0 on an empty line, yields a default point instead of reading
// past the vector.
GraphPoint pointAt(const GraphPrintJob& job, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= job.Points.size())
        return {};
    return job.Points[static_cast<size_t>(index)];
}

} // namespace

std::vector<QString> GraphPageTexts(const GraphPrintJob& job)
{
    std::vector<QString> texts;
    texts.push_back(QString::fromStdString(job.Settings.GraphComment) + QStringLiteral(" Print date time: ") + job.DateTime
        + QStringLiteral(" File name: ") + job.FileName);
    const int32_t ref = refIndex(job), cursor = cursorIndex(job);
    QString second = QStringLiteral("Image size: %1X%2").arg(job.Width).arg(job.Height);
    if (job.Column)
        second += QStringLiteral(" Column number: %1 Reper Y: %2 Cursor Y: %3").arg(job.CursorX).arg(ref).arg(cursor);
    else
        second += QStringLiteral(" Line number: %1 Reper X: %2 Cursor X: %3").arg(job.CursorY).arg(ref).arg(cursor);
    // Signed: a cursor at 10 with the reference at 30 prints -20.
    second += QStringLiteral(" Distance: %1").arg(int64_t { cursor } - ref);
    texts.push_back(second);

    const NormMax max = LineMaxima(job.Points, job.Buttons.NormB);
    const GraphPoint refPoint = pointAt(job, ref), cursorPoint = pointAt(job, cursor);
    for (const Legend& l : legendsInOrder(job)) {
        if (!l.shown)
            continue;
        // The printed values are the raw levels times the input scale, even when the curves are
        // normalised: level 200 at scale 0.5 is printed as 100 in exponent form.
        const QString name = QString::fromLatin1(l.name);
        QString line = name + QStringLiteral(" Reper: ") + expText(refPoint.Of(l.channel) * job.Scale) + QLatin1Char(' ') + name
            + QStringLiteral(" Cursor: ") + expText(cursorPoint.Of(l.channel) * job.Scale);
        if (l.channel == Channel::Y) {
            const YWeights& w = job.Weights;
            line += QStringLiteral(" Y=(%1R+%2G+%3B)/%4")
                        .arg(w.WeightR)
                        .arg(w.WeightG)
                        .arg(w.WeightB)
                        .arg(int64_t { w.WeightR } + w.WeightG + w.WeightB);
        }
        if (job.Buttons.NormB)
            line += QStringLiteral(" Normalized at: ") + expText(max.Of(l.channel) * job.Scale);
        texts.push_back(line);
    }
    return texts;
}

namespace {

void setPen(QPainter& canvas, int32_t width)
{
    // Round ends and joins, as the printer's geometric pens draw; width 0
    // is one device pixel.
    canvas.setPen(QPen(QColor(0, 0, 0), std::max(width, 0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void line(QPainter& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    canvas.drawLine(QPointF(double(x0), double(y0)), QPointF(double(x1), double(y1)));
}

// Qt places text by its baseline; adding the ascent lets callers give the top of the text instead.
void textAt(QPainter& canvas, int64_t x, int64_t y, const QString& text)
{
    const QFontMetrics metrics = canvas.fontMetrics();
    canvas.drawText(QPointF(double(x), double(y + metrics.ascent())), text);
}

} // namespace

void DrawGraphPage(QPainter& canvas, int64_t pw, int64_t ph, const GraphPrintJob& job)
{
    const GraphPage p = GraphPageLayout(pw, ph);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setBrush(Qt::NoBrush);
    canvas.fillRect(QRectF(0, 0, double(pw - 1), double(ph - 1)), QColor(255, 255, 255));
    setPen(canvas, 2);
    line(canvas, p.L, p.T, p.R, p.T);
    line(canvas, p.R, p.T, p.R, p.B);
    line(canvas, p.R, p.B, p.L, p.B);
    line(canvas, p.L, p.B, p.L, p.T);

    // The points are spread so that the first falls on L and the last on R. With L 685, R 4320 and
    // 5 points, point 2 lands at 685 + 3635 * 2 / 4 = 2502.
    const int64_t n = static_cast<int64_t>(job.Points.size());
    const int64_t count = job.Column ? job.Height : job.Width;
    // A line of one pixel has its only point at the frame's left.
    const auto xOf = [&](int64_t i) { return count > 1 ? p.L + (p.R - p.L) * i / (count - 1) : p.L; };
    const NormMax max = LineMaxima(job.Points, job.Buttons.NormB);
    // Device y grows downwards, so T - B is negative: level 0 lies on B and 255 on T.
    const auto lev = [&](int64_t s) { return p.B + (p.T - p.B) * s / 255; };

    const GraphButtons& b = job.Buttons;
    const GraphPrintSettings& s = job.Settings;
    const struct {
        bool shown;
        Channel channel;
        int32_t width;
    } curves[] = { { b.YB, Channel::Y, s.WidthY }, { b.BB, Channel::B, s.WidthB }, { b.GB, Channel::G, s.WidthG },
        { b.RB, Channel::R, s.WidthR } };
    for (const auto& c : curves) {
        if (!c.shown || n == 0)
            continue;
        setPen(canvas, c.width);
        // The divisor is kept at 1 or more. With a maximum of 200, level 50 becomes 50 * 255 / 200
        // = 63 on the 0 to 255 scale.
        const int64_t m = std::max(max.Of(c.channel), 1);
        const auto sOf = [&](int64_t i) { return int64_t { job.Points[static_cast<size_t>(i)].Of(c.channel) } * 255 / m; };
        QPainterPath path;
        path.moveTo(double(p.L), double(lev(sOf(0))));
        // Each step runs level to the next point's x, then vertically to its value, giving a
        // staircase rather than slanted lines.
        for (int64_t x = 1; x < n; ++x) {
            path.lineTo(double(xOf(x)), double(lev(sOf(x - 1))));
            path.lineTo(double(xOf(x)), double(lev(sOf(x))));
        }
        // A single point leaves the path with a start and no segment, so it is drawn as a dot.
        if (n == 1)
            canvas.drawPoint(QPointF(double(p.L), double(lev(sOf(0)))));
        else
            canvas.drawPath(path);
    }

    if (s.GridFlag) {
        setPen(canvas, 1);
        for (int64_t k = 1; k <= 9; ++k)
            line(canvas, p.L, p.B + (p.T - p.B) * k / 10, p.R, p.B + (p.T - p.B) * k / 10);
        for (int64_t k = 1; k <= 15; ++k)
            line(canvas, p.L + (p.R - p.L) * k / 16, p.B, p.L + (p.R - p.L) * k / 16, p.T);
        for (int64_t k = 0; k <= 10; ++k) {
            // Labels are fractions of the maximum when normalised, otherwise scaled levels: k = 5
            // gives 0.5, or 127.5 at scale 1.
            const long double value = b.NormB ? k / 10.0L : k * 255 * job.Scale / 10;
            textAt(canvas, p.L - 8 * p.u, p.B + (p.T - p.B) * k / 10 - p.v / 2, expText(value));
        }
        // Pixel positions truncate: a line of 768 is labelled in steps of 48, while a line of 100
        // has 6 at k = 1.
        for (int64_t k = 0; k <= 16; ++k)
            textAt(canvas, p.L + (p.R - p.L) * k / 16, p.B + p.v / 2, QString::number(count * k / 16));
    }

    if (s.MarkerFlag) {
        setPen(canvas, 2);
        for (const int64_t column : { int64_t { refIndex(job) }, int64_t { cursorIndex(job) } }) {
            const int64_t xm = xOf(column);
            QPainterPath marker;
            // The stroke starts just below the frame, climbs to its top edge and ends in a small
            // triangle standing on that edge.
            marker.moveTo(double(xm), double(p.B + p.v / 2));
            marker.lineTo(double(xm), double(p.T));
            marker.lineTo(double(xm - p.u / 4), double(p.T - p.v / 2));
            marker.lineTo(double(xm + p.u / 4), double(p.T - p.v / 2));
            marker.lineTo(double(xm), double(p.T));
            canvas.drawPath(marker);
        }
    }

    const std::vector<QString> texts = GraphPageTexts(job);
    int64_t y = p.B + 2 * p.v;
    for (size_t i = 0; i < 2 && i < texts.size(); ++i) {
        textAt(canvas, p.L, y, texts[i]);
        y += 3 * p.v / 2;
    }
    // The first two texts are already on the page; the rest are consumed one per shown curve.
    size_t next = 2;
    for (const Legend& l : legendsInOrder(job)) {
        if (!l.shown)
            continue;
        // All curves are black, so the sample is drawn in the curve's own pen width to tell them
        // apart.
        setPen(canvas, l.width);
        line(canvas, p.L, y + p.v / 2, p.L + 2 * p.u, y + p.v / 2);
        if (next < texts.size())
            textAt(canvas, p.L + 3 * p.u, y, texts[next++]);
        y += 3 * p.v / 2;
    }
    canvas.restore();
}

// If the document cannot be started, the canvas is never touched. Otherwise the result is that of
// EndDoc, so a failure on closing is reported too.
bool PrintGraphOn(print::Printer& printer, const GraphPrintJob& job, QString& error)
{
    if (!printer.BeginDoc(error))
        return false;
    DrawGraphPage(printer.Canvas(), printer.PageWidth(), printer.PageHeight(), job);
    return printer.EndDoc(error);
}

} // namespace zelcam::measure
