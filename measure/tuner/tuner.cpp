/*
 * Builds the tuner window and turns what the user does into changes of one TunerSweep, sweep_,
 * from which the panels are drawn. The edits write single fields, showing and starting size the
 * curves, and the curve buttons copy or zero them. Display switches, cursor buttons, the zoom and
 * a file read end in GrShow, which runs DrawPanels unless the owner has replaced it. DrawPanels
 * paints into the panels' images, and paintEvent later copies these to the screen. The
 * MeasureState is held by reference, so it must outlive the window.
 */
#include "measure/tuner/tuner.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "measure/core/luminance.h"
#include "measure/tuner/curvefile.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

namespace {

// Returns the widget with its concrete type, so a control can be created, named and assigned in
// one expression.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

vcl::NumberEdit* frequencyEdit(QWidget* parent, const char* name, const QString& defaultText)
{
    auto* edit = named(new vcl::NumberEdit(parent), name);
    edit->setKind(vcl::NumberEdit::Kind::Real);
    edit->setExtraKeys(QStringLiteral(".-"));
    edit->setDefaultText(defaultText);
    return edit;
}

QToolButton* speedButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = named(new QToolButton(parent), name);
    button->setText(text);
    button->setCheckable(true);
    return button;
}

// A child widget is not filled by default, so the autofill with the Window colour is what makes
// the mark visible. Being transparent for the mouse, it lets presses through to the panel under
// it.
QFrame* shape(QWidget* parent, const char* name, const QColor& colour)
{
    auto* frame = named(new QFrame(parent), name);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, colour);
    frame->setPalette(palette);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    return frame;
}

QString generalText(double value) { return QString::fromStdString(text::formatGeneral(value)); }

const char* const kSaveTitle = "Запись файла графиков";
const char* const kSaveFilter = "Файлы графиков (*.gdt)|*.gdt";
const char* const kOpenTitle = "Чтение файла графиков";
const char* const kOpenFilter = "Файлы графиков  (*.gdt)|*.gdt";

} // namespace

QString PresetText(double frequency) { return QString::fromStdString(text::formatFixed(frequency, 4, 2)); }

TunerPanel::TunerPanel(QWidget* parent) : QWidget(parent)
{
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One pixel until the first resize, so that image() has a real picture to draw into from the
    // start.
    image_ = QImage(1, 1, QImage::Format_RGB32);
    image_.fill(Qt::black);
}

void TunerPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, image_);
}

void TunerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A QImage of zero width or height is null and cannot be painted on, hence the floor of 1. The
    // old picture is dropped, so the panel stays black until the next drawing pass.
    image_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    image_.fill(Qt::black);
    emit resized();
}

TTunerForm::TTunerForm(MeasureState& state, QAction* adjTunerMenu, QWidget* parent)
    : CentredWindow(parent, Qt::Window), state_(state), adjTunerMenu_(adjTunerMenu)
{
    setObjectName(QStringLiteral("TunerForm"));
    setWindowTitle(QStringLiteral("Управление тюнером "));

    // Sweep range and full scale.
    auto* rangeBox = named(new QGroupBox(this), "RangeGB");
    LFEdit = frequencyEdit(rangeBox, "LFEdit", QStringLiteral("0"));
    MFEdit = frequencyEdit(rangeBox, "MFEdit", QStringLiteral("0"));
    StepFEdit = frequencyEdit(rangeBox, "StepFEdit", QStringLiteral("0"));
    NormEdit = frequencyEdit(rangeBox, "NormEdit", QStringLiteral("1"));
    NormCB = named(new QCheckBox(QStringLiteral("Нормировать на"), rangeBox), "NormCB");
    StartBtn = named(new QPushButton(QStringLiteral("Пуск"), rangeBox), "StartBtn");
    auto* range = new QGridLayout(rangeBox);
    range->addWidget(new QLabel(QStringLiteral("Fн, МГц"), rangeBox), 0, 0);
    range->addWidget(LFEdit, 0, 1);
    range->addWidget(new QLabel(QStringLiteral("Fв, МГц"), rangeBox), 0, 2);
    range->addWidget(MFEdit, 0, 3);
    range->addWidget(new QLabel(QStringLiteral("Шаг, МГц"), rangeBox), 0, 4);
    range->addWidget(StepFEdit, 0, 5);
    range->addWidget(NormCB, 0, 6);
    range->addWidget(NormEdit, 0, 7);
    range->addWidget(StartBtn, 0, 8);

    // Presets.
    auto* presetRow = new QHBoxLayout;
    for (int k = 0; k < 12; ++k) {
        // The temporary string lives to the end of this statement, and named() copies its
        // characters before then.
        auto* button = named(new QPushButton(this), ("F" + std::to_string(k + 1)).c_str());
        // The tag runs from 1 to 12 while F is indexed from 0; eventFilter reads it to tell which
        // preset was pressed.
        button->setProperty("tag", k + 1);
        button->installEventFilter(this);
        button->setToolTip(QStringLiteral("Правая кнопка мыши: запомнить частоту курсора"));
        F[static_cast<size_t>(k)] = button;
        presetRow->addWidget(button);
    }

    // Method, display switches and the curve buttons.
    RB1 = named(new QRadioButton(QStringLiteral("SKO"), this), "RB1");
    RB2 = named(new QRadioButton(QStringLiteral("FFT"), this), "RB2");
    RB3 = named(new QRadioButton(QStringLiteral("К.А.Н."), this), "RB3");
    LiteCB = named(new QCheckBox(QStringLiteral("Подсвет шкалы"), this), "LiteCB");
    FFTCB = named(new QCheckBox(QStringLiteral("Спектр сигнала"), this), "FFTCB");
    YB = speedButton(this, "YB", QStringLiteral("Y"));
    RB = speedButton(this, "RB", QStringLiteral("1"));
    GB = speedButton(this, "GB", QStringLiteral("2"));
    MemBtn = named(new QPushButton(QStringLiteral("Запом. 1"), this), "MemBtn");
    ClrBtn = named(new QPushButton(QStringLiteral("Сброс 1"), this), "ClrBtn");
    mem1btn = named(new QPushButton(QStringLiteral("Запом. 2"), this), "mem1btn");
    clr1btn = named(new QPushButton(QStringLiteral("Сброс 2"), this), "clr1btn");
    WrBtn = named(new QPushButton(QStringLiteral("Запись"), this), "WrBtn");
    RdBtn = named(new QPushButton(QStringLiteral("Чтение"), this), "RdBtn");
    OnTopBtn = speedButton(this, "OnTopBtn", QStringLiteral("Поверх"));
    auto* switches = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*> {
             RB1, RB2, RB3, LiteCB, FFTCB, YB, RB, GB, MemBtn, ClrBtn, mem1btn, clr1btn, WrBtn, RdBtn, OnTopBtn })
        switches->addWidget(w);
    switches->addStretch();

    // The sweep panel with its cursor, the cursor buttons, the zoom.
    Panel3 = named(new TunerPanel(this), "Panel3");
    Panel3->setMinimumSize(200, 120);
    S1 = shape(Panel3, "S1", Qt::yellow);
    S2 = shape(Panel3, "S2", Qt::cyan);
    S3 = shape(Panel3, "S3", Qt::cyan);
    LeftB = named(new QPushButton(QStringLiteral("<"), this), "LeftB");
    RightB = named(new QPushButton(QStringLiteral(">"), this), "RightB");
    ZoomSb = named(new QScrollBar(Qt::Horizontal, this), "ZoomSb");
    // The range lifts the bar from 0 to 4. This comes before valueChanged is connected, as
    // ZoomSbChange would call GrShow while it is still empty.
    ZoomSb->setRange(4, 50);
    ZoomSb->setToolTip(QStringLiteral("Размер лупы"));
    Label4 = named(new QLabel(this), "Label4");
    FreqLabel = named(new QLabel(this), "FreqLabel");
    DataLabel = named(new QLabel(this), "DataLabel");
    CurrentDataLabel = named(new QLabel(this), "CurrentDataLabel");
    auto* cursorRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*> { LeftB, RightB, FreqLabel, DataLabel, CurrentDataLabel })
        cursorRow->addWidget(w);
    cursorRow->addStretch();
    cursorRow->addWidget(ZoomSb, 1);
    cursorRow->addWidget(Label4);

    Panel6 = named(new TunerPanel(this), "Panel6");
    Panel6->setMinimumSize(160, 120);
    S4 = shape(Panel6, "S4", Qt::yellow);
    Panel4 = named(new TunerPanel(this), "Panel4");
    Panel4->setMinimumSize(160, 120);
    auto* lower = new QHBoxLayout;
    lower->addWidget(Panel6, 1);
    lower->addWidget(Panel4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeBox);
    layout->addLayout(presetRow);
    layout->addLayout(switches);
    layout->addWidget(Panel3, 2);
    layout->addLayout(cursorRow);
    layout->addLayout(lower, 1);
    resize(900, 560);

    connect(LFEdit, &vcl::NumberEdit::changed, this, &TTunerForm::LFEditChange);
    connect(MFEdit, &vcl::NumberEdit::changed, this, &TTunerForm::MFEditChange);
    connect(StepFEdit, &vcl::NumberEdit::changed, this, &TTunerForm::StepFEditChange);
    connect(NormEdit, &vcl::NumberEdit::changed, this, &TTunerForm::NormEditChange);
    connect(StartBtn, &QPushButton::clicked, this, &TTunerForm::StartBtnClick);
    connect(OnTopBtn, &QToolButton::clicked, this, &TTunerForm::OnTopBtnClick);
    connect(LeftB, &QPushButton::clicked, this, &TTunerForm::LeftBClick);
    connect(RightB, &QPushButton::clicked, this, &TTunerForm::RightBClick);
    connect(MemBtn, &QPushButton::clicked, this, &TTunerForm::MemBtnClick);
    connect(ClrBtn, &QPushButton::clicked, this, &TTunerForm::ClrBtnClick);
    connect(mem1btn, &QPushButton::clicked, this, &TTunerForm::mem1btnClick);
    connect(clr1btn, &QPushButton::clicked, this, &TTunerForm::clr1btnClick);
    connect(WrBtn, &QPushButton::clicked, this, &TTunerForm::WrBtnClick);
    connect(RdBtn, &QPushButton::clicked, this, &TTunerForm::RdBtnClick);
    connect(ZoomSb, &QScrollBar::valueChanged, this, &TTunerForm::ZoomSbChange);
    // Panel3 and Panel6 carry marks whose size follows the panel; Panel4 has none, so its resizing
    // is not connected.
    connect(Panel3, &TunerPanel::resized, this, &TTunerForm::FormResize);
    connect(Panel6, &TunerPanel::resized, this, &TTunerForm::FormResize);
    // Switches of the display redraw at once.
    for (QToolButton* b : { YB, RB, GB })
        connect(b, &QToolButton::toggled, this, [this] { GrShow(); });
    for (QCheckBox* c : { LiteCB, FFTCB, NormCB })
        connect(c, &QCheckBox::toggled, this, [this] { GrShow(); });
    // Of the three method buttons only RB2 is part of the view, so a change between RB1 and RB3
    // alters no picture and needs no redraw.
    connect(RB2, &QRadioButton::toggled, this, [this] { GrShow(); });

    // Set before applyControls, whose setChecked calls can emit toggled and so call GrShow;
    // calling an empty std::function throws. The lambdas above look GrShow up when they fire, so a
    // pass assigned later takes over for them too.
    GrShow = [this] { DrawPanels(); };
    applyControls(state_.Windows.Tuner);
    FormCreate();
}

void TTunerForm::FormCreate()
{
    // FFT1 is a member, so the callback goes away together with the window it points to.
    FFT1.OnGetData = [this](int index, TComplex& value) { GetDD(index, value); };
    FFT1.setNumSamples(16384);
}

// Takes stored settings into the sweep, the buttons and the presets. The edits keep their old text
// until showFields runs, and the curves are not resized here.
void TTunerForm::applyControls(const TunerControls& c)
{
    sweep_.LowFrequency = static_cast<double>(c.LowFrequency);
    sweep_.HighFrequency = static_cast<double>(c.HighFrequency);
    sweep_.FrequencyStep = static_cast<double>(c.FrequencyStep);
    // The value divides the curve levels when they are drawn, so a stored 0, infinity or NaN is
    // replaced by 1.
    sweep_.NormValue = c.NormValue != 0 && std::isfinite(c.NormValue) ? static_cast<double>(c.NormValue) : 1.0;
    // As radio buttons take a stored check one after another.
    if (c.RB1)
        RB1->setChecked(true);
    // The buttons share a parent and exclude each other, so the last stored flag wins: RB1 and RB3
    // both true leave RB3 checked. With no flag stored the checks stay as they were.
    if (c.RB2)
        RB2->setChecked(true);
    if (c.RB3)
        RB3->setChecked(true);
    for (size_t k = 0; k < 12; ++k)
        PresetFrequency[k] = static_cast<double>(c.PresetFrequency[k]);
    YB->setChecked(c.YB);
    RB->setChecked(c.RB);
    GB->setChecked(c.GB);
    ShowPreset();
}

// The reverse of applyControls. The zoom position and the LiteCB, FFTCB and NormCB switches are
// not included; they reach the drawing through view() alone.
TunerControls TTunerForm::controls() const
{
    TunerControls c;
    c.LowFrequency = sweep_.LowFrequency;
    c.HighFrequency = sweep_.HighFrequency;
    c.FrequencyStep = sweep_.FrequencyStep;
    c.NormValue = sweep_.NormValue;
    c.RB1 = RB1->isChecked();
    c.RB2 = RB2->isChecked();
    c.RB3 = RB3->isChecked();
    for (size_t k = 0; k < 12; ++k)
        c.PresetFrequency[k] = PresetFrequency[k];
    c.YB = YB->isChecked();
    c.RB = RB->isChecked();
    c.GB = GB->isChecked();
    return c;
}

// Copies the switches into a plain value, so the drawing functions work without access to the
// widgets.
TunerView TTunerForm::view() const
{
    TunerView v;
    v.YB = YB->isChecked();
    v.RB = RB->isChecked();
    v.GB = GB->isChecked();
    v.LiteCB = LiteCB->isChecked();
    v.NormCB = NormCB->isChecked();
    v.FFTCB = FFTCB->isChecked();
    v.RB2 = RB2->isChecked();
    v.ZoomPosition = ZoomSb->value();
    return v;
}

// Draws into the images first and then asks for repaints; update() only queues them, so the screen
// changes once control is back in the event loop. The result is passed on from DrawTunerPanels,
// and the panels are updated even when the pass was cut short.
bool TTunerForm::DrawPanels()
{
    const bool more = DrawTunerPanels(
        Panel3->image(), Panel6->image(), Panel4->image(), sweep_, FFT1, view(), state_.Frame.Closing);
    Panel3->update();
    Panel6->update();
    Panel4->update();
    return more;
}

void TTunerForm::ShowPreset()
{
    for (size_t k = 0; k < 12; ++k)
        F[k]->setText(PresetText(PresetFrequency[k]));
}

void TTunerForm::hideEvent(QHideEvent* event)
{
    // Hanging FormHide on the hide event covers closing the window as well as a direct hide().
    QWidget::hideEvent(event);
    FormHide();
}

// Setting a text makes the edit report a change, so the handlers below write the value back as it
// reads in the text, with the digits generalText gave it.
void TTunerForm::showFields()
{
    LFEdit->setText(generalText(sweep_.LowFrequency));
    MFEdit->setText(generalText(sweep_.HighFrequency));
    StepFEdit->setText(generalText(sweep_.FrequencyStep));
    NormEdit->setText(generalText(sweep_.NormValue));
}

void TTunerForm::FormShow()
{
    ShowPreset();
    Label4->setText(QString::number(2 * ZoomSb->value() + 1));
    showFields();
    // The curves take the new count; what they hold is kept, so curves read
    // from a file or stored survive hiding the window.
    int32_t count = 0;
    std::string error;
    // If the range and step give no valid count, the user sees the message and both the curves and
    // the cursor stay as they were.
    if (TunerPointCount(sweep_, 2, count, error)) {
        ResizeTunerCurves(sweep_, count);
        sweep_.PointIndex = 0;
    } else {
        errorBox(QString::fromStdString(error));
    }
    // Runs after the curves are sized, because the distance between the marks is divided by
    // PointCount.
    placeZoomMarks();
    FormResize();
}

void TTunerForm::FormHide()
{
    // The pointer is null when no action was passed in, and becomes null by itself if the action
    // is destroyed first.
    if (adjTunerMenu_)
        adjTunerMenu_->setChecked(false);
}

// Sets the x of S1, S2 and S3 and keeps their y, while FormResize keeps their x and sets y and
// height. Either can therefore run without undoing the other.
void TTunerForm::placeZoomMarks()
{
    S1->move(0, S1->y());
    // Half the zoomed stretch in pixels: a panel 1000 wide, zoom position 4 and 200 points give
    // 1000 * 4 / 200 = 20, so S2 and S3 stand 20 pixels either side of S1. The product is taken in
    // 64 bits, and without points both marks fall on S1.
    const int64_t d = sweep_.PointCount > 0 ? int64_t { Panel3->width() } * ZoomSb->value() / sweep_.PointCount : 0;
    S2->move(static_cast<int>(S1->x() - d), S2->y());
    S3->move(static_cast<int>(S1->x() + d), S3->y());
}

void TTunerForm::FormResize()
{
    S1->setGeometry(S1->x(), 0, 1, Panel3->height());
    // The zoom marks stop 4 pixels short of the top and bottom, unlike the full-height cursor. The
    // floor of 0 keeps the height from going negative in a panel lower than 8 pixels.
    S2->setGeometry(S2->x(), 4, 1, std::max(Panel3->height() - 8, 0));
    S3->setGeometry(S3->x(), 4, 1, std::max(Panel3->height() - 8, 0));
    S4->setGeometry(Panel6->width() / 2, 0, 1, Panel6->height());
}

// These handlers change the sweep's numbers only. The curves keep their length until StartBtnClick
// or FormShow works out a new count from them.
void TTunerForm::LFEditChange() { sweep_.LowFrequency = static_cast<double>(LFEdit->value()); }
void TTunerForm::MFEditChange() { sweep_.HighFrequency = static_cast<double>(MFEdit->value()); }
void TTunerForm::StepFEditChange() { sweep_.FrequencyStep = static_cast<double>(StepFEdit->value()); }

void TTunerForm::NormEditChange()
{
    // Zero cannot serve as a divisor. The nested call made by setText stores the 1, so this one
    // returns without storing the 0.
    if (NormEdit->value() == 0) {
        NormEdit->setText(QStringLiteral("1")); // and this runs again
        return;
    }
    sweep_.NormValue = static_cast<double>(NormEdit->value());
}

void TTunerForm::StartBtnClick()
{
    int32_t count = 0;
    std::string error;
    // Nothing is touched until the count is known to be valid, so a refused start leaves the
    // curves and the cursor alone.
    if (!TunerPointCount(sweep_, 1, count, error)) {
        errorBox(QString::fromStdString(error));
        return;
    }
    ResizeTunerCurves(sweep_, count);
    // Only the current curve is zeroed; the two stored ones remain for comparison.
    std::fill(sweep_.CurrentCurve.begin(), sweep_.CurrentCurve.end(), 0.0);
    sweep_.PointIndex = 0;
}

void TTunerForm::OnTopBtnClick()
{
    // Has to be read before the flag changes, since afterwards the window is hidden in either
    // case.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, OnTopBtn->isChecked());
    if (wasVisible)
        show(); // changing the flags hides a window
}

bool TTunerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The constructor tags the preset buttons; an object without the property gives an invalid
        // variant and is passed over.
        const QVariant tag = watched->property("tag");
        if (tag.isValid()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            F1MouseDown(tag.toInt(), mouse->button());
        }
    }
    // The press is not consumed, so the button still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

void TTunerForm::F1MouseDown(int tag, Qt::MouseButton button)
{
    if (button != Qt::RightButton || tag < 1 || tag > 12)
        return;
    // The cursor buttons move PointIndex without limits, so it may lie outside the sweep, where
    // there is no frequency to remember.
    if (sweep_.PointIndex < 0 || sweep_.PointIndex >= sweep_.PointCount)
        return;
    // With a low end of 48, a step of 0.25 and the cursor on point 10, this gives 48 + 10 * 0.25 =
    // 50.5.
    const double frequency = sweep_.LowFrequency + sweep_.PointIndex * sweep_.FrequencyStep;
    // The frequency is rounded to single precision, although the array holds doubles.
    PresetFrequency[static_cast<size_t>(tag - 1)] = static_cast<float>(frequency);
    ShowPreset();
}

void TTunerForm::LeftBClick()
{
    // No bound is applied here or in RightBClick; F1MouseDown tests the index and the zoomed panel
    // clips its stretch to the points that exist.
    --sweep_.PointIndex;
    GrShow();
}

void TTunerForm::RightBClick()
{
    ++sweep_.PointIndex;
    GrShow();
}

// Supplies sample number index of the transform's input: the frame's pixels read row by row from
// the top, as brightness. The value is zeroed first, so every early return yields 0, and the
// imaginary part stays 0.
void TTunerForm::GetDD(int index, TComplex& value)
{
    value = {};
    const FrameState& frame = state_.Frame;
    const int64_t w = frame.Header.biWidth;
    const int64_t h = frame.Header.biHeight;
    if (!frame.FrameAvailable || !frame.FrameBits || w <= 0 || h <= 0 || index < 0)
        return;
    const int64_t x = index % w;
    const int64_t y = index / w;
    if (y >= h)
        return; // samples past the frame's last row are 0
    // Rows are stored bottom first, 3 bytes a pixel with no gap between rows. In a 720 by 576
    // frame, index 1000 is x 280, y 1, and its offset is (574 * 720 + 280) * 3 = 1240680.
    const uint8_t* pixel = frame.FrameBits + ((h - 1 - y) * w + x) * 3;
    value.re = Luma(state_.Weights, pixel[2], pixel[1], pixel[0]);
}

// The whole vector is copied, so the stored curve also takes the length of the current one and
// later changes to the current curve do not reach it.
void TTunerForm::MemBtnClick() { sweep_.StoredCurve1 = sweep_.CurrentCurve; }
void TTunerForm::mem1btnClick() { sweep_.StoredCurve2 = sweep_.CurrentCurve; }
// Zeroes the values but keeps the length. Drawing stops at the shortest of the three curves, so an
// emptied vector here would blank the other two as well.
void TTunerForm::ClrBtnClick() { std::fill(sweep_.StoredCurve1.begin(), sweep_.StoredCurve1.end(), 0.0); }
void TTunerForm::clr1btnClick() { std::fill(sweep_.StoredCurve2.begin(), sweep_.StoredCurve2.end(), 0.0); }

QString TTunerForm::dialogFolder(const std::string& folder) const
{
    // Until a folder has been remembered, the dialogs open in the program's own.
    return QString::fromStdString(folder.empty() ? state_.App.ProgramDir : folder);
}

void TTunerForm::errorBox(const QString& text)
{
    vcl::showMessage(this, { QStringLiteral("Ошибка"), text, vcl::MessageIcon::Error });
}

void TTunerForm::WrBtnClick()
{
    TunerFileDirs& dirs = state_.Measurement.TunerDirs;
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Save;
    dialog.title = QString::fromUtf8(kSaveTitle);
    dialog.filter = QString::fromUtf8(kSaveFilter);
    dialog.defaultSuffix = QStringLiteral("gdt");
    dialog.folder = dialogFolder(dirs.TunerSaveDir);
    dialog.fileName = QString::fromStdString(dirs.TunerSaveName);
    dialog.overwritePrompt = true;
    // The image is taken before the dialog, as the sweep stood when asked.
    const TunerSweep image = sweep_;
    const auto chosen = vcl::runFileDialog(this, dialog);
    if (!chosen)
        return;
    const QFileInfo file(*chosen);
    // Folder and name are remembered before the file is written, so they serve the next dialog
    // even if writing fails.
    dirs.TunerSaveDir = file.absolutePath().toStdString();
    dirs.TunerSaveName = file.fileName().toStdString();
    std::string error;
    if (!WriteTunerCurveFile(file.absoluteFilePath().toStdString(), image, error))
        errorBox(QString::fromStdString(error));
}

void TTunerForm::RdBtnClick()
{
    TunerFileDirs& dirs = state_.Measurement.TunerDirs;
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Open;
    dialog.title = QString::fromUtf8(kOpenTitle);
    dialog.filter = QString::fromUtf8(kOpenFilter);
    dialog.defaultSuffix = QStringLiteral("gdt");
    dialog.folder = dialogFolder(dirs.TunerOpenDir);
    dialog.fileName = QString::fromStdString(dirs.TunerOpenName);
    const auto chosen = vcl::runFileDialog(this, dialog);
    if (!chosen)
        return;
    const QFileInfo file(*chosen);
    dirs.TunerOpenDir = file.absolutePath().toStdString();
    dirs.TunerOpenName = file.fileName().toStdString();
    // The file is read into a copy, so a failed read leaves the live sweep as it was, even if the
    // reader had already changed part of its target.
    TunerSweep read = sweep_;
    std::string error;
    if (!ReadTunerCurveFile(file.absoluteFilePath().toStdString(), read, error)) {
        errorBox(QString::fromStdString(error));
        return;
    }
    sweep_ = std::move(read);
    // The new sweep must be in place first: the fields and the marks are both derived from it, and
    // GrShow then draws it.
    showFields();
    placeZoomMarks();
    GrShow();
}

void TTunerForm::ZoomSbChange()
{
    // The zoom position counts points on each side of the cursor, so position 4 shows 2 * 4 + 1 =
    // 9 points, the same number DrawTunerZoomPanel uses.
    Label4->setText(QString::number(2 * ZoomSb->value() + 1));
    placeZoomMarks();
    GrShow();
}

} // namespace zelcam::measure
