/*
 * Lets the user change the picture-saving settings and writes each change into the shared state as
 * it happens, so there is no OK or Cancel step. The constructor loads the stored values into the
 * controls and connects the signals last. FormShow then supplies the translated texts and the
 * value labels. After that a changed control runs its handler, which refreshes what depends on it
 * and stores the new value. The frame count is kept apart from the other settings, in the
 * measurement part of the state.
 */
#include "measure/dialogs/adjsave.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "measure/bus/langtext.h"
#include "platform/vcl/centredwindow.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

namespace {

// Sets the object name and hands the widget back with its own type, so that creating, naming and
// assigning fit in one expression.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QScrollBar* bar(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* b = named(new QScrollBar(Qt::Horizontal, parent), name);
    // The range comes before the value, because a scroll bar limits a value to the range it has at
    // that moment.
    b->setRange(min, max);
    b->setValue(value);
    return b;
}

} // namespace

TAdjSaveForm::TAdjSaveForm(MeasureState& state, QWidget* parent)
    : CentredWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("AdjSaveForm"));
    const PictureSaveControls& stored = state_.Windows.AdjSave;

    ColorGB = named(new QGroupBox(this), "ColorGB");
    ColorCB = named(new QCheckBox(ColorGB), "ColorCB");
    ColorCB->setChecked(stored.ColorCB);
    (new QVBoxLayout(ColorGB))->addWidget(ColorCB);

    JPEGGB = named(new QGroupBox(this), "JPEGGB");
    UseJPEGCB = named(new QCheckBox(JPEGGB), "UseJPEGCB");
    UseJPEGCB->setChecked(stored.UseJPEGCB);
    JPEGQualityL = named(new QLabel(JPEGGB), "JPEGQualityL");
    JpegQualitySB = bar(JPEGGB, "JpegQualitySB", Range::JpegQuality.Min, Range::JpegQuality.Max,
        Range::JpegQuality.clamp(stored.JpegQuality));
    JpegQualityL1 = named(new QLabel(JPEGGB), "JpegQualityL1");
    auto* jpeg = new QGridLayout(JPEGGB);
    jpeg->addWidget(UseJPEGCB, 0, 0, 1, 2);
    jpeg->addWidget(JPEGQualityL, 1, 0);
    jpeg->addWidget(JpegQualityL1, 1, 1, Qt::AlignRight);
    jpeg->addWidget(JpegQualitySB, 2, 0, 1, 2);

    CycleSaveGB = named(new QGroupBox(this), "CycleSaveGB");
    IntL = named(new QLabel(CycleSaveGB), "IntL");
    SaveIntervalSB = bar(CycleSaveGB, "SaveIntervalSB", Range::SaveInterval.Min, Range::SaveInterval.Max,
        Range::SaveInterval.clamp(stored.SaveInterval));
    SaveIntervalL = named(new QLabel(CycleSaveGB), "SaveIntervalL");
    DirL = named(new QLabel(CycleSaveGB), "DirL");
    DLB1 = named(new QLineEdit(CycleSaveGB), "DLB1");
    DLB1->setReadOnly(true);
    DLB1->setText(QString::fromStdString(stored.CycleSaveFolder));
    DCB1 = named(new QToolButton(CycleSaveGB), "DCB1");
    DCB1->setText(QStringLiteral("..."));
    QLabel_ = named(new QLabel(CycleSaveGB), "QLabel");
    QEdit = named(new vcl::NumberEdit(CycleSaveGB), "QEdit");
    // The upper limit is left to the edit itself, while QEditChange enforces the lower one.
    QEdit->setMaximum(Range::CycleFrameCount.Max);
    QEdit->setDefaultText(QStringLiteral("1"));
    QEdit->setMaxLength(5);
    auto* cycle = new QGridLayout(CycleSaveGB);
    cycle->addWidget(IntL, 0, 0);
    cycle->addWidget(SaveIntervalL, 0, 1, Qt::AlignRight);
    cycle->addWidget(SaveIntervalSB, 1, 0, 1, 2);
    cycle->addWidget(DirL, 2, 0, 1, 2);
    cycle->addWidget(DLB1, 3, 0);
    cycle->addWidget(DCB1, 3, 1);
    cycle->addWidget(QLabel_, 4, 0);
    cycle->addWidget(QEdit, 4, 1);
    CycleSaveGB->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ColorGB);
    layout->addWidget(JPEGGB);
    layout->addWidget(CycleSaveGB);

    // Connected after the stored values are in place, so loading them runs no handler and writes
    // nothing back to the state.
    connect(UseJPEGCB, &QCheckBox::toggled, this, &TAdjSaveForm::UseJPEGCBClick);
    connect(JpegQualitySB, &QScrollBar::valueChanged, this, &TAdjSaveForm::JpegQualitySBChange);
    connect(SaveIntervalSB, &QScrollBar::valueChanged, this, &TAdjSaveForm::SaveIntervalSBChange);
    connect(QEdit, &vcl::NumberEdit::changed, this, &TAdjSaveForm::QEditChange);
    connect(DCB1, &QToolButton::clicked, this, &TAdjSaveForm::DCB1Click);
    // The parameter file keeps what the controls show.
    connect(ColorCB, &QCheckBox::toggled, this, [this](bool on) { state_.Windows.AdjSave.ColorCB = on; });
}

// Handlers run only on a change, so the two value labels and the enabled state of the quality
// controls are brought in line here. The frame count is also read here and not in the constructor,
// so each call picks up the current one.
void TAdjSaveForm::FormShow()
{
    setWindowTitle(LangText(state_, 259));
    ColorGB->setTitle(LangText(state_, 260));
    ColorCB->setText(LangText(state_, 10));
    JPEGGB->setTitle(LangText(state_, 261));
    UseJPEGCB->setText(LangText(state_, 262));
    JPEGQualityL->setText(LangText(state_, 263));
    CycleSaveGB->setTitle(LangText(state_, 264));
    IntL->setText(LangText(state_, 265));
    DirL->setText(LangText(state_, 266));
    QLabel_->setText(LangText(state_, 267));
    SaveIntervalL->setText(QString::number(SaveIntervalSB->value()));
    JpegQualityL1->setText(QString::number(JpegQualitySB->value()));
    UseJPEGCBClick();
    QEdit->setText(QString::number(state_.Measurement.CycleSave.CycleFrameCount));
}

// Runs on a toggle and directly from FormShow, so it reads the check box and takes no argument.
// Storing the same value again does no harm.
void TAdjSaveForm::UseJPEGCBClick()
{
    const bool on = UseJPEGCB->isChecked();
    JPEGQualityL->setEnabled(on);
    JpegQualityL1->setEnabled(on);
    JpegQualitySB->setEnabled(on);
    state_.Windows.AdjSave.UseJPEGCB = on;
}

void TAdjSaveForm::JpegQualitySBChange()
{
    JpegQualityL1->setText(QString::number(JpegQualitySB->value()));
    state_.Windows.AdjSave.JpegQuality = JpegQualitySB->value();
}

void TAdjSaveForm::SaveIntervalSBChange()
{
    SaveIntervalL->setText(QString::number(SaveIntervalSB->value()));
    state_.Windows.AdjSave.SaveInterval = SaveIntervalSB->value();
}

void TAdjSaveForm::QEditChange()
{
    if (QEdit->value() < Range::CycleFrameCount.Min) {
        // Setting the text emits the change signal, so a nested call stores the 1. The return
        // keeps the outer call from going on to store as well: for "0" the state goes straight to
        // 1 and never holds 0.
        QEdit->setText(QStringLiteral("1")); // and this runs again
        return;
    }
    // The narrowing needs the upper limit of the range to fit in 16 bits.
    state_.Measurement.CycleSave.CycleFrameCount = static_cast<int16_t>(QEdit->value());
}

// The label's translated text serves as the dialog title, so FormShow must have run for it to be
// filled. A cancelled dialog returns no folder and leaves both the line and the stored folder as
// they were.
void TAdjSaveForm::DCB1Click()
{
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Folder;
    dialog.title = DirL->text();
    dialog.folder = DLB1->text();
    if (const auto folder = vcl::runFileDialog(this, dialog)) {
        DLB1->setText(*folder);
        state_.Windows.AdjSave.CycleSaveFolder = folder->toStdString();
    }
}

} // namespace zelcam::measure
