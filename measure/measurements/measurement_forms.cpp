/*
 * Builds the Qt windows that show measurement results and edit the measurement settings. The five
 * windows derived from TMeasureForm create their widgets and numbered result panels once, in the
 * constructor, and reload captions, tooltips and settings in FormShow whenever a show event
 * arrives. User input goes the other way: the handlers write straight into the measurement part of
 * the shared MeasureState, raise request flags in it, or call a hook of the context. Results reach
 * a window through Panel(kind), so the kind numbers must agree between the constructors, FormShow
 * and whoever fills the panels; MakeMeasurementForm picks the window by its name.
 */
#include "measure/measurements/measurement_forms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "measure/bus/langtext.h"
#include "measure/report/def1.h"
#include "measure/report/ontop.h"
#include "measure/report/report_tables.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

namespace {

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and assigned in one expression. The name is read as Latin-1.
template <typename T> T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Every box made here without a title gets one in FormShow, because the caption depends on the
// language texts.
QGroupBox* group(QWidget* parent, const char* name, const QString& title = {})
{
    auto* g = named(new QGroupBox(title, parent), name);
    return g;
}

// The point and the minus are added to the keys so that fractional and negative thresholds can be
// typed.
vcl::NumberEdit* realEdit(QWidget* parent, const char* name)
{
    auto* e = named(new vcl::NumberEdit(parent), name);
    e->setKind(vcl::NumberEdit::Kind::Real);
    e->setExtraKeys(QStringLiteral(".-"));
    e->setDefaultText(QStringLiteral("0"));
    return e;
}

QToolButton* arrow(QWidget* parent, const char* name, Qt::ArrowType type)
{
    auto* b = named(new QToolButton(parent), name);
    b->setArrowType(type);
    return b;
}

QString general(Extended v) { return QString::fromStdString(text::formatGeneral(v)); }

} // namespace

// ---- The common window -------------------------------------------------

TMeasureForm::TMeasureForm(MeasurementContext& context, const char* name)
    : QWidget(nullptr, Qt::Window), context_(context), state_(context.state)
{
    // The window has no Qt parent, so no parent widget deletes it: its creator has to.
    setObjectName(QString::fromLatin1(name));
    // The button is in no layout yet; each derived constructor has to add it to its own top row.
    OnTopBtn = makeOnTopButton(this);
}

// Gives null for a kind this window never made. The FormShow loops use the result without a check,
// so their ranges must stay within the kinds made in the same window's constructor.
QLabel* TMeasureForm::Panel(int kind) const
{
    const auto it = panels_.find(kind);
    return it == panels_.end() ? nullptr : it->second;
}

// Makes the label for one result and files it under its kind, which is how Panel finds it later.
// The kind must be unique within the window, since a second panel of the same kind would take over
// the map entry.
QLabel* TMeasureForm::makePanel(int kind)
{
    auto* label = new QLabel(this);
    // Kinds count from 1 and the table from 0, so kind 15 takes its name from entry 14; kind 0
    // must not be passed.
    label->setObjectName(QString::fromLatin1(ResultPanels()[size_t(kind - 1)].Panel));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(84);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: white; color: black;"));
    panels_[kind] = label;
    return label;
}

// Texts and settings are reloaded on every show event, so a language or a setting changed while
// the window was hidden appears when it comes back. Calling FormShow from here and not from the
// constructor also means the derived widgets already exist.
void TMeasureForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

// Qt sends hide events for minimising too, so formHidden does not always mean that the window was
// closed.
void TMeasureForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit formHidden();
}

QString TMeasureForm::lang(int line) const { return LangText(state_, line); }

// ---- Signal ------------------------------------------------------------

TSignalForm::TSignalForm(MeasurementContext& context) : TMeasureForm(context, "SignalForm")
{
    GroupBox1 = group(this, "GroupBox1");
    GroupBox2 = group(this, "GroupBox2");
    // Four panels R, G, B, Y a group box.
    auto channels = [this](QGroupBox* box, int firstKind) {
        // The layout installs itself on the box, and adding the panels moves them from the window,
        // their first parent, into the box.
        auto* l = new QVBoxLayout(box);
        for (int c = 0; c < 4; ++c)
            l->addWidget(makePanel(firstKind + c));
    };
    GroupBox3 = group(GroupBox1, "GroupBox3");
    SredGB = group(GroupBox1, "SredGB");
    SignalGB = group(GroupBox1, "SignalGB");
    GroupBox5 = group(GroupBox1, "GroupBox5");
    GroupBox4 = group(GroupBox1, "GroupBox4");
    // Each call takes four kinds in a row: this one makes 15 to 18, the next starts at 19. With
    // the single panel 31 in GroupBox4, the upper half covers 15 to 31 without a gap, and the
    // tooltip loop in FormShow relies on that.
    channels(GroupBox3, 15);
    channels(SredGB, 19);
    channels(SignalGB, 23);
    channels(GroupBox5, 27);
    WaitModeCB = named(new QCheckBox(GroupBox4), "WaitModeCB");
    WaitNEd = named(new vcl::NumberEdit(GroupBox4), "WaitNEd");
    WaitNEd->setMaximum(100000);
    WaitNEd->setDefaultText(QStringLiteral("1"));
    MemBtn = named(new QToolButton(GroupBox4), "MemBtn");
    WrBtn = named(new QToolButton(GroupBox4), "WrBtn");
    WrBtn->setText(QStringLiteral("Stat.txt"));
    WrBtn->setToolTip(QStringLiteral("Запись результатов временных измерений Y сигнала в файл"));
    {
        auto* l = new QVBoxLayout(GroupBox4);
        l->addWidget(makePanel(31));
        l->addWidget(WaitModeCB);
        l->addWidget(WaitNEd);
        l->addWidget(MemBtn);
        l->addWidget(WrBtn);
    }
    Label18 = named(new QLabel(GroupBox1), "Label18");
    {
        auto* l = new QGridLayout(GroupBox1);
        l->addWidget(GroupBox3, 0, 0);
        l->addWidget(SredGB, 0, 1);
        l->addWidget(SignalGB, 0, 2);
        l->addWidget(GroupBox5, 0, 3);
        l->addWidget(GroupBox4, 0, 4);
        l->addWidget(Label18, 1, 0, 1, 5);
    }

    GroupBox7 = group(GroupBox2, "GroupBox7");
    GroupBox6 = group(GroupBox2, "GroupBox6");
    GroupBox8 = group(GroupBox2, "GroupBox8", QStringLiteral("Max-Min"));
    GroupBox9 = group(GroupBox2, "GroupBox9");
    GroupBox10 = group(GroupBox2, "GroupBox10");
    // The lower half goes on at 32, and five boxes of four panels end at 51.
    channels(GroupBox7, 32);
    channels(GroupBox6, 36);
    channels(GroupBox8, 40);
    channels(GroupBox9, 44);
    channels(GroupBox10, 48);
    Label39 = named(new QLabel(GroupBox2), "Label39");
    Label40 = named(new QLabel(GroupBox2), "Label40");
    Label41 = named(new QLabel(GroupBox2), "Label41");
    PorogEd = realEdit(GroupBox2, "PorogEd");
    BolLabel = named(new QLabel(GroupBox2), "BolLabel");
    MenLabel = named(new QLabel(GroupBox2), "MenLabel");
    MemmaxminBtn = named(new QToolButton(GroupBox2), "MemmaxminBtn");
    {
        auto* l = new QGridLayout(GroupBox2);
        l->addWidget(GroupBox7, 0, 0);
        l->addWidget(GroupBox6, 0, 1);
        l->addWidget(GroupBox8, 0, 2);
        l->addWidget(GroupBox9, 0, 3);
        l->addWidget(GroupBox10, 0, 4);
        l->addWidget(MemmaxminBtn, 1, 2);
        l->addWidget(Label39, 2, 0, 1, 5);
        l->addWidget(Label40, 3, 0, 1, 5);
        l->addWidget(Label41, 4, 0);
        l->addWidget(PorogEd, 4, 1);
        l->addWidget(BolLabel, 4, 2, 1, 2);
        l->addWidget(MenLabel, 5, 2, 1, 2);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(OnTopBtn);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);

    connect(MemBtn, &QToolButton::clicked, this, &TSignalForm::MemBtnClick);
    connect(MemmaxminBtn, &QToolButton::clicked, this, &TSignalForm::MemmaxminBtnClick);
    connect(WrBtn, &QToolButton::clicked, this, &TSignalForm::WrBtnClick);
    // QCheckBox emits clicked for the user's clicks but not for setChecked, so FormShow can
    // restore the box without resetting the time statistics.
    connect(WaitModeCB, &QCheckBox::clicked, this, &TSignalForm::WaitModeCBClick);
    connect(PorogEd, &vcl::NumberEdit::changed, this, &TSignalForm::PorogEdChange);
    connect(WaitNEd, &vcl::NumberEdit::changed, this, &TSignalForm::WaitNEdChange);
}

void TSignalForm::FormShow()
{
    setWindowTitle(lang(18));
    GroupBox1->setTitle(lang(134));
    GroupBox3->setTitle(lang(135));
    GroupBox7->setTitle(lang(135));
    SredGB->setTitle(lang(136));
    GroupBox6->setTitle(lang(136));
    SignalGB->setTitle(lang(137));
    GroupBox5->setTitle(lang(138));
    GroupBox10->setTitle(lang(138));
    GroupBox4->setTitle(lang(139));
    WaitModeCB->setText(lang(140));
    MemBtn->setText(lang(141));
    MemmaxminBtn->setText(lang(141));
    Label18->setText(lang(142));
    GroupBox2->setTitle(lang(143));
    GroupBox9->setTitle(lang(144));
    Label39->setText(lang(145));
    Label40->setText(lang(146));
    Label41->setText(lang(147));
    BolLabel->setText(lang(148));
    MenLabel->setText(lang(149));
    // The tooltip texts lie in the order of the kinds: panel 15 takes text 150 and panel 31 takes
    // text 166.
    for (int kind = 15; kind <= 31; ++kind)
        Panel(kind)->setToolTip(lang(135 + kind));
    // The offset grows by 3 because texts 167 to 169 belong to the controls set below: panel 32
    // takes text 170 and panel 51 takes text 189.
    for (int kind = 32; kind <= 51; ++kind)
        Panel(kind)->setToolTip(lang(138 + kind));
    WaitModeCB->setToolTip(lang(167));
    WaitNEd->setToolTip(lang(168));
    MemBtn->setToolTip(lang(169));
    MemmaxminBtn->setToolTip(lang(190));
    OnTopBtn->setToolTip(lang(36));
    const SignalSettings& s = state_.Measurement.Signal;
    PorogEd->setText(general(s.Threshold));
    WaitModeCB->setChecked(s.OneShot);
    WaitNEd->setText(QString::number(s.SampleSize));
}

// Only a request is left in the state; nothing is stored here. In a work mode other than 2 the
// click has no effect and leaves no request waiting for later.
void TSignalForm::MemBtnClick()
{
    if (state_.Frame.WorkMode == 2)
        state_.Measurement.Signal.StoreMeanRequest = true;
}

void TSignalForm::MemmaxminBtnClick()
{
    // The request has to be raised before grShow is called, so that the work started there can
    // already see it.
    state_.Measurement.Signal.StoreMaxMinRequest = true;
    if (state_.Frame.WorkMode == 1)
        context_.grShow();
}

// Nothing is written to disk here: the click only leaves a request in the state.
void TSignalForm::WrBtnClick() { state_.Measurement.Signal.WriteStatRequest = true; }

// The statistics are reset after the new mode is stored, so the fresh run starts under the mode
// just chosen.
void TSignalForm::WaitModeCBClick()
{
    state_.Measurement.Signal.OneShot = WaitModeCB->isChecked();
    context_.resetTimeStats();
}

void TSignalForm::PorogEdChange()
{
    state_.Measurement.Signal.Threshold = PorogEd->value();
    BolLabel->setText(QStringLiteral("Точек > порога ="));
    MenLabel->setText(QStringLiteral("Точек <= порога ="));
}

void TSignalForm::WaitNEdChange()
{
    if (WaitNEd->value() < 1) {
        // Below 1 becomes 1 without a beep; the edit comes back here.
        WaitNEd->setText(QStringLiteral("1"));
        return;
    }
    // The cast drops any fraction, so 2.7 counts as 2, and the clamp then keeps the number within
    // the range allowed for the setting.
    state_.Measurement.Signal.SampleSize = Range::SampleSize.clamp(static_cast<int64_t>(WaitNEd->value()));
}

// ---- Modulation --------------------------------------------------------

TModForm::TModForm(MeasurementContext& context) : TMeasureForm(context, "ModForm")
{
    static const char* const names[9] = { "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9" };
    ZnBtn = named(new QPushButton(this), "ZnBtn");
    ZnBtn->setText(QStringLiteral("Zn"));
    ZnBtn->setToolTip(QStringLiteral("Запомнить знаменатель"));
    auto* top = new QHBoxLayout;
    top->addWidget(OnTopBtn);
    top->addWidget(ZnBtn);
    top->addStretch();
    auto* grid = new QGridLayout;
    // Label and panel i share grid row i, with panel kinds 55 to 63. FormShow runs over the same
    // nine indices, so the two loops must change together.
    for (int i = 0; i < 9; ++i) {
        L[size_t(i)] = named(new QLabel(this), names[i]);
        grid->addWidget(L[size_t(i)], i, 0);
        grid->addWidget(makePanel(55 + i), i, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    connect(ZnBtn, &QPushButton::clicked, this, &TModForm::ZnBtnClick);
}

void TModForm::FormShow()
{
    setWindowTitle(lang(22));
    // Captions are texts 93 to 101 and tooltips 102 to 110, so row 0 uses 93 and 102 and row 8
    // uses 101 and 110.
    for (int i = 0; i < 9; ++i) {
        L[size_t(i)]->setText(lang(93 + i));
        Panel(55 + i)->setToolTip(lang(102 + i));
    }
    ZnBtn->setToolTip(lang(111));
    OnTopBtn->setToolTip(lang(36));
}

// The denominators are stored first, so that in work mode 1 the crest call that follows runs with
// the new ones.
void TModForm::ZnBtnClick()
{
    context_.storeDenominators();
    if (state_.Frame.WorkMode == 1)
        context_.crest();
}

// ---- Non-uniformity ----------------------------------------------------

TNerGrid::TNerGrid(const NonUniformityResult& result, QWidget* parent) : QWidget(parent), result_(result)
{
    setObjectName(QStringLiteral("DG1"));
    // Nine cells need ten lines. The last one lies at 9 * kColumnWidth, or 9 * kRowHeight, just
    // past the cells, so each side gets one pixel more.
    setFixedSize(9 * kColumnWidth + 1, 9 * kRowHeight + 1);
}

// Both arguments count from 0, column first, like the indices of Deviation. An empty text means
// there is no valid result or the cell is not used, and paintEvent skips such a cell.
QString TNerGrid::cellText(int column, int row) const
{
    if (!result_.Valid || !result_.used(column, row))
        return {};
    return QString::fromStdString(text::formatFixed(result_.Deviation[size_t(column)][size_t(row)], 4, 2));
}

// Marks the maxima: green in the middle column, blue in the middle row, red in the whole field.
// The result counts rows and columns from 1, hence the subtractions. The tests run in rising
// priority, and a later one replaces the colour: with ColumnMaxRow 3, FieldMaxRow 3 and
// FieldMaxColumn 5, cell (4, 2) first turns green and then red.
QColor TNerGrid::cellColor(int column, int row) const
{
    QColor color(0, 0, 0);
    if (column == 4 && row == result_.ColumnMaxRow - 1)
        color = QColor(0, 128, 0);
    if (row == 4 && column == result_.RowMaxColumn - 1)
        color = QColor(0, 0, 255);
    if (row == result_.FieldMaxRow - 1 && column == result_.FieldMaxColumn - 1)
        color = QColor(255, 0, 0);
    return color;
}

void TNerGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(192, 192, 192));
    // The lines come before the validity test, so an empty grid still appears while there is no
    // result.
    for (int i = 0; i <= 9; ++i) {
        p.drawLine(i * kColumnWidth, 0, i * kColumnWidth, 9 * kRowHeight);
        p.drawLine(0, i * kRowHeight, 9 * kColumnWidth, i * kRowHeight);
    }
    if (!result_.Valid)
        return;
    const QFontMetrics metrics(font());
    for (int row = 0; row < 9; ++row) {
        for (int column = 0; column < 9; ++column) {
            const QString t = cellText(column, row);
            if (t.isEmpty())
                continue;
            p.setPen(cellColor(column, row));
            // drawText takes the baseline for y, so the font's ascent is added to place the text
            // below the top edge of its cell.
            p.drawText(column * kColumnWidth + 4, row * kRowHeight + 1 + metrics.ascent(), t);
        }
    }
}

TNerForm::TNerForm(MeasurementContext& context) : TMeasureForm(context, "NerForm")
{
    DG1 = new TNerGrid(context.NonUniformity, this);
    L1 = named(new QLabel(this), "L1");
    L2 = named(new QLabel(this), "L2");
    L3 = named(new QLabel(this), "L3");
    NerLabel = named(new QLabel(this), "NerLabel");
    SizeL = named(new QLabel(this), "SizeL");
    ApertureSB = named(new QScrollBar(Qt::Horizontal, this), "ApertureSB");
    ApertureSB->setRange(Range::ApertureSize.Min, Range::ApertureSize.Max);
    auto* top = new QHBoxLayout;
    top->addWidget(OnTopBtn);
    top->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(L1, 0, 0);
    grid->addWidget(makePanel(52), 0, 1);
    grid->addWidget(L2, 1, 0);
    grid->addWidget(makePanel(53), 1, 1);
    grid->addWidget(L3, 2, 0);
    grid->addWidget(makePanel(54), 2, 1);
    grid->addWidget(NerLabel, 3, 0);
    grid->addWidget(ApertureSB, 3, 1);
    grid->addWidget(SizeL, 3, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DG1);
    layout->addLayout(grid);
    // Connected after setRange, which may move the bar from its initial 0 and emit valueChanged; a
    // handler connected earlier would overwrite the stored aperture during construction.
    connect(ApertureSB, &QScrollBar::valueChanged, this, &TNerForm::ApertureSBChange);
}

namespace {
// Turns the aperture setting into the odd side length 2a - 1: 1 gives 1x1, 3 gives 5x5. The sum is
// done in 64 bits so that an extreme setting cannot overflow.
QString apertureText(int32_t a)
{
    const QString d = QString::number((int64_t { a } - 1) * 2 + 1);
    return d + QStringLiteral("x") + d;
}
} // namespace

void TNerForm::FormShow()
{
    setWindowTitle(lang(21));
    L1->setText(lang(112));
    L2->setText(lang(113));
    L3->setText(lang(114));
    for (int kind = 52; kind <= 54; ++kind)
        Panel(kind)->setToolTip(lang(63 + kind));
    OnTopBtn->setToolTip(lang(36));
    NerLabel->setText(lang(233));
    // A reference, so the clamp corrects the stored setting itself and not just what the bar
    // shows.
    int32_t& a = state_.Measurement.NonUniformity.ApertureSize;
    a = Range::ApertureSize.clamp(a);
    ApertureSB->setValue(a);
    // Written explicitly because setValue emits nothing when the bar already stands at that value,
    // and ApertureSBChange would then not fill the label.
    SizeL->setText(apertureText(a));
}

// Copies the three maxima from the last result into panels 52 to 54, the same cells that the grid
// marks green, blue and red.
void TNerForm::ShowMin()
{
    const NonUniformityResult& r = context_.NonUniformity;
    // Without a valid result the panels are emptied, so old numbers do not stay on screen, and the
    // positions in the result are not used as indices.
    if (!r.Valid) {
        for (int kind = 52; kind <= 54; ++kind)
            Panel(kind)->setText({});
        return;
    }
    auto fixed = [](Extended v) { return QString::fromStdString(text::formatFixed(v, 4, 2)); };
    // Deviation is indexed by column, then row, and index 4 is the middle of nine. With
    // ColumnMaxRow 3 this reads [4][2]; with RowMaxColumn 7 the next line reads [6][4].
    Panel(52)->setText(fixed(r.Deviation[4][size_t(r.ColumnMaxRow - 1)]));
    Panel(53)->setText(fixed(r.Deviation[size_t(r.RowMaxColumn - 1)][4]));
    Panel(54)->setText(fixed(r.Deviation[size_t(r.FieldMaxColumn - 1)][size_t(r.FieldMaxRow - 1)]));
}

void TNerForm::ApertureSBChange()
{
    state_.Measurement.NonUniformity.ApertureSize = ApertureSB->value();
    SizeL->setText(apertureText(ApertureSB->value()));
}

// ---- Defect count 1 ----------------------------------------------------

TDefForm::TDefForm(MeasurementContext& context) : TMeasureForm(context, "DefForm")
{
    ConcatCB = named(new QCheckBox(this), "ConcatCB");
    ZoneGB = group(this, "ZoneGB");
    ZoneSB = named(new QScrollBar(Qt::Horizontal, ZoneGB), "ZoneSB");
    ZoneSB->setRange(Range::ZoneSize.Min, Range::ZoneSize.Max);
    ZoneL = named(new QLabel(ZoneGB), "ZoneL");
    UpB = arrow(ZoneGB, "UpB", Qt::UpArrow);
    LeftB = arrow(ZoneGB, "LeftB", Qt::LeftArrow);
    DownB = arrow(ZoneGB, "DownB", Qt::DownArrow);
    RightB = arrow(ZoneGB, "RightB", Qt::RightArrow);
    CenterBtn = named(new QPushButton(ZoneGB), "CenterBtn");
    {
        auto* l = new QGridLayout(ZoneGB);
        l->addWidget(ZoneSB, 0, 0, 1, 3);
        l->addWidget(ZoneL, 0, 3);
        l->addWidget(UpB, 1, 1);
        l->addWidget(LeftB, 2, 0);
        l->addWidget(CenterBtn, 2, 1);
        l->addWidget(RightB, 2, 2);
        l->addWidget(DownB, 3, 1);
    }
    PorogGB = group(this, "PorogGB");
    Porog1L = named(new QLabel(PorogGB), "Porog1L");
    Porog2L = named(new QLabel(PorogGB), "Porog2L");
    PorogEd1 = realEdit(PorogGB, "PorogEd1");
    PorogED2 = realEdit(PorogGB, "PorogED2");
    {
        auto* l = new QGridLayout(PorogGB);
        l->addWidget(Porog1L, 0, 0);
        l->addWidget(PorogEd1, 0, 1);
        l->addWidget(Porog2L, 1, 0);
        l->addWidget(PorogED2, 1, 1);
    }
    ResultZoneGB = group(this, "ResultZoneGB");
    L1 = named(new QLabel(ResultZoneGB), "L1");
    L2 = named(new QLabel(ResultZoneGB), "L2");
    {
        auto* l = new QGridLayout(ResultZoneGB);
        l->addWidget(L1, 0, 0);
        l->addWidget(makePanel(64), 0, 1);
        l->addWidget(L2, 1, 0);
        l->addWidget(makePanel(65), 1, 1);
    }
    ResultPoleGB = group(this, "ResultPoleGB");
    L3 = named(new QLabel(ResultPoleGB), "L3");
    L4 = named(new QLabel(ResultPoleGB), "L4");
    {
        auto* l = new QGridLayout(ResultPoleGB);
        l->addWidget(L3, 0, 0);
        l->addWidget(makePanel(66), 0, 1);
        l->addWidget(L4, 1, 0);
        l->addWidget(makePanel(67), 1, 1);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(OnTopBtn);
    top->addWidget(ConcatCB);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ZoneGB);
    layout->addWidget(PorogGB);
    layout->addWidget(ResultZoneGB);
    layout->addWidget(ResultPoleGB);

    DefectSettings1& d = state_.Measurement.Defect1;
    // The zone bar already has its range here, so setRange cannot reach ZoneSBChange and alter the
    // stored zone.
    connect(ZoneSB, &QScrollBar::valueChanged, this, &TDefForm::ZoneSBChange);
    connect(UpB, &QToolButton::clicked, this, &TDefForm::UpBClick);
    connect(LeftB, &QToolButton::clicked, this, &TDefForm::LeftBClick);
    connect(DownB, &QToolButton::clicked, this, &TDefForm::DownBClick);
    connect(RightB, &QToolButton::clicked, this, &TDefForm::RightBClick);
    connect(CenterBtn, &QPushButton::clicked, this, &TDefForm::CenterBtnClick);
    // The lambdas hold d by reference. It is the settings object inside the state, which must
    // therefore live as long as these connections.
    connect(PorogEd1, &vcl::NumberEdit::changed, this, [this, &d] { d.Threshold1 = PorogEd1->value(); });
    connect(PorogED2, &vcl::NumberEdit::changed, this, [this, &d] { d.Threshold2 = PorogED2->value(); });
    connect(ConcatCB, &QCheckBox::clicked, this, [this, &d] { d.Concatenate = ConcatCB->isChecked(); });
}

void TDefForm::FormShow()
{
    showing_ = true;
    setWindowTitle(lang(217));
    ZoneGB->setTitle(lang(218));
    PorogGB->setTitle(lang(219));
    Porog1L->setText(lang(220));
    Porog2L->setText(lang(221));
    ResultZoneGB->setTitle(lang(222));
    ResultPoleGB->setTitle(lang(223));
    // The zone and the whole field show the same pair of quantities, so both boxes use texts 224
    // and 225.
    L1->setText(lang(224));
    L3->setText(lang(224));
    L2->setText(lang(225));
    L4->setText(lang(225));
    // Panels 64 to 67 take texts 226 to 229.
    for (int kind = 64; kind <= 67; ++kind)
        Panel(kind)->setToolTip(lang(162 + kind));
    ConcatCB->setText(lang(230));
    CenterBtn->setText(lang(231));
    OnTopBtn->setToolTip(lang(36));
    const DefectSettings1& d = state_.Measurement.Defect1;
    ZoneSB->setValue(Range::ZoneSize.clamp(d.ZoneSize));
    // Needed even after setValue, which stays silent when the bar already has that value.
    showZone();
    PorogEd1->setText(general(d.Threshold1));
    PorogED2->setText(general(d.Threshold2));
    ConcatCB->setChecked(d.Concatenate);
    showing_ = false;
}

void TDefForm::showZone() { ZoneL->setText(QString::number(state_.Measurement.Defect1.ZoneSize) + QStringLiteral("%")); }

// Resizes the zone, in percent of the field, around its centre and pushes it back inside when it
// would stick out. With size 20 and offset 70 the centre is 80; at size 50 the offset would be 80
// - 25 = 55, but the limit is 50, so the zone ends at the edge and its centre moves to 75.
void TDefForm::ZoneSBChange()
{
    DefectSettings1& d = state_.Measurement.Defect1;
    // The zone keeps its centre.
    const int64_t cx = int64_t { d.ZoneOffsetX } + d.ZoneSize / 2, cy = int64_t { d.ZoneOffsetY } + d.ZoneSize / 2;
    // The old centre must be worked out before this line replaces the size it depends on.
    d.ZoneSize = ZoneSB->value();
    // The largest offset that still keeps the zone within 100 percent. It must not be negative,
    // since std::clamp needs its lower bound at or below the upper one, so the range of the bar
    // may not go past 100.
    const int64_t limit = 100 - d.ZoneSize;
    d.ZoneOffsetX = static_cast<int32_t>(std::clamp<int64_t>(cx - d.ZoneSize / 2, 0, limit));
    d.ZoneOffsetY = static_cast<int32_t>(std::clamp<int64_t>(cy - d.ZoneSize / 2, 0, limit));
    showZone();
}

// One click moves the zone by one percent and stops at the edge, here at 0; the size is left
// alone.
void TDefForm::UpBClick()
{
    auto& d = state_.Measurement.Defect1;
    d.ZoneOffsetY = std::max(d.ZoneOffsetY - 1, 0);
}

void TDefForm::LeftBClick()
{
    auto& d = state_.Measurement.Defect1;
    d.ZoneOffsetX = std::max(d.ZoneOffsetX - 1, 0);
}

// The far edge depends on the size: a zone of 30 percent stops at offset 70, where it ends exactly
// at 100.
void TDefForm::DownBClick()
{
    auto& d = state_.Measurement.Defect1;
    d.ZoneOffsetY = std::min(d.ZoneOffsetY + 1, 100 - d.ZoneSize);
}

void TDefForm::RightBClick()
{
    auto& d = state_.Measurement.Defect1;
    d.ZoneOffsetX = std::min(d.ZoneOffsetX + 1, 100 - d.ZoneSize);
}

// Both offsets get the same value because the zone has one size for both directions. The division
// rounds down: size 30 gives 35, size 25 gives 37.
void TDefForm::CenterBtnClick()
{
    auto& d = state_.Measurement.Defect1;
    d.ZoneOffsetX = d.ZoneOffsetY = (100 - d.ZoneSize) / 2;
}

// ---- Defect count 2 ----------------------------------------------------

TSDefForm::TSDefForm(MeasurementContext& context) : TMeasureForm(context, "SDefForm")
{
    static const char* const sbNames[3] = { "PORSB0", "PORSB1", "PORSB2" };
    static const char* const pNames[3] = { "P0L", "P1L", "P2L" };
    static const char* const porNames[3] = { "Por0L", "Por1L", "Por2L" };
    static const char* const zoneNames[3] = { "Zone0GB", "Zone1GB", "Zone2GB" };
    DefaultBtn = named(new QPushButton(this), "DefaultBtn");
    auto* levels = new QGridLayout;
    // Runs backwards so that index 2 lands in the top row and index 0 in the third, while the
    // arrays keep the order of the settings.
    for (int i = 2; i >= 0; --i) {
        const int row = 2 - i;
        PorL[size_t(i)] = named(new QLabel(this), porNames[i]);
        PORSB[size_t(i)] = named(new QScrollBar(Qt::Horizontal, this), sbNames[i]);
        PORSB[size_t(i)]->setRange(1, 200);
        PORSB[size_t(i)]->setMinimumWidth(120);
        PL[size_t(i)] = named(new QLabel(this), pNames[i]);
        levels->addWidget(PorL[size_t(i)], row, 0);
        levels->addWidget(PORSB[size_t(i)], row, 1);
        levels->addWidget(PL[size_t(i)], row, 2);
        // Connected only after setRange, which lifts the bar from 0 to 1; the handler could
        // otherwise store that 1 and write to labels that do not exist yet. The index is captured
        // by value because the loop variable is gone when the signal arrives.
        connect(PORSB[size_t(i)], &QScrollBar::valueChanged, this, [this, i] { PORSBChange(i); });
    }
    levels->addWidget(DefaultBtn, 3, 1);
    auto* zones = new QHBoxLayout;
    for (int z = 0; z < 3; ++z) {
        ZoneGB[size_t(z)] = group(this, zoneNames[z]);
        auto* l = new QGridLayout(ZoneGB[size_t(z)]);
        // Each zone takes three kinds in a row from 68 on: zone 1, row 2 is 68 + 3 + 2 = 73. The
        // last one is 76, so the class box can use 77.
        for (int c = 0; c < 3; ++c) {
            l->addWidget(new QLabel(QString::number(c), ZoneGB[size_t(z)]), c, 0);
            l->addWidget(makePanel(68 + 3 * z + c), c, 1);
        }
        zones->addWidget(ZoneGB[size_t(z)]);
    }
    ClassBox = group(this, "ClassBox");
    (new QVBoxLayout(ClassBox))->addWidget(makePanel(77));
    zones->addWidget(ClassBox);
    auto* top = new QHBoxLayout;
    top->addWidget(OnTopBtn);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(levels);
    layout->addLayout(zones);
    connect(DefaultBtn, &QPushButton::clicked, this, &TSDefForm::DefaultBtnClick);
}

namespace {
// Maps the index of a bar to its setting and returns a reference, so the same function serves for
// reading and for storing. Any index other than 0 or 1 selects the third threshold.
int32_t& factor(DefectSettings2& d, int index)
{
    return index == 0 ? d.ClassThreshold1 : index == 1 ? d.ClassThreshold2 : d.ClassThreshold3;
}
} // namespace

// The thresholds are whole tenths, as the bars can only give integers, so 15 is shown as 1.5. The
// labels are filled from the settings and not from the bars.
void TSDefForm::showFactors()
{
    DefectSettings2& d = state_.Measurement.Defect2;
    for (int i = 0; i < 3; ++i)
        PL[size_t(i)]->setText(
            QString::fromStdString(text::formatFixed(static_cast<Extended>(factor(d, i)) / 10, 4, 1)));
}

void TSDefForm::FormShow()
{
    setWindowTitle(lang(241));
    for (int z = 0; z < 3; ++z)
        ZoneGB[size_t(z)]->setTitle(lang(242 + z));
    // Panels 68 to 77 take texts 245 to 254, right after the three zone titles at 242 to 244.
    for (int kind = 68; kind <= 77; ++kind)
        Panel(kind)->setToolTip(lang(177 + kind));
    ClassBox->setTitle(lang(255));
    DefaultBtn->setText(lang(287));
    PorL[2]->setText(lang(288));
    PorL[1]->setText(lang(289));
    PorL[0]->setText(lang(290));
    OnTopBtn->setToolTip(lang(36));
    // setValue calls PORSBChange at once when it moves a bar, and the flag makes that call return
    // early. Showing the window therefore never changes a threshold: a stored 250 puts the bar at
    // its end, 200, but stays 250 in the state and on the label.
    showing_ = true;
    DefectSettings2& d = state_.Measurement.Defect2;
    for (int i = 0; i < 3; ++i)
        PORSB[size_t(i)]->setValue(factor(d, i));
    showing_ = false;
    // The handler was muted while the bars moved, so the labels have to be filled here.
    showFactors();
}

// Stores a bar moved by the user; moves made by FormShow or DefaultBtnClick are turned away by the
// flag.
void TSDefForm::PORSBChange(int index)
{
    if (showing_)
        return;
    factor(state_.Measurement.Defect2, index) = PORSB[size_t(index)]->value();
    showFactors();
}

// Restores the factors 6, 3 and 1.5, kept as tenths. The settings are written first because both
// the bars and the labels are then filled from them.
void TSDefForm::DefaultBtnClick()
{
    DefectSettings2& d = state_.Measurement.Defect2;
    d.ClassThreshold1 = 60;
    d.ClassThreshold2 = 30;
    d.ClassThreshold3 = 15;
    showing_ = true;
    for (int i = 0; i < 3; ++i)
        PORSB[size_t(i)]->setValue(factor(d, i));
    showing_ = false;
    showFactors();
}

// ---- The factory -------------------------------------------------------

QWidget* MakeMeasurementForm(MeasurementContext& context, const std::string& name)
{
    // The names match the object names the constructors give their windows, letter case included.
    // Each call builds a new window, so the caller has to keep the pointer if it wants one window
    // per name.
    if (name == "SignalForm")
        return new TSignalForm(context);
    if (name == "ModForm")
        return new TModForm(context);
    if (name == "NerForm")
        return new TNerForm(context);
    if (name == "DefForm")
        return new TDefForm(context);
    if (name == "SDefForm")
        return new TSDefForm(context);
    if (name == "Def1Form")
        return new TDef1Form(context.state);
    // An unknown name is no error here, so the caller must check for null.
    return nullptr;
}

} // namespace zelcam::measure
