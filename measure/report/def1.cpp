/*
 * Builds the window that edits the Defect3 settings inside the shared MeasureState and starts the
 * RTF report. Control handlers write straight into those settings, and FormShow copies them back
 * into the controls whenever the window is shown. While it does so, showing_ keeps the scroll
 * bar's own signal from moving the zone. The zone is a size and two offsets in percent, and the
 * handlers that change it keep offset plus size within 100. Saving runs from WrBtnClick through
 * SaveDialog to the member WrRTF, which calls the free function of the same name and shows its
 * error.
 */
#include "measure/report/def1.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <ctime>

#include "measure/bus/langtext.h"
#include "measure/report/defect_report.h"
#include "measure/report/ontop.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

// Points to the window constructed last, and is null before the first one and after that one is
// destroyed.
TDef1Form* Def1Form = nullptr;

namespace {

QToolButton* arrow(QWidget* parent, const char* name, Qt::ArrowType type)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(type);
    return b;
}

// The maximum is the upper limit of the setting behind the field: 255 for Threshold, 16 for
// DefectCount.
vcl::NumberEdit* numberEdit(QWidget* parent, const char* name, int maximum)
{
    auto* e = new vcl::NumberEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximum(maximum);
    e->setDefaultText(QStringLiteral("0"));
    return e;
}

// Works for any widget with setText; with an empty text the caption is left for later, as with
// CenterBtn, which FormShow fills from the language texts.
template <typename T> T* named(T* w, const char* name, const QString& text = {})
{
    w->setObjectName(QString::fromLatin1(name));
    if (!text.isEmpty())
        w->setText(text);
    return w;
}

} // namespace

// The form keeps a reference to the state, so the state must outlive it. It has no parent widget,
// so Qt does not delete it along with another window.
TDef1Form::TDef1Form(MeasureState& state) : QWidget(nullptr, Qt::Window), state_(state)
{
    setObjectName(QStringLiteral("Def1Form"));
    ZoneSB = new QScrollBar(Qt::Horizontal, this);
    ZoneSB->setObjectName(QStringLiteral("ZoneSB"));
    ZoneSB->setRange(1, 100);
    ZoneL = named(new QLabel(this), "ZoneL");
    UpB = arrow(this, "UpB", Qt::UpArrow);
    DownB = arrow(this, "DownB", Qt::DownArrow);
    LeftB = arrow(this, "LeftB", Qt::LeftArrow);
    RightB = arrow(this, "RightB", Qt::RightArrow);
    CenterBtn = named(new QPushButton(this), "CenterBtn");
    PorogEd1 = numberEdit(this, "PorogEd1", 255);
    Edit1 = numberEdit(this, "Edit1", 16);
    // Radio buttons exclude each other within one parent. Each pair therefore has its own group
    // box; under a common parent, choosing a zone would clear the choice of mode.
    auto* zoneGroup = new QGroupBox(this);
    Rb1 = named(new QRadioButton(zoneGroup), "Rb1", QStringLiteral("Central zone"));
    RB2 = named(new QRadioButton(zoneGroup), "RB2", QStringLiteral("All points"));
    CB1 = named(new QCheckBox(this), "CB1", QStringLiteral("Even lines"));
    CB2 = named(new QCheckBox(this), "CB2", QStringLiteral("Odd lines"));
    auto* modeGroup = new QGroupBox(this);
    RB3 = named(new QRadioButton(modeGroup), "RB3", QStringLiteral("Fixed level"));
    RB4 = named(new QRadioButton(modeGroup), "RB4", QStringLiteral("Points quantity"));
    DefPanel = named(new QLabel(this), "DefPanel");
    DefPanel->setToolTip(QStringLiteral("[78]"));
    DefPanel->setStyleSheet(QStringLiteral("background: black; color: white; padding: 2px;"));
    RE1 = new QTextEdit(this);
    RE1->setObjectName(QStringLiteral("RE1"));
    RE1->setReadOnly(true);
    WrBtn = named(new QToolButton(this), "WrBtn");
    WrBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    WrBtn->setToolTip(QStringLiteral("Запись отчета о дефектах в формате RTF"));
    OnTopBtn = makeOnTopButton(this);

    auto* zl = new QVBoxLayout(zoneGroup);
    zl->addWidget(Rb1);
    zl->addWidget(RB2);
    // Adding PorogEd1 and Edit1 to this layout also moves them from the form into modeGroup, so
    // each field sits under the radio button it belongs to.
    auto* ml = new QVBoxLayout(modeGroup);
    ml->addWidget(RB3);
    ml->addWidget(PorogEd1);
    ml->addWidget(RB4);
    ml->addWidget(Edit1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(WrBtn, 0, 0);
    grid->addWidget(OnTopBtn, 0, 1);
    grid->addWidget(DefPanel, 0, 2, 1, 2);
    grid->addWidget(ZoneSB, 1, 0, 1, 3);
    grid->addWidget(ZoneL, 1, 3);
    grid->addWidget(UpB, 2, 1);
    grid->addWidget(LeftB, 3, 0);
    grid->addWidget(CenterBtn, 3, 1);
    grid->addWidget(RightB, 3, 2);
    grid->addWidget(DownB, 4, 1);
    grid->addWidget(zoneGroup, 5, 0, 1, 2);
    grid->addWidget(modeGroup, 5, 2, 1, 2);
    grid->addWidget(CB1, 6, 0, 1, 2);
    grid->addWidget(CB2, 6, 2, 1, 2);
    grid->addWidget(RE1, 7, 0, 1, 4);

    // The lambdas below outlive the constructor, but d refers to the settings inside state_, not
    // to a local copy, so the captured reference stays valid as long as the state does.
    DefectSettings3& d = state_.Measurement.Defect3;
    // Connected only after setRange above: raising the minimum to 1 moves the bar from 0 and
    // signals a change, which would otherwise overwrite the stored zone size with 1.
    connect(ZoneSB, &QScrollBar::valueChanged, this, &TDef1Form::ZoneSBChange);
    connect(PorogEd1, &vcl::NumberEdit::changed, this, &TDef1Form::PorogEd1Change);
    connect(Edit1, &vcl::NumberEdit::changed, this, &TDef1Form::Edit1Change);
    connect(UpB, &QToolButton::clicked, this, &TDef1Form::UpBClick);
    connect(DownB, &QToolButton::clicked, this, &TDef1Form::DownBClick);
    connect(LeftB, &QToolButton::clicked, this, &TDef1Form::LeftBClick);
    connect(RightB, &QToolButton::clicked, this, &TDef1Form::RightBClick);
    connect(CenterBtn, &QPushButton::clicked, this, &TDef1Form::CenterBtnClick);
    connect(WrBtn, &QToolButton::clicked, this, &TDef1Form::WrBtnClick);
    // The buttons use clicked, which setChecked does not emit, so FormShow can set them without
    // writing to the settings.
    connect(Rb1, &QRadioButton::clicked, this, [&d] { d.ByCentralZone = true; });
    connect(RB2, &QRadioButton::clicked, this, [&d] { d.ByCentralZone = false; });
    connect(RB3, &QRadioButton::clicked, this, [&d] { d.ByThreshold = true; });
    connect(RB4, &QRadioButton::clicked, this, [&d] { d.ByThreshold = false; });
    connect(CB1, &QCheckBox::clicked, this, [this, &d] { d.EvenLines = CB1->isChecked(); });
    connect(CB2, &QCheckBox::clicked, this, [this, &d] { d.OddLines = CB2->isChecked(); });
    SaveDialog = [this](QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Запись отчета о дефектах в формате RTF"),
            QString::fromStdString(state_.App.ProgramDir), QStringLiteral("RTF files (*.rtf)"));
    };
    Def1Form = this;
}

TDef1Form::~TDef1Form()
{
    // A newer window may have taken over the pointer; it must not be cleared by an older one going
    // away.
    if (Def1Form == this)
        Def1Form = nullptr;
}

void TDef1Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TDef1Form::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit formHidden();
}

// Loads the settings into the controls. Not only the controls change: out-of-range zone values are
// corrected in the state as well.
void TDef1Form::FormShow()
{
    showing_ = true;
    setWindowTitle(QStringLiteral("Подсчет дефектов 3"));
    OnTopBtn->setToolTip(LangText(state_, 36));
    CenterBtn->setText(LangText(state_, 231));
    DefectSettings3& d = state_.Measurement.Defect3;
    // Settings from a damaged file are brought into their ranges first.
    d.ZoneSize = Range::ZoneSize.clamp(d.ZoneSize);
    // The size has to be clamped before the offsets, since it sets their upper limit: with size 60
    // a stored offset of 70 becomes 40.
    d.ZoneOffsetX = std::clamp(d.ZoneOffsetX, 0, 100 - d.ZoneSize);
    d.ZoneOffsetY = std::clamp(d.ZoneOffsetY, 0, 100 - d.ZoneSize);
    Rb1->setChecked(d.ByCentralZone);
    RB2->setChecked(!d.ByCentralZone);
    CB1->setChecked(d.EvenLines);
    CB2->setChecked(d.OddLines);
    RB3->setChecked(d.ByThreshold);
    RB4->setChecked(!d.ByThreshold);
    // Both values are read before either field is set. The handlers of these fields do not test
    // showing_, so a change signalled by setText is written back to the settings.
    const int threshold = d.Threshold, count = d.DefectCount;
    PorogEd1->setText(QString::number(threshold));
    Edit1->setText(QString::number(count));
    // ZoneSBChange returns at once here because showing_ is set, so the stored offsets stay as
    // they are and the label has to be updated separately.
    ZoneSB->setValue(d.ZoneSize);
    showZone();
    showing_ = false;
}

void TDef1Form::showZone() { ZoneL->setText(QString::number(state_.Measurement.Defect3.ZoneSize) + QStringLiteral("%")); }

// Resizes the zone about its centre. Size 40 at offset 30 has its centre at 50, so size 60 moves
// the offset to 20. Near an edge the zone is pushed back inside: size 20 at offset 80 has its
// centre at 90, and size 40 would start at 70 but is held at 60. The centre is taken from the
// stored values each time, so a zone pushed inward does not return to its old place when made
// smaller again.
void TDef1Form::ZoneSBChange()
{
    if (showing_)
        return;
    DefectSettings3& d = state_.Measurement.Defect3;
    const int h = d.ZoneSize / 2;
    const int cx = d.ZoneOffsetX + h, cy = d.ZoneOffsetY + h;
    const int s = ZoneSB->value();
    d.ZoneSize = s;
    d.ZoneOffsetX = std::clamp(cx - s / 2, 0, 100 - s);
    d.ZoneOffsetY = std::clamp(cy - s / 2, 0, 100 - s);
    showZone();
}

void TDef1Form::PorogEd1Change() { state_.Measurement.Defect3.Threshold = static_cast<int32_t>(PorogEd1->value()); }

void TDef1Form::Edit1Change() { state_.Measurement.Defect3.DefectCount = static_cast<int32_t>(Edit1->value()); }

// The arrow buttons move the zone by one percent per click and stop at the picture's edge.
void TDef1Form::UpBClick()
{
    auto& d = state_.Measurement.Defect3;
    d.ZoneOffsetY = std::max(d.ZoneOffsetY - 1, 0);
}

// The far limit depends on the size: a zone of 30 percent stops at offset 70.
void TDef1Form::DownBClick()
{
    auto& d = state_.Measurement.Defect3;
    d.ZoneOffsetY = std::min(d.ZoneOffsetY + 1, 100 - d.ZoneSize);
}

void TDef1Form::LeftBClick()
{
    auto& d = state_.Measurement.Defect3;
    d.ZoneOffsetX = std::max(d.ZoneOffsetX - 1, 0);
}

void TDef1Form::RightBClick()
{
    auto& d = state_.Measurement.Defect3;
    d.ZoneOffsetX = std::min(d.ZoneOffsetX + 1, 100 - d.ZoneSize);
}

// Integer division puts an odd remainder on the far side: size 45 gives offset 27 and leaves 28
// beyond the zone.
void TDef1Form::CenterBtnClick()
{
    auto& d = state_.Measurement.Defect3;
    d.ZoneOffsetX = d.ZoneOffsetY = (100 - d.ZoneSize) / 2;
}

void TDef1Form::WrBtnClick()
{
    // The report is of the still picture; in capture mode the defect list
    // belongs to the live pictures instead.
    if (state_.Frame.WorkMode != 1) {
        vcl::showMessage(this, { QString(), QStringLiteral("The defect report is written in processing mode, of the still picture."),
                                   vcl::MessageIcon::Information });
        return;
    }
    // An unset SaveDialog counts as a cancelled one.
    QString file = SaveDialog ? SaveDialog(this) : QString();
    if (file.isEmpty())
        return;
    // Only a name without a dot gets the extension: "report" becomes "report.rtf", while
    // "report.txt" is kept. The name is tested without its folder, so a dot in a folder's name
    // does not count.
    if (!file.endsWith(QStringLiteral(".rtf"), Qt::CaseInsensitive) && !QFileInfo(file).fileName().contains('.'))
        file += QStringLiteral(".rtf");
    WrRTF(file);
}

// The member hides the free function of the same name, hence the measure:: below. The report
// carries the time of this call.
bool TDef1Form::WrRTF(const QString& fileName)
{
    std::string error;
    if (measure::WrRTF(state_, fileName.toStdString(), ReportDateTime(std::time(nullptr)), error))
        return true;
    vcl::showMessage(this, { QString(), QString::fromStdString(error), vcl::MessageIcon::Error });
    return false;
}

} // namespace zelcam::measure
