/*
 * Builds the accumulation settings window in code and keeps it in step with state_.Accumulation.
 * Data moves two ways: FormShow copies the settings into the controls, and the toggled and
 * textChanged handlers write a user's change straight back, with no OK button. showing_ separates
 * the two, muting the handlers while FormShow fills the controls. ApplyEnabling then greys out
 * fields that the chosen buttons do not use. Sum copying, redrawing and sum files are handed to
 * the main form, so the MeasureState and TKedMainForm passed in must outlive the window.
 */
#include "measure/app/adjsum.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "measure/app/kedmain.h"
#include "measure/app/language.h"
#include "measure/bus/langtext.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {

namespace {

// Creates a child widget and gives it a caption where its type has one. The type tests run at
// compile time, since a group box has setTitle and no setText. A QLineEdit does have setText but
// is left out, so a caption passed for one would be ignored.
template <typename T> T* named(QWidget* parent, const char* name, const QString& caption = {})
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    if constexpr (std::is_same_v<T, QRadioButton> || std::is_same_v<T, QLabel> || std::is_same_v<T, QCheckBox>
        || std::is_same_v<T, QPushButton> || std::is_same_v<T, QToolButton>)
        w->setText(caption);
    if constexpr (std::is_same_v<T, QGroupBox>)
        w->setTitle(caption);
    return w;
}

QString floatText(Extended v) { return QString::fromStdString(text::formatGeneral(v)); }

} // namespace

TAdjSumForm::TAdjSumForm(MeasureState& state, TKedMainForm& main)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), state_(state), main_(main)
{
    setObjectName(QStringLiteral("AdjSumForm"));
    // Closing the window destroys it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Выбор параметров накопления"));

    GB1 = named<QGroupBox>(this, "GB1");
    RB1 = named<QRadioButton>(GB1, "RB1", QStringLiteral("Однократное"));
    RB2 = named<QRadioButton>(GB1, "RB2", QStringLiteral("Периодическое"));
    Label1 = named<QLabel>(GB1, "Label1");
    SumQuantEd = named<QLineEdit>(GB1, "SumQuantEd");
    auto* g1 = new QGridLayout(GB1);
    g1->addWidget(RB1, 0, 0);
    g1->addWidget(RB2, 0, 1);
    g1->addWidget(Label1, 1, 0);
    g1->addWidget(SumQuantEd, 1, 1);

    GB5 = named<QGroupBox>(this, "GB5");
    RB11 = named<QRadioButton>(GB5, "RB11", QStringLiteral("Простое суммирование"));
    RB12 = named<QRadioButton>(GB5, "RB12", QStringLiteral("Рекурсия"));
    Label8 = named<QLabel>(GB5, "Label8", QStringLiteral("S = A *"));
    RecAEd = named<QLineEdit>(GB5, "RecAEd");
    Label9 = named<QLabel>(GB5, "Label9", QStringLiteral("Кадр + B *"));
    RecBEd = named<QLineEdit>(GB5, "RecBEd");
    Label10 = named<QLabel>(GB5, "Label10", QStringLiteral("S"));
    auto* g5 = new QGridLayout(GB5);
    g5->addWidget(RB11, 0, 0, 1, 2);
    g5->addWidget(RB12, 0, 2, 1, 3);
    g5->addWidget(Label8, 1, 0);
    g5->addWidget(RecAEd, 1, 1);
    g5->addWidget(Label9, 1, 2);
    g5->addWidget(RecBEd, 1, 3);
    g5->addWidget(Label10, 1, 4);

    GB2 = named<QGroupBox>(this, "GB2");
    RB3 = named<QRadioButton>(GB2, "RB3", QStringLiteral("Усреднение"));
    RB4 = named<QRadioButton>(GB2, "RB4", QStringLiteral("Нормирование на максимум"));
    RB5 = named<QRadioButton>(GB2, "RB5", QStringLiteral("Нормирование на максимум и минимум"));
    RB6 = named<QRadioButton>(GB2, "RB6", QStringLiteral("Пересчет по формуле 1:"));
    RB10 = named<QRadioButton>(GB2, "RB10", QStringLiteral("Пересчет по формуле 2:"));
    RB13 = named<QRadioButton>(GB2, "RB13", QStringLiteral("Пересчет по формуле 3:"));
    Label2 = named<QLabel>(GB2, "Label2", QStringLiteral("( (Сумма /"));
    ZnObrEd = named<QLineEdit>(GB2, "ZnObrEd");
    Label3 = named<QLabel>(GB2, "Label3", QStringLiteral(") -"));
    MinusObrEd = named<QLineEdit>(GB2, "MinusObrEd");
    Label4 = named<QLabel>(GB2, "Label4", QStringLiteral(")"));
    Label5 = named<QLabel>(GB2, "Label5", QStringLiteral("-( (Сумма1 /"));
    ZnObrEd1 = named<QLineEdit>(GB2, "ZnObrEd1");
    Label6 = named<QLabel>(GB2, "Label6", QStringLiteral(") -"));
    MinusObrEd1 = named<QLineEdit>(GB2, "MinusObrEd1");
    Label7 = named<QLabel>(GB2, "Label7", QStringLiteral(")"));
    BitBtn1 = named<QPushButton>(GB2, "BitBtn1", QStringLiteral("Сумма > Сумма1"));
    ECB = named<QCheckBox>(GB2, "ECB");
    Elabel = named<QLabel>(GB2, "Elabel");
    EEdit = named<QLineEdit>(GB2, "EEdit");
    auto* g2 = new QGridLayout(GB2);
    int row = 0;
    for (QRadioButton* rb : { RB3, RB4, RB5, RB6, RB10, RB13 })
        g2->addWidget(rb, row++, 0, 1, 5);
    g2->addWidget(Label2, row, 0);
    g2->addWidget(ZnObrEd, row, 1);
    g2->addWidget(Label3, row, 2);
    g2->addWidget(MinusObrEd, row, 3);
    g2->addWidget(Label4, row++, 4);
    g2->addWidget(Label5, row, 0);
    g2->addWidget(ZnObrEd1, row, 1);
    g2->addWidget(Label6, row, 2);
    g2->addWidget(MinusObrEd1, row, 3);
    g2->addWidget(Label7, row++, 4);
    g2->addWidget(BitBtn1, row++, 0, 1, 2);
    g2->addWidget(ECB, row, 0, 1, 2);
    g2->addWidget(Elabel, row, 2, 1, 2);
    g2->addWidget(EEdit, row++, 4);

    GB3 = named<QGroupBox>(this, "GB3");
    RB7 = named<QRadioButton>(GB3, "RB7", QStringLiteral("Сохранение с выводом текущего изображения"));
    RB8 = named<QRadioButton>(GB3, "RB8", QStringLiteral("Сохранение с выводом промежуточного результата"));
    RB9 = named<QRadioButton>(GB3, "RB9", QStringLiteral("Сохранение с выводом результата"));
    auto* g3 = new QVBoxLayout(GB3);
    for (QRadioButton* rb : { RB7, RB8, RB9 })
        g3->addWidget(rb);

    GB4 = named<QGroupBox>(this, "GB4");
    WrBtn = named<QToolButton>(GB4, "WrBtn");
    WrBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    RdBtn = named<QToolButton>(GB4, "RdBtn");
    RdBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    auto* g4 = new QHBoxLayout(GB4);
    g4->addWidget(WrBtn);
    g4->addWidget(RdBtn);
    g4->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(GB1, 0, 0);
    layout->addWidget(GB5, 0, 1);
    layout->addWidget(GB2, 1, 0, 1, 2);
    layout->addWidget(GB3, 2, 0);
    layout->addWidget(GB4, 2, 1);

    // Tags and the three radio groups of one group box each.
    int tag = 1;
    // A Tag is the number stored in the settings when its button is chosen, so the order in these
    // lists matters. Numbering restarts at 1 for a new group: RB10 is fifth in its list and stores
    // 5, although its name says 10.
    for (QRadioButton* rb : { RB1, RB2 })
        rb->setProperty("Tag", tag++);
    tag = 1;
    for (QRadioButton* rb : { RB3, RB4, RB5, RB6, RB10, RB13 })
        rb->setProperty("Tag", tag++);
    tag = 1;
    for (QRadioButton* rb : { RB7, RB8, RB9 })
        rb->setProperty("Tag", tag++);
    tag = 1;
    for (QRadioButton* rb : { RB11, RB12 })
        rb->setProperty("Tag", tag++);

    AccumulationSettings& acc = state_.Accumulation;
    for (QRadioButton* rb : { RB1, RB2 })
        connect(rb, &QRadioButton::toggled, this, [this, rb, &acc](bool on) {
            // toggled fires for the button being switched off as well as for the one switched on.
            // Testing on makes one choice cause one write, and showing_ keeps the filling of the
            // form from writing.
            if (on && !showing_)
                acc.SumEndAction = rb->property("Tag").toInt();
        });
    for (QRadioButton* rb : { RB3, RB4, RB5, RB6, RB10, RB13 })
        connect(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
            if (on && !showing_)
                RB3Click(rb);
        });
    for (QRadioButton* rb : { RB7, RB8, RB9 })
        connect(rb, &QRadioButton::toggled, this, [this, rb, &acc](bool on) {
            if (on && !showing_)
                acc.SumResultUse = rb->property("Tag").toInt();
        });
    for (QRadioButton* rb : { RB11, RB12 })
        connect(rb, &QRadioButton::toggled, this, [this, rb, &acc](bool on) {
            if (on && !showing_) {
                acc.SumAlgorithm = rb->property("Tag").toInt();
                ApplyEnabling();
            }
        });
    // textChanged, unlike textEdited, also fires for setText. The two edit handlers depend on
    // this: they correct bad text with setText and let the repeated call store the corrected
    // value.
    connect(SumQuantEd, &QLineEdit::textChanged, this, [this, &acc] { CountEditChange(SumQuantEd, acc.SumLimit); });
    connect(EEdit, &QLineEdit::textChanged, this, [this, &acc] { CountEditChange(EEdit, acc.CopyPeriod); });
    // The two divisors fall back to 1 and refuse zero, the subtracted terms fall back to 0, and
    // these four ask for a redraw. The recursion factors below do not, so changing them leaves the
    // shown picture alone.
    connect(ZnObrEd, &QLineEdit::textChanged, this, [this, &acc] { FloatEditChange(ZnObrEd, acc.FormulaK1, true, "1", true); });
    connect(MinusObrEd, &QLineEdit::textChanged, this,
        [this, &acc] { FloatEditChange(MinusObrEd, acc.FormulaK2, false, "0", true); });
    connect(ZnObrEd1, &QLineEdit::textChanged, this,
        [this, &acc] { FloatEditChange(ZnObrEd1, acc.FormulaK3, true, "1", true); });
    connect(MinusObrEd1, &QLineEdit::textChanged, this,
        [this, &acc] { FloatEditChange(MinusObrEd1, acc.FormulaK4, false, "0", true); });
    connect(RecAEd, &QLineEdit::textChanged, this, [this, &acc] { FloatEditChange(RecAEd, acc.RecursionA, false, "1", false); });
    connect(RecBEd, &QLineEdit::textChanged, this, [this, &acc] { FloatEditChange(RecBEd, acc.RecursionB, false, "0", false); });
    for (QLineEdit* edit : { SumQuantEd, EEdit, ZnObrEd, MinusObrEd, ZnObrEd1, MinusObrEd1, RecAEd, RecBEd })
        edit->installEventFilter(this);
    connect(ECB, &QCheckBox::toggled, this, [this, &acc](bool on) {
        if (!showing_)
            acc.PeriodicCopy = on;
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { main_.CopySumToSum1(); });
    connect(WrBtn, &QToolButton::clicked, this, &TAdjSumForm::WrBtnClick);
    connect(RdBtn, &QToolButton::clicked, this, &TAdjSumForm::RdBtnClick);

    // This has to come before adjustSize, because the translated captions decide how wide the
    // window gets.
    FormShow();
    adjustSize();
    // Subtracting the window's own centre gives its top left corner. On a 1920x1080 screen at the
    // origin a 600x400 window goes to 959-299=660 and 539-199=340.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Loads captions and settings into the controls. setChecked and setText raise their signals at
// once, so without showing_ the values would be parsed back from their own text and stored again,
// and choosing the processing button could trigger a redraw.
void TAdjSumForm::FormShow()
{
    showing_ = true;
    const MeasureState& s = state_;
    setWindowTitle(LangText(s, 45));
    GB1->setTitle(LangText(s, 46));
    GB5->setTitle(LangText(s, 271));
    RB11->setText(LangText(s, 272));
    RB12->setText(LangText(s, 273));
    RB1->setText(LangText(s, 47));
    RB2->setText(LangText(s, 48));
    Label1->setText(LangText(s, 49));
    GB2->setTitle(LangText(s, 50));
    RB3->setText(LangText(s, 51));
    RB4->setText(LangText(s, 52));
    RB5->setText(LangText(s, 53));
    BitBtn1->setText(LangText(s, 55));
    Label2->setText(LangText(s, 56));
    GB3->setTitle(LangText(s, 58));
    RB7->setText(LangText(s, 59));
    RB8->setText(LangText(s, 60));
    RB9->setText(LangText(s, 61));
    GB4->setTitle(LangText(s, 62));
    WrBtn->setToolTip(LangText(s, 63));
    RdBtn->setToolTip(LangText(s, 64));
    ECB->setText(LangText(s, 215));
    Elabel->setText(LangText(s, 216));

    // A stored value outside the known ones still selects a button: anything but 2 shows as the
    // first choice here, and the two lists below are clamped. The settings themselves stay as they
    // were, since the handlers are muted.
    const AccumulationSettings& acc = s.Accumulation;
    (acc.SumAlgorithm == 2 ? RB12 : RB11)->setChecked(true);
    (acc.SumEndAction == 2 ? RB2 : RB1)->setChecked(true);
    QRadioButton* processing[] = { RB3, RB4, RB5, RB6, RB10, RB13 };
    // The array must keep the Tag order of the constructor, because the stored number minus 1 is
    // the index: 5 selects RB10, while 0 clamps to RB3 and 9 to RB13.
    processing[std::clamp(acc.SumProcessing, 1, 6) - 1]->setChecked(true);
    QRadioButton* use[] = { RB7, RB8, RB9 };
    use[std::clamp(acc.SumResultUse, 1, 3) - 1]->setChecked(true);
    SumQuantEd->setText(QString::number(acc.SumLimit));
    ZnObrEd->setText(floatText(acc.FormulaK1));
    MinusObrEd->setText(floatText(acc.FormulaK2));
    ZnObrEd1->setText(floatText(acc.FormulaK3));
    MinusObrEd1->setText(floatText(acc.FormulaK4));
    RecAEd->setText(floatText(acc.RecursionA));
    RecBEd->setText(floatText(acc.RecursionB));
    ECB->setChecked(acc.PeriodicCopy);
    EEdit->setText(QString::number(acc.CopyPeriod));
    // The muted handlers skipped their enabling step, so it is done once here from the final
    // button states.
    showing_ = false;
    ApplyEnabling();
}

void TAdjSumForm::ApplyEnabling()
{
    const bool formula = RB6->isChecked() || RB10->isChecked() || RB13->isChecked();
    // Formulas 2 and 3 subtract a second term, formula 1 does not. With RB6 chosen the first row
    // is enabled and the second is grey; with RB10 or RB13 both are enabled.
    const bool second = RB10->isChecked() || RB13->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*> { Label2, Label3, Label4, ZnObrEd, MinusObrEd })
        w->setEnabled(formula);
    for (QWidget* w : std::initializer_list<QWidget*> { Label5, Label6, Label7, ZnObrEd1, MinusObrEd1 })
        w->setEnabled(second);
    Label5->setText(RB13->isChecked() ? QStringLiteral("-( (Ср.Суммы /") : QStringLiteral("-( (Сумма1 /"));
    for (QWidget* w : std::initializer_list<QWidget*> { Label8, Label9, Label10, RecAEd, RecBEd })
        w->setEnabled(RB12->isChecked());
}

// Serves the six processing buttons. The new number is stored before the redraw is requested, so
// that the main form finds it in the shared state.
void TAdjSumForm::RB3Click(QRadioButton* sender)
{
    state_.Accumulation.SumProcessing = sender->property("Tag").toInt();
    ApplyEnabling();
    if (state_.Frame.WorkMode == 1)
        main_.ShowSumStopFrame();
}

// Filters typed characters for the eight edits. Returning true swallows the key, false lets it
// reach the edit. Pasted text is not checked here, which is why the change handlers validate
// again.
bool TAdjSumForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    if (typed.isEmpty() || !typed[0].isPrint())
        return false; // editing and movement keys pass
    const QChar c = typed[0];
    // isDigit accepts digits of other scripts too, so the range test keeps just 0 to 9. The count
    // edits take nothing else; the number edits also take a point and a minus, so a comma beeps.
    bool pass = c.isDigit() && c.unicode() < 128;
    if (watched != SumQuantEd && watched != EEdit)
        pass = pass || c == QLatin1Char('.') || c == QLatin1Char('-');
    if (!pass) {
        vcl::beep();
        return true;
    }
    return false;
}

// Stores a count when the text is a number in range, otherwise rewrites the text. The rewrite
// re-enters this method through textChanged, and that inner call does the storing, so the outer
// one returns without touching member.
void TAdjSumForm::CountEditChange(QLineEdit* edit, int32_t& member)
{
    if (showing_)
        return;
    QString t = edit->text();
    if (t.isEmpty()) {
        vcl::beep();
        edit->setText(QStringLiteral("1")); // comes back here
        return;
    }
    const auto number = text::parseInt64(t.toStdString());
    // Drops the last character and tries again: 1000000 becomes 100000, which is in range and
    // stored, and 12ab goes through 12a to 12. Text with nothing left becomes 1.
    if (!number || *number > 100000) {
        vcl::beep();
        t.chop(1);
        edit->setText(t.isEmpty() ? QStringLiteral("1") : t);
        edit->setCursorPosition(edit->text().size());
        return;
    }
    if (*number <= 0) {
        edit->setText(QStringLiteral("1"));
        return;
    }
    member = static_cast<int32_t>(*number);
}

// Uses the same re-entry as CountEditChange, without a range limit. divisor rules out zero,
// fallback replaces empty text, and redraw asks the main form for a new picture.
void TAdjSumForm::FloatEditChange(QLineEdit* edit, Extended& member, bool divisor, const char* fallback, bool redraw)
{
    if (showing_)
        return;
    QString t = edit->text();
    if (t.isEmpty()) {
        vcl::beep();
        edit->setText(QString::fromLatin1(fallback));
        return;
    }
    const auto number = text::parseFloat(t.toStdString());
    // While the text is such a beginning, member keeps its last good value.
    if (!number) {
        // A sign or a point alone is on its way to a number.
        if (t == QStringLiteral("-") || t == QStringLiteral(".") || t == QStringLiteral("-."))
            return;
        vcl::beep();
        t.chop(1);
        edit->setText(t.isEmpty() ? QString::fromLatin1(fallback) : t);
        edit->setCursorPosition(edit->text().size());
        return;
    }
    if (divisor && *number == 0) {
        edit->setText(QStringLiteral("1"));
        return;
    }
    // Compared before the store, so that an edit which leaves the value equal, such as 1.5 to
    // 1.50, does not redraw.
    const bool changed = member != *number;
    member = *number;
    if (redraw && changed && state_.Frame.WorkMode == 1)
        main_.ShowSumStopFrame();
}

// Takes the name from ChooseSumFile when that is set and from a file dialog otherwise. An empty
// name means cancelled in both cases, and then nothing is written.
void TAdjSumForm::WrBtnClick()
{
    std::string file;
    if (ChooseSumFile) {
        file = ChooseSumFile(true);
    } else {
        QFileDialog dialog(this, LangText(state_, 201), QString::fromStdString(state_.App.ProgramDir),
            QString::fromStdString(DialogFilter(LangText(state_, 203).toStdString())));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets .sum: night becomes night.sum.
        dialog.setDefaultSuffix(QStringLiteral("sum"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first().toStdString();
    }
    if (!file.empty())
        main_.WriteSumFile(file);
}

void TAdjSumForm::RdBtnClick()
{
    std::string file;
    if (ChooseSumFile) {
        file = ChooseSumFile(false);
    } else {
        QFileDialog dialog(this, LangText(state_, 202), QString::fromStdString(state_.App.ProgramDir),
            QString::fromStdString(DialogFilter(LangText(state_, 203).toStdString())));
        // Reading needs a file that is already there, so the dialog accepts nothing else.
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first().toStdString();
    }
    if (!file.empty())
        main_.ReadSumFile(file);
}

} // namespace zelcam::measure
