/*
 * Builds the windows that show signal curves along a picture row or column, the magnifier around
 * the cursor, and the dialog for printing a curve. The graph and magnifier windows share one
 * MeasureState by reference: cursor moves, button choices and zoom are written there, and drawing
 * reads them back. Curves are drawn into an image held by the graph panel, and painting only
 * copies that image to the screen. After a change, the windows ask for a redraw through the host's
 * GrShow callback, and only in WorkMode 1; in WorkMode 2 they just leave the new values in the
 * state. Sizes come from the frame header in WorkMode 2 and from the still picture otherwise.
 */
#include "measure/graphs/graphforms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "measure/bus/langtext.h"
#include "measure/graphs/graphdata.h"
#include "measure/graphs/graphprint.h"
#include "platform/print/printer.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/ontopbutton.h"

namespace zelcam::measure {

namespace {

// A language line, or the window's own text where the file has none.
QString langOr(const MeasureState& state, int line, const QString& fallback)
{
    const QString text = LangText(state, line);
    return text.isEmpty() ? fallback : text;
}

QToolButton* speedButton(QWidget* parent, const char* name, const QString& face, const QColor& colour)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // Checkable, so a click flips the button and it stays that way; buttons() later reads this as
    // the choice of curves.
    b->setCheckable(true);
    b->setText(face);
    b->setFixedSize(24, 24);
    QFont font = b->font();
    font.setBold(true);
    b->setFont(font);
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, colour);
    b->setPalette(palette);
    return b;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& face, int width = 24)
{
    auto* b = new QPushButton(face, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(width, 24);
    // Without focus a click leaves the keyboard where it was, so pressing an arrow in the
    // magnifier does not end the typing in a factor or offset field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* valuePanel(QWidget* parent, const char* name, const QColor& colour, const QString& hint, int width = 56)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // A label does not paint its own Window colour by default; without this the black set in the
    // palette would not show.
    l->setAutoFillBackground(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(width, 22);
    l->setToolTip(hint);
    return l;
}

QToolButton* onTopButton(QWidget* form, QWidget* parent)
{
    QToolButton* button = vcl::makeOnTopButton(form);
    // Reparenting hides a widget until its new parent is shown, so the move is done while the
    // window is being built.
    button->setParent(parent);
    button->setFixedSize(24, 24);
    return button;
}

QFrame* markerLine(QWidget* parent, const char* name, const QString& style)
{
    auto* s = new QFrame(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setStyleSheet(style);
    // Marker lines lie over a picture; a press on a line must reach the widget beneath it.
    s->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty rectangle keeps the line out of sight until it is given a geometry, as
    // TZoomForm::FormResize does for its two lines.
    s->setGeometry(0, 0, 0, 0);
    return s;
}

} // namespace

// ---------------------------------------------------------------- panel

TGraphPanel::TGraphPanel(QWidget* parent) : QFrame(parent), image_(1, 1, QImage::Format_RGB32)
{
    image_.fill(Qt::black);
    // Qt no longer erases the background before painting, so paintEvent has to cover the whole
    // widget itself. That is what its black fill is for, where the image is smaller than the
    // panel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGraphPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, image_);
}

void TGraphPanel::resizeEvent(QResizeEvent* event)
{
    // The old curve is dropped and the image starts black at the new size, so it has to be drawn
    // again after every resize. At least one pixel each way is kept because a QImage with a zero
    // side is null and cannot be painted on.
    image_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    image_.fill(Qt::black);
    QFrame::resizeEvent(event);
}

void TGraphPanel::mousePressEvent(QMouseEvent* event)
{
    // The first argument tells the events apart: 0 is a press, 1 a move, 2 a release. The position
    // is in panel pixels, which placeCursor needs to compare with the panel's width or height.
    if (OnMouse)
        OnMouse(0, event->button(), event->position().toPoint());
}
void TGraphPanel::mouseMoveEvent(QMouseEvent* event)
{
    // Qt reports no button for a move, so the listener has to remember by itself that a press came
    // before. Mouse tracking is not switched on here, so moves arrive only while a button is held.
    if (OnMouse)
        OnMouse(1, event->button(), event->position().toPoint());
}
void TGraphPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouse)
        OnMouse(2, event->button(), event->position().toPoint());
}

// ---------------------------------------------------------------- the shared window

TGraphWindow::TGraphWindow(MeasureState& state, GraphWindowHost host, GraphKind kind, int stripHeight)
    : QWidget(nullptr, Qt::Window), state_(state), host_(std::move(host)), kind_(kind), stripHeight_(stripHeight)
{
    Panel3 = new TGraphPanel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    YB = speedButton(Panel1, "YB", QStringLiteral("Y"), Qt::black);
    RB = speedButton(Panel1, "RB", QStringLiteral("R"), QColor(255, 0, 0));
    GB = speedButton(Panel1, "GB", QStringLiteral("G"), QColor(0, 160, 0));
    BB = speedButton(Panel1, "BB", QStringLiteral("B"), QColor(0, 0, 255));
    NormB = speedButton(Panel1, "NormB", QStringLiteral("N"), QColor(160, 160, 0));
    LiteCB = new QCheckBox(QStringLiteral("Подсвет шкалы"), Panel1);
    LiteCB->setObjectName(QStringLiteral("LiteCB"));
    OnTopBtn = onTopButton(this, Panel1);
    // Loads the set kept for this kind of window; kind_ must already be set, as storedButtons()
    // chooses by it.
    setButtons(storedButtons());
    // The state follows the buttons however they change; a click redraws.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*> { YB, RB, GB, BB, NormB, LiteCB })
        connect(b, &QAbstractButton::toggled, this, [this] { storedButtons() = buttons(); });
    // toggled comes before clicked, so the state already holds the new choice when YBClick asks
    // for a redraw. A change made by code raises no clicked and thus no redraw.
    for (QToolButton* b : { YB, RB, GB, BB, NormB })
        connect(b, &QToolButton::clicked, this, &TGraphWindow::YBClick);
    connect(LiteCB, &QCheckBox::clicked, this, &TGraphWindow::LiteCBClick);
}

GraphButtons TGraphWindow::buttons() const
{
    GraphButtons b;
    b.LiteCB = LiteCB->isChecked();
    b.YB = YB->isChecked();
    b.RB = RB->isChecked();
    b.GB = GB->isChecked();
    b.BB = BB->isChecked();
    b.NormB = NormB->isChecked();
    return b;
}

void TGraphWindow::setButtons(const GraphButtons& given)
{
    // Callers pass storedButtons() itself, so the values are copied before anything can write to
    // the set they come from.
    const GraphButtons b = given;
    // Without the blockers the first setChecked would run the toggled handler, which stores all
    // six buttons while the others still show their old values. As the handler stays silent, the
    // set is stored by hand at the end.
    const QSignalBlocker blockers[] = { QSignalBlocker(LiteCB), QSignalBlocker(YB), QSignalBlocker(RB), QSignalBlocker(GB),
        QSignalBlocker(BB), QSignalBlocker(NormB) };
    LiteCB->setChecked(b.LiteCB);
    YB->setChecked(b.YB);
    RB->setChecked(b.RB);
    GB->setChecked(b.GB);
    BB->setChecked(b.BB);
    NormB->setChecked(b.NormB);
    storedButtons() = b;
}

GraphButtons& TGraphWindow::storedButtons()
{
    // Each of the four kinds of graph window has its own set of buttons in the state, so a choice
    // made in one does not change another. The reference returned points into the state and is
    // used for both reading and writing.
    WindowStates& w = state_.Windows;
    switch (kind_) {
    case GraphKind::Row:
        return w.GrButtons;
    case GraphKind::Column:
        return w.GrYButtons;
    case GraphKind::ZoomRow:
        return w.ZGrButtons;
    // The last kind leaves the switch and takes the return below it, so every path returns a value
    // without a default case, and a compiler can still warn when a new kind is not handled.
    case GraphKind::ZoomColumn:
        break;
    }
    return w.ZGrYButtons;
}

QString TGraphWindow::text(int line, const QString& fallback) const { return langOr(state_, line, fallback); }

void TGraphWindow::grShowInProcessing()
{
    // Only WorkMode 1 asks for a redraw; in the other modes the caller's change stays in the state
    // and nothing is called. The callback may be empty.
    if (state_.Frame.WorkMode == 1 && host_.GrShow)
        host_.GrShow();
}

int32_t TGraphWindow::lineCount() const
{
    // The number of points along the graph's axis: the picture's height for a column, its width
    // for a row. In WorkMode 2 with no frame yet it is 0, which keeps RightBClick from moving the
    // cursor.
    const FrameState& f = state_.Frame;
    const bool column = IsColumnGraph(kind_);
    if (f.WorkMode == 2)
        return f.FrameAvailable ? (column ? f.Header.biHeight : f.Header.biWidth) : 0;
    return column ? f.StillBitmap.Height : f.StillBitmap.Width;
}

bool TGraphWindow::DrawGraph(const GraphSource& source, const MeasureState& state, const GraphPens& pens)
{
    QImage& image = Panel3->image();
    // While the program is closing, the source is not touched and the panel goes black. False
    // tells the caller that drawing was refused; an empty source also gives a black panel but
    // returns true.
    if (state.Frame.Closing) {
        ClearGraph(image, pens);
        Panel3->update();
        return false;
    }
    if (source.Empty()) {
        ClearGraph(image, pens);
    } else {
        // The span is odd, so there is a middle point with the same number on both sides: a zoom
        // of 5 gives 2 * 5 + 1 = 11, the cursor's point and five each way. TZoomForm::ZoomSpan
        // uses the same formula, which keeps the graphs and the magnifier in step.
        const int32_t span = 2 * Range::KZoom.clamp(state.Windows.KZoom) + 1;
        // The namespace is spelled out because the member of the same name hides the free
        // function. The cursor and weights come from the state passed in, while the choice of
        // curves comes from this window's own buttons.
        measure::DrawGraph(image, kind_, GraphLine(source, kind_, state.Cursor.CursorX, state.Cursor.CursorY, span, state.Weights),
            buttons(), pens);
    }
    Panel3->update();
    return true;
}

void TGraphWindow::FormShow()
{
    // The stored set may have changed since the window was built, so the buttons are brought in
    // line each time it is shown.
    setButtons(storedButtons());
    LiteCB->setText(text(66, QStringLiteral("Подсвет шкалы")));
    YB->setToolTip(text(67, QStringLiteral("Y сигнал")));
    RB->setToolTip(text(68, QStringLiteral("R сигнал")));
    GB->setToolTip(text(69, QStringLiteral("G сигнал")));
    BB->setToolTip(text(70, QStringLiteral("B сигнал")));
    NormB->setToolTip(text(71, QStringLiteral("Нормирование на максимум")));
    OnTopBtn->setToolTip(text(36, QStringLiteral("Всегда наверху")));
}

void TGraphWindow::showEvent(QShowEvent* event)
{
    // Texts are set on every show and not just once, so a language changed in between appears the
    // next time. Restoring a minimised window also raises this event, so FormShow must stand being
    // run repeatedly.
    FormShow();
    QWidget::showEvent(event);
}

void TGraphWindow::FormResize()
{
    const int cw = width(), ch = height();
    // The strip keeps its height at the bottom and the graph takes the rest: at a height of 300
    // and a strip of 42 the graph gets 258. In a window lower than the strip the graph shrinks to
    // 0 and the strip starts at the top, so no size goes negative.
    Panel1->setGeometry(0, std::max(ch - stripHeight_, 0), cw, stripHeight_);
    Panel3->setGeometry(0, 0, cw, std::max(ch - stripHeight_, 0));
    // Must follow the new geometry: the panel's resize has just blanked its image, and a curve
    // drawn earlier would be lost.
    grShowInProcessing();
}

void TGraphWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TGraphWindow::YBClick() { grShowInProcessing(); }

void TGraphWindow::LiteCBClick() { YBClick(); }

// ---------------------------------------------------------------- row and column graphs

TGrForm::TGrForm(MeasureState& state, GraphWindowHost host, bool column)
    : TGraphWindow(state, std::move(host), column ? GraphKind::Column : GraphKind::Row, column ? 63 : 42), column_(column)
{
    setObjectName(column ? QStringLiteral("GrYForm") : QStringLiteral("GrForm"));
    setWindowTitle(column ? QStringLiteral("График по Y") : QStringLiteral("График по X"));
    const QString cursorStyle = QStringLiteral("background: rgb(0, 255, 255);");
    const QString refStyle = QStringLiteral("border: 1px solid rgb(255, 255, 0); background: transparent;");
    S1 = markerLine(Panel3, "S1", cursorStyle);
    S2 = markerLine(Panel3, "S2", refStyle);
    RepB = pushButton(Panel1, "RepB", QStringLiteral("Р"));
    // The numbers in the hints run on from window to window: 3 to 7 for the row graph, 8 to 12 for
    // the column graph, then 13 and 14 in the magnifier.
    const int first = column ? 8 : 3;
    XRPanel = valuePanel(Panel1, "XRPanel", QColor(255, 255, 0), QStringLiteral("[%1] Положение опорной точки").arg(first));
    XPanel = valuePanel(Panel1, "XPanel", QColor(0, 255, 255), QStringLiteral("[%1] Положение курсора").arg(first + 1));
    DXPanel = valuePanel(Panel1, "DXPanel", QColor(255, 0, 255),
        QStringLiteral("[%1] Расстояние между опорной точкой и курсором").arg(first + 2));
    YRPanel = valuePanel(Panel1, "YRPanel", Qt::white, QStringLiteral("[%1] Y сигнал в опорной точке").arg(first + 3));
    YPanel = valuePanel(Panel1, "YPanel", Qt::white,
        QStringLiteral("[%1] Y сигнал в точке положения курсора").arg(first + 4));
    PrintBut = pushButton(Panel1, "PrintBut", QStringLiteral("П"));
    WrBtn = pushButton(Panel1, "WrBtn", QStringLiteral("W"));
    // The column window uses the same two fields and handlers under other names and faces: LeftB
    // always lowers the cursor coordinate and RightB raises it, be it X or Y.
    LeftB = pushButton(Panel1, column ? "UpB" : "LeftB", column ? QStringLiteral("▲") : QStringLiteral("◄"));
    RightB = pushButton(Panel1, column ? "DownB" : "RightB", column ? QStringLiteral("▼") : QStringLiteral("►"));

    auto* rows = new QVBoxLayout(Panel1);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* first_row = new QHBoxLayout;
    first_row->setSpacing(3);
    // In the row window both names mean one layout, so the two loops fill a single line with the
    // stretch between the groups. Only the column window gets a real second line, which its taller
    // strip of 63 makes room for.
    auto* second_row = column ? new QHBoxLayout : first_row;
    second_row->setSpacing(3);
    for (QWidget* w : std::initializer_list<QWidget*> { YB, RB, GB, BB, NormB, RepB, XRPanel, XPanel, DXPanel, YRPanel, YPanel })
        first_row->addWidget(w);
    first_row->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*> { PrintBut, WrBtn, LeftB, RightB, OnTopBtn, LiteCB })
        second_row->addWidget(w);
    rows->addLayout(first_row);
    // In the row window the second name is the layout already added above, so it must not be added
    // again.
    if (column) {
        second_row->addStretch();
        rows->addLayout(second_row);
    }

    connect(RepB, &QPushButton::clicked, this, &TGrForm::RepBClick);
    connect(LeftB, &QPushButton::clicked, this, &TGrForm::LeftBClick);
    connect(RightB, &QPushButton::clicked, this, &TGrForm::RightBClick);
    connect(PrintBut, &QPushButton::clicked, this, &TGrForm::PrintButClick);
    connect(WrBtn, &QPushButton::clicked, this, &TGrForm::WrBtnClick);
    // The panel is a child of this window and goes with it, so the captured pointer stays valid
    // for as long as the panel can call.
    Panel3->OnMouse = [this](int kind, Qt::MouseButton button, QPoint position) { Panel3Mouse(kind, button, position); };
    resize(640, 300);
}

void TGrForm::FormShow()
{
    TGraphWindow::FormShow();
    setWindowTitle(text(column_ ? 16 : 15, column_ ? QStringLiteral("График по Y") : QStringLiteral("График по X")));
    RepB->setToolTip(text(72, QStringLiteral("Установка опорной точки")));
    // The five hints stand on consecutive language lines, 73 to 77 for the row and 87 to 91 for
    // the column; the hint of the file button follows on 78 or 92. The second number is the one
    // put in brackets when the language line is empty.
    const int first = column_ ? 87 : 73, kind = column_ ? 8 : 3;
    XRPanel->setToolTip(text(first, QStringLiteral("[%1] Положение опорной точки").arg(kind)));
    XPanel->setToolTip(text(first + 1, QStringLiteral("[%1] Положение курсора").arg(kind + 1)));
    DXPanel->setToolTip(text(first + 2, QStringLiteral("[%1] Расстояние между опорной точкой и курсором").arg(kind + 2)));
    YRPanel->setToolTip(text(first + 3, QStringLiteral("[%1] Y сигнал в опорной точке").arg(kind + 3)));
    YPanel->setToolTip(text(first + 4, QStringLiteral("[%1] Y сигнал в точке положения курсора").arg(kind + 4)));
    WrBtn->setToolTip(
        text(column_ ? 92 : 78, column_ ? QStringLiteral("Запись столбца в файл") : QStringLiteral("Запись строки в файл")));
    PrintBut->setToolTip(text(32, QStringLiteral("Печать")));
}

void TGrForm::RepBClick()
{
    // Only the coordinate along this window's axis is taken, so the reference points for X and Y
    // are set independently.
    if (column_)
        state_.Cursor.RefY = state_.Cursor.CursorY;
    else
        state_.Cursor.RefX = state_.Cursor.CursorX;
    grShowInProcessing();
}

void TGrForm::LeftBClick()
{
    // The host's time statistics are reset before the cursor moves, here as in the other cursor
    // handlers. This happens even when the cursor is already at the edge and stays there.
    if (host_.ResetTimeStats)
        host_.ResetTimeStats();
    // A reference into the shared state, so the step below moves the cursor for every window that
    // reads it.
    int32_t& c = column_ ? state_.Cursor.CursorY : state_.Cursor.CursorX;
    c = std::max(c - 1, 0);
    grShowInProcessing();
}

void TGrForm::RightBClick()
{
    if (host_.ResetTimeStats)
        host_.ResetTimeStats();
    int32_t& c = column_ ? state_.Cursor.CursorY : state_.Cursor.CursorX;
    const int32_t count = lineCount();
    // The last valid index is count - 1. With a count of 0 the test is against -1, so a cursor at
    // 0 does not move.
    if (c < count - 1)
        c = c + 1;
    grShowInProcessing();
}

void TGrForm::Panel3Mouse(int kind, Qt::MouseButton button, QPoint position)
{
    // The flag lives in the shared state, one for each direction, and ties the three mouse events
    // together: only a left press inside the panel raises it, and moves without it are ignored.
    bool& drag = column_ ? state_.Cursor.ColumnGraphDrag : state_.Cursor.RowGraphDrag;
    if (kind == 0) {
        if (button != Qt::LeftButton)
            return;
        if (host_.ResetTimeStats)
            host_.ResetTimeStats();
        drag = true;
        placeCursor(position);
        return;
    }
    // Runs for the release as well, so the cursor ends exactly where the button was let go. The
    // flag falls only after that, and a redraw started from placeCursor still sees the drag in
    // progress.
    if (drag) {
        if (host_.ResetTimeStats)
            host_.ResetTimeStats();
        placeCursor(position);
    }
    if (kind == 2)
        drag = false;
}

void TGrForm::placeCursor(QPoint position)
{
    const int32_t mode = state_.Frame.WorkMode;
    // Other modes have no picture to place a cursor in, so a click leaves it alone.
    if (mode != 1 && mode != 2)
        return;
    const int32_t count = lineCount();
    // A column graph runs down the panel, so the height of the click counts; for a row graph it is
    // the distance from the left. A negative result means the click gives no position, and the
    // cursor keeps its old value.
    const int32_t c = column_ ? ColumnGraphCursor(count, position.y(), Panel3->height())
                              : RowGraphCursor(count, position.x(), Panel3->width());
    if (c < 0)
        return;
    (column_ ? state_.Cursor.CursorY : state_.Cursor.CursorX) = c;
    if (mode == 1 && host_.GrShow)
        host_.GrShow();
}

// The curves printed are those switched on at this moment. An empty RunPrintDialog makes
// PrintGraph run the dialog itself.
void TGrForm::PrintButClick() { PrintGraph(this, state_, column_, buttons(), RunPrintDialog); }

void TGrForm::WrBtnClick()
{
    // The files hold the still picture's line, whatever is shown live; the
    // cursor is kept inside the still picture for them.
    const Picture& still = state_.Frame.StillBitmap;
    const GraphSource source = GraphSource::Still(still);
    if (source.Empty())
        return;
    // The empty check has to come first: a width of 0 would give an upper bound of -1, and
    // std::clamp is undefined when the bounds are reversed. The results are local, so the shared
    // cursor does not move.
    const int32_t x = std::clamp(state_.Cursor.CursorX, 0, source.Width() - 1);
    const int32_t y = std::clamp(state_.Cursor.CursorY, 0, source.Height() - 1);
    const GraphButtons b = buttons();
    const std::vector<GraphPoint> points = GraphLine(source, kind_, x, y, 0, state_.Weights);
    // Points and maxima are worked out once before the loop, so all files of one save come from
    // the same line and the same scaling.
    const NormMax max = LineMaxima(points, b.NormB);
    // One entry for each curve a button can show; a curve that is switched off gets no file. The
    // number is the language line with its name for the dialog title.
    const struct {
        bool shown;
        Channel channel;
        int line;
        const char* fallback;
    } curves[] = {
        { b.YB, Channel::Y, 207, "Y сигнал" },
        { b.RB, Channel::R, 208, "R сигнал" },
        { b.GB, Channel::G, 209, "G сигнал" },
        { b.BB, Channel::B, 210, "B сигнал" },
    };
    // One dialog description serves all the curves; only the title changes from one to the next.
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Save;
    dialog.filter = QStringLiteral("DAT files (*.dat)|*.dat");
    dialog.defaultSuffix = QStringLiteral("dat");
    dialog.folder = QString::fromStdString(state_.App.ProgramDir);
    dialog.overwritePrompt = true;
    for (const auto& c : curves) {
        if (!c.shown)
            continue;
        // The title names the line by its other coordinate. With the cursor at X 12, Y 34 the row
        // window writes row 34, giving for example "Y сигнал 34", and the column window writes
        // column 12.
        QStringList title { text(c.line, QString::fromUtf8(c.fallback)), QString::number(column_ ? x : y) };
        // This text has no fallback: where the language file lacks it, the title simply ends with
        // the number.
        if (const QString tail = LangText(state_, column_ ? 212 : 211); !tail.isEmpty())
            title << tail;
        dialog.title = title.join(QLatin1Char(' '));
        const auto file = vcl::runFileDialog(this, dialog);
        // Cancelling skips this curve only; the dialog for the next one still opens.
        if (!file)
            continue;
        std::string error;
        if (!WriteGraphDataFile(file->toStdString(), GraphDataLines(points, c.channel, max), error)) {
            vcl::showMessage(this, { windowTitle(), QString::fromStdString(error), vcl::MessageIcon::Error });
            // A failed write ends the whole save, while files written for earlier curves stay on
            // disk.
            return;
        }
    }
}

// ---------------------------------------------------------------- magnifier graphs

TZGrForm::TZGrForm(MeasureState& state, GraphWindowHost host, bool column)
    : TGraphWindow(state, std::move(host), column ? GraphKind::ZoomColumn : GraphKind::ZoomRow, 36)
{
    // This window follows the cursor but does not set it: its panel gets no OnMouse handler here,
    // so clicks on the graph have no effect.
    setObjectName(column ? QStringLiteral("ZGrYForm") : QStringLiteral("ZGrForm"));
    setWindowTitle(column ? QStringLiteral("График по Y в лупе") : QStringLiteral("График по X в лупе"));
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(3);
    for (QWidget* w : std::initializer_list<QWidget*> { YB, RB, GB, BB, NormB, OnTopBtn, LiteCB, Label1 })
        row->addWidget(w);
    row->addStretch();
    resize(378, 322);
}

void TZGrForm::FormShow()
{
    // The shared part runs first and sets the button states and hints; only the title differs
    // between the two directions.
    TGraphWindow::FormShow();
    const bool column = kind_ == GraphKind::ZoomColumn;
    setWindowTitle(text(column ? 20 : 19, column ? QStringLiteral("График по Y в лупе") : QStringLiteral("График по X в лупе")));
}

// ---------------------------------------------------------------- magnifier

void TZoomImage::setPicture(QImage picture)
{
    picture_ = std::move(picture);
    update();
}

void TZoomImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Each picture pixel a block: no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The picture is stretched over the whole widget without keeping its proportions: 11 x 11
    // pixels in an area of 330 x 220 become blocks of 30 x 20.
    painter.drawImage(rect(), picture_);
}

TZoomForm::TZoomForm(MeasureState& state, GraphWindowHost host)
    : QWidget(nullptr, Qt::Window), state_(state), host_(std::move(host))
{
    setObjectName(QStringLiteral("ZoomForm"));
    setWindowTitle(QStringLiteral("Лупа"));
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Image1 = new TZoomImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Hidden until ShowZoom first has a picture for it; up to then only the empty frame is seen.
    Image1->hide();
    const QString aqua = QStringLiteral("background: rgb(0, 255, 255);");
    S1 = markerLine(this, "S1", aqua);
    S2 = markerLine(this, "S2", aqua);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    KZoom = new QScrollBar(Qt::Horizontal, Panel1);
    KZoom->setObjectName(QStringLiteral("KZoom"));
    KZoom->setRange(Range::KZoom.Min, Range::KZoom.Max);
    // Set before valueChanged is connected, so building the window neither writes to the state nor
    // calls the host. The clamp covers a stored value outside the bar's range.
    KZoom->setValue(Range::KZoom.clamp(state_.Windows.KZoom));
    Label3 = new QLabel(QStringLiteral("--"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setMinimumWidth(30);
    LeftB = pushButton(Panel1, "LeftB", QStringLiteral("◄"));
    UpB = pushButton(Panel1, "UpB", QStringLiteral("▲"));
    DownB = pushButton(Panel1, "DownB", QStringLiteral("▼"));
    RightB = pushButton(Panel1, "RightB", QStringLiteral("►"));
    OnTopBtn = onTopButton(this, Panel1);
    OnTopBtn->setToolTip(QStringLiteral("Всегда наверху"));

    CoordGB = new QGroupBox(QStringLiteral("Координаты"), Panel1);
    CoordGB->setObjectName(QStringLiteral("CoordGB"));
    CXPanel = valuePanel(CoordGB, "CXPanel", QColor(0, 255, 255), QStringLiteral("[13] Координата X курсора"), 50);
    CYPanel = valuePanel(CoordGB, "CYPanel", QColor(0, 255, 255), QStringLiteral("[14] Координата Y курсора"), 50);
    XCorrPanel = valuePanel(CoordGB, "XCorrPanel", QColor(0, 255, 255),
        QStringLiteral("Откорректированная координата X курсора"), 50);
    YCorrPanel = valuePanel(CoordGB, "YCorrPanel", QColor(0, 255, 255),
        QStringLiteral("Откорректированная координата Y курсора"), 50);
    auto factorEdit = [this](const char* name) {
        auto* e = new vcl::NumberEdit(CoordGB);
        e->setObjectName(QString::fromLatin1(name));
        e->setKind(vcl::NumberEdit::Kind::Real);
        e->setExtraKeys(QStringLiteral("."));
        e->setDefaultText(QStringLiteral("1"));
        e->setFixedWidth(56);
        return e;
    };
    auto offsetEdit = [this](const char* name) {
        auto* e = new vcl::NumberEdit(CoordGB);
        e->setObjectName(QString::fromLatin1(name));
        e->setKind(vcl::NumberEdit::Kind::Integer);
        e->setExtraKeys(QStringLiteral("-"));
        e->setMaximum(100);
        e->setMinimum(-100);
        // A negative offset starts with a lone minus, which is not yet a number; it is let through
        // so that "-5" can be typed at all. The editingFinished handler below deals with a minus
        // left on its own.
        e->setIntermediateTexts({ QStringLiteral("-") });
        // An offset of 0 and a factor of 1 together leave the coordinate unchanged.
        e->setDefaultText(QStringLiteral("0"));
        e->setFixedWidth(44);
        return e;
    };
    XKoefEdit = factorEdit("XKoefEdit");
    YKoefEdit = factorEdit("YKoefEdit");
    XAddEdit = offsetEdit("XAddEdit");
    YAddEdit = offsetEdit("YAddEdit");
    auto* grid = new QGridLayout(CoordGB);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    const auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, CoordGB);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // X * factor + offset = corrected X, and the same for Y.
    const struct {
        const char* names[4];
        const char* axis;
        QWidget* fields[4];
    } rowsOfFormula[] = {
        { { "Label1", "Label4", "Label5", "Label6" }, "X", { CXPanel, XKoefEdit, XAddEdit, XCorrPanel } },
        { { "Label2", "Label7", "Label8", "Label9" }, "Y", { CYPanel, YKoefEdit, YAddEdit, YCorrPanel } },
    };
    for (int row = 0; row < 2; ++row) {
        const auto& r = rowsOfFormula[row];
        const QString signs[] = { QString::fromLatin1(r.axis), QStringLiteral("*"), QStringLiteral("+"), QStringLiteral("=") };
        for (int i = 0; i < 4; ++i) {
            // Signs take the even grid columns and fields the odd ones, so each row reads as a
            // formula across eight columns. With X 100, factor 1.5 and offset -20 the corrected
            // value is 130.
            grid->addWidget(label(r.names[i], signs[i]), row, 2 * i);
            grid->addWidget(r.fields[i], row, 2 * i + 1);
        }
    }

    auto* rows = new QVBoxLayout(Panel1);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(KZoom, 1);
    top->addWidget(Label3);
    for (QWidget* w : std::initializer_list<QWidget*> { LeftB, UpB, DownB, RightB, OnTopBtn })
        top->addWidget(w);
    rows->addLayout(top);
    rows->addWidget(CoordGB);
    // The height can be fixed only once the layout is filled, as the size hint comes from its
    // contents. FormResize then relies on it to place the strip.
    Panel1->setFixedHeight(Panel1->sizeHint().height());

    connect(KZoom, &QScrollBar::valueChanged, this, &TZoomForm::KZoomChange);
    connect(LeftB, &QPushButton::clicked, this, &TZoomForm::LeftBClick);
    connect(RightB, &QPushButton::clicked, this, &TZoomForm::RightBClick);
    connect(UpB, &QPushButton::clicked, this, &TZoomForm::UpBClick);
    connect(DownB, &QPushButton::clicked, this, &TZoomForm::DownBClick);
    connect(XKoefEdit, &vcl::NumberEdit::changed, this, &TZoomForm::XKoefEditChange);
    connect(YKoefEdit, &vcl::NumberEdit::changed, this, &TZoomForm::YKoefEditChange);
    connect(XAddEdit, &vcl::NumberEdit::changed, this, &TZoomForm::XAddEditChange);
    connect(YAddEdit, &vcl::NumberEdit::changed, this, &TZoomForm::YAddEditChange);
    // A factor of 0 becomes 1 once the typing is done, so that factors
    // below 1 ("0.5") can be typed.
    for (vcl::NumberEdit* e : { XKoefEdit, YKoefEdit }) {
        connect(e, &QLineEdit::editingFinished, this, [e] {
            if (e->value() == 0)
                e->setText(QStringLiteral("1"));
        });
    }
    for (vcl::NumberEdit* e : { XAddEdit, YAddEdit }) {
        connect(e, &QLineEdit::editingFinished, this, [e] {
            // Turns a minus left without digits into a plain 0, so that the field does not keep
            // showing something that is not a number.
            if (e->text() == QStringLiteral("-"))
                e->setText(QStringLiteral("0"));
        });
    }
    resize(377, 326);
}

int32_t TZoomForm::ZoomSpan() const { return 2 * KZoom->value() + 1; }

void TZoomForm::ShowZoom()
{
    const int32_t mode = state_.Frame.WorkMode;
    const int32_t span = ZoomSpan();
    if (mode == 1 || mode == 2) {
        // Stays visible from here on; in the other modes it is not hidden again but given a black
        // picture of the same span.
        Image1->show();
        // Taken around the shared cursor, from whichever picture GraphSource::Of picks for the
        // frame state.
        Image1->setPicture(ZoomImage(GraphSource::Of(state_.Frame), state_.Cursor.CursorX, state_.Cursor.CursorY, span));
    } else {
        QImage black(span, span, QImage::Format_RGB32);
        black.fill(Qt::black);
        Image1->setPicture(black);
    }
}

void TZoomForm::FormShow()
{
    // If the stored zoom differs from the bar, this raises KZoomChange, which writes the clamped
    // value back and redraws. If it is the same, no signal comes, which is why the span label is
    // also set at the end.
    KZoom->setValue(Range::KZoom.clamp(state_.Windows.KZoom));
    setWindowTitle(langOr(state_, 17, QStringLiteral("Лупа")));
    CoordGB->setTitle(langOr(state_, 195, QStringLiteral("Координаты")));
    CXPanel->setToolTip(langOr(state_, 196, QStringLiteral("[13] Координата X курсора")));
    CYPanel->setToolTip(langOr(state_, 197, QStringLiteral("[14] Координата Y курсора")));
    OnTopBtn->setToolTip(langOr(state_, 36, QStringLiteral("Всегда наверху")));
    // A reference into the state that the edit handlers write to. Each handler touches just its
    // own member, so filling one field cannot change the value the next is filled from.
    const ZoomCorrection& z = state_.Measurement.Zoom;
    XKoefEdit->setText(QString::fromStdString(text::formatGeneral(z.XKoef)));
    YKoefEdit->setText(QString::fromStdString(text::formatGeneral(z.YKoef)));
    XAddEdit->setText(QString::number(z.XAdd));
    YAddEdit->setText(QString::number(z.YAdd));
    Label3->setText(QString::number(ZoomSpan()));
}

void TZoomForm::showEvent(QShowEvent* event)
{
    FormShow();
    QWidget::showEvent(event);
}

void TZoomForm::FormResize()
{
    const int cw = width(), ch = height();
    const int ph = Panel1->height();
    Panel1->setGeometry(0, ch - ph, cw, ph);
    // The frame takes what the strip leaves, less one pixel, and the picture sits one pixel inside
    // it. Sizes stop at 0 in a very low window.
    Bevel1->setGeometry(0, 0, cw, std::max(ch - ph - 1, 0));
    Image1->setGeometry(Bevel1->x() + 1, Bevel1->y() + 1, std::max(Bevel1->width() - 2, 0), std::max(Bevel1->height() - 2, 0));
    // The two lines cross in the middle of the picture and stop short of its edges. In a window
    // 377 wide the picture starts at 1 and is 375 wide, so the upright line stands at 1 + 187 =
    // 188. As the span is odd, the middle falls inside the block of the cursor's pixel.
    S1->setGeometry(Image1->x() + Image1->width() / 2, 10, 1, std::max(Image1->height() - 21, 0));
    S2->setGeometry(10, Image1->y() + Image1->height() / 2, std::max(Image1->width() - 21, 0), 1);
    // Both lines are siblings of the picture, so they are lifted above it or it could cover them.
    S1->raise();
    S2->raise();
}

void TZoomForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TZoomForm::KZoomChange()
{
    // Stored before any drawing, because the graph windows take their span from the state and not
    // from this bar.
    state_.Windows.KZoom = KZoom->value();
    // The magnifier redraws itself directly in any mode; the host is asked for the rest in
    // WorkMode 1 only.
    ShowZoom();
    if (state_.Frame.WorkMode == 1 && host_.GrShow)
        host_.GrShow();
    Label3->setText(QString::number(ZoomSpan()));
}

void TZoomForm::step(int dx, int dy)
{
    if (host_.ResetTimeStats)
        host_.ResetTimeStats();
    const FrameState& f = state_.Frame;
    const bool live = f.WorkMode == 2;
    // With no frame in WorkMode 2 both sizes are 0, so steps right and down do nothing, while left
    // and up still stop at 0.
    const int32_t w = live ? (f.FrameAvailable ? f.Header.biWidth : 0) : f.StillBitmap.Width;
    const int32_t h = live ? (f.FrameAvailable ? f.Header.biHeight : 0) : f.StillBitmap.Height;
    int32_t& x = state_.Cursor.CursorX;
    int32_t& y = state_.Cursor.CursorY;
    // Only the sign of the arguments counts: a call moves the cursor by one pixel on each axis and
    // keeps it between 0 and the last index of that axis.
    if (dx < 0)
        x = std::max(x - 1, 0);
    if (dx > 0 && x < w - 1)
        x = x + 1;
    if (dy < 0)
        y = std::max(y - 1, 0);
    if (dy > 0 && y < h - 1)
        y = y + 1;
    if (f.WorkMode == 1 && host_.GrShow)
        host_.GrShow();
}

void TZoomForm::LeftBClick() { step(-1, 0); }
void TZoomForm::RightBClick() { step(1, 0); }
void TZoomForm::UpBClick() { step(0, -1); }
void TZoomForm::DownBClick() { step(0, 1); }

void TZoomForm::factorChange(vcl::NumberEdit* edit, Extended& factor)
{
    // While the typed factor is 0 the old one stays in force.
    const long double value = edit->value();
    // Typing "0.5" over a factor of 2 passes through 0 first: 2 stays stored until the digit 5
    // makes the value 0.5.
    if (value != 0)
        factor = value;
}

void TZoomForm::XKoefEditChange() { factorChange(XKoefEdit, state_.Measurement.Zoom.XKoef); }
void TZoomForm::YKoefEditChange() { factorChange(YKoefEdit, state_.Measurement.Zoom.YKoef); }
void TZoomForm::XAddEditChange() { state_.Measurement.Zoom.XAdd = static_cast<int32_t>(XAddEdit->value()); }
void TZoomForm::YAddEditChange() { state_.Measurement.Zoom.YAdd = static_cast<int32_t>(YAddEdit->value()); }

// ---------------------------------------------------------------- print settings and printing

TGrPrForm::TGrPrForm(const MeasureState& state, QWidget* parent) : CentredWindow(parent)
{
    setObjectName(QStringLiteral("GrPrForm"));
    // This call replaces all the window flags, so the dialog type has to be named again beside the
    // fixed size and stay-on-top hints.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(langOr(state, 79, QStringLiteral("Печать графика")));
    setFixedSize(312, 200);
    const auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Label1 = label("Label1", langOr(state, 80, QStringLiteral("Комментарий:")));
    Label2 = label("Label2", langOr(state, 81, QStringLiteral("Толщина линии графика R")));
    Label3 = label("Label3", langOr(state, 82, QStringLiteral("Толщина линии графика G")));
    Label4 = label("Label4", langOr(state, 83, QStringLiteral("Толщина линии графика B")));
    Label5 = label("Label5", langOr(state, 84, QStringLiteral("Толщина линии графика Y")));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    const auto width = [this](const char* name) {
        auto* e = new vcl::NumberEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setKind(vcl::NumberEdit::Kind::Integer);
        // No minus is allowed, and only an upper limit is set here; settings() brings the number
        // into the pen width range when it is read.
        e->setExtraKeys({});
        e->setMaximum(20);
        e->setDefaultText(QStringLiteral("1"));
        e->setFixedWidth(40);
        return e;
    };
    REd = width("REd");
    GEd = width("GEd");
    BEd = width("BEd");
    YEd = width("YEd");
    RazmCB = new QCheckBox(langOr(state, 85, QStringLiteral("Выводить разметку")), this);
    RazmCB->setObjectName(QStringLiteral("RazmCB"));
    CurCB = new QCheckBox(langOr(state, 86, QStringLiteral("Выводить опорную точку и курсор")), this);
    CurCB->setObjectName(QStringLiteral("CurCB"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // accept and reject decide what exec returns, and that is how PrintGraph learns whether to go
    // on.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setVerticalSpacing(2);
    layout->addWidget(Label1, 0, 0, 1, 2);
    layout->addWidget(Edit1, 1, 0, 1, 2);
    int row = 2;
    // Each label is paired with its field in the order R, G, B, Y. The row number moves on only
    // after the field, so the pairs fill rows 2 to 5, the two check boxes 6 and 7, and the buttons
    // row 8.
    for (auto [l, e] : { std::pair { Label2, REd }, std::pair { Label3, GEd }, std::pair { Label4, BEd },
             std::pair { Label5, YEd } }) {
        layout->addWidget(l, row, 0);
        layout->addWidget(e, row++, 1);
    }
    layout->addWidget(RazmCB, row++, 0, 1, 2);
    layout->addWidget(CurCB, row++, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons, row, 0, 1, 2);
}

// With the focus on OK, Enter prints at once with the settings as they stand.
void TGrPrForm::FormShow() { OKBtn->setFocus(); }

void TGrPrForm::setSettings(const GraphPrintSettings& s)
{
    Edit1->setText(QString::fromStdString(s.GraphComment));
    REd->setText(QString::number(s.WidthR));
    GEd->setText(QString::number(s.WidthG));
    BEd->setText(QString::number(s.WidthB));
    YEd->setText(QString::number(s.WidthY));
    RazmCB->setChecked(s.GridFlag);
    CurCB->setChecked(s.MarkerFlag);
}

GraphPrintSettings TGrPrForm::settings(const GraphPrintSettings& base) const
{
    // Starts from the given settings, so members this dialog does not show keep their values.
    GraphPrintSettings s = base;
    s.GraphComment = Edit1->text().toStdString();
    // A typed width can lie outside what the printing accepts, so it is clamped here and not while
    // typing.
    const auto width = [](const vcl::NumberEdit* e) { return Range::PenWidth.clamp(static_cast<int64_t>(e->value())); };
    s.WidthR = width(REd);
    s.WidthG = width(GEd);
    s.WidthB = width(BEd);
    s.WidthY = width(YEd);
    s.GridFlag = RazmCB->isChecked();
    s.MarkerFlag = CurCB->isChecked();
    return s;
}

QWidget* MakeGraphForm(const std::string& name, MeasureState& state, const GraphWindowHost& host)
{
    // The names are the object names the windows give themselves. The new window gets no parent,
    // so the caller has to delete it, and the state must outlive it because the window keeps a
    // reference. An unknown name gives a null pointer.
    if (name == "GrForm")
        return new TGrForm(state, host);
    if (name == "GrYForm")
        return new TGrYForm(state, host);
    if (name == "ZGrForm")
        return new TZGrForm(state, host);
    if (name == "ZGrYForm")
        return new TZGrYForm(state, host);
    if (name == "ZoomForm")
        return new TZoomForm(state, host);
    return nullptr;
}

void PrintGraph(QWidget* owner, MeasureState& state, bool column, const GraphButtons& buttons,
    const std::function<bool(TGrPrForm&)>& runDialog)
{
    {
        // The inner block ends the dialog's life before the printer choice opens, so the two are
        // never on screen together.
        TGrPrForm dialog(state, owner);
        dialog.setSettings(state.Measurement.GraphPrint);
        // A given callback takes the place of the modal dialog and may fill in its fields;
        // returning false counts as a cancel, and the stored settings stay as they were.
        const bool ok = runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (!ok)
            return;
        // Stored before a printer is chosen: the job below is built from the state and must see
        // the new values. They are also kept when the printer choice is then cancelled.
        state.Measurement.GraphPrint = dialog.settings(state.Measurement.GraphPrint);
    }
    const auto target = print::choosePrintTarget(owner);
    // No printer chosen means the user backed out, so it ends without a message; only a failed
    // print shows one.
    if (!target)
        return;
    print::Printer printer(*target);
    QString error;
    if (!PrintGraphOn(printer, MakeGraphPrintJob(state, column, buttons), error))
        vcl::showMessage(owner, { QStringLiteral("Печать"), error, vcl::MessageIcon::Error });
}

} // namespace zelcam::measure
