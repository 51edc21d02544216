/*
 * Keeps the luminance weights and the input scales in the shared MeasureState in step with an edit
 * window. The weight edits all go through weightChange, which refuses a set of three zeros and
 * then refreshes the fallback texts and the displayed sum. A scale is stored in two stages:
 * Edit1Edited takes each usable text during typing, and Edit1Change settles the value when editing
 * ends. Both find the entry through CurrentInput, which counts from 1 and is clamped before use.
 * FormShow reloads the edits and labels from the state.
 */
#include "measure/dialogs/yrgb.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "measure/bus/langtext.h"
#include "platform/vcl/centredwindow.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

vcl::NumberEdit* weightEdit(QWidget* parent, const char* name)
{
    auto* edit = new vcl::NumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Four characters are just enough for the largest weight, 1000.
    edit->setMaxLength(4);
    edit->setMaximum(1000);
    edit->setMaximumWidth(60);
    return edit;
}

// A scale the measurements can divide by.
std::optional<Extended> usableScale(const QString& text)
{
    const auto value = text::parseFloat(text.toStdString());
    // Zero is refused along with text that is no finite number; a negative scale passes.
    if (!value || !std::isfinite(*value) || *value == 0)
        return std::nullopt;
    return value;
}

} // namespace

QString ScaleText(Extended scale) { return QString::fromStdString(text::formatExponent(scale, 4, 4)); }

void ScaleEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Keys without text, such as the arrows, and Ctrl or Alt combinations pass unfiltered. Pasted
    // text therefore skips this check and is judged by usableScale.
    if (!typed.isEmpty() && !shortcut) {
        const QChar c = typed.front();
        // Control keys (backspace, Return that ends the entry) pass.
        const bool allowed = (c >= u'0' && c <= u'9') || c.unicode() < 0x20 || QStringLiteral(".eE+-").contains(c);
        if (!allowed) {
            vcl::beep();
            // Accepting the event keeps the dropped key from travelling on to the parent widget.
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

TYForm::TYForm(MeasureState& state, QWidget* parent)
    : CentredWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("YForm"));

    Label1 = label(this, "Label1", QStringLiteral("Y =( R x"));
    REd = weightEdit(this, "REd");
    Label2 = label(this, "Label2", QStringLiteral("+ G x"));
    GEd = weightEdit(this, "GEd");
    Label3 = label(this, "Label3", QStringLiteral("+ B x"));
    Bed = weightEdit(this, "Bed");
    Label4 = label(this, "Label4");
    auto* weights = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*> { Label1, REd, Label2, GEd, Label3, Bed, Label4 })
        weights->addWidget(w);
    weights->addStretch();

    Label5 = label(this, "Label5");
    Edit1 = new ScaleEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label6 = label(this, "Label6");
    auto* scale = new QHBoxLayout;
    scale->addWidget(Label5);
    scale->addWidget(Edit1);
    scale->addWidget(Label6);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    for (int i = 0; i < kInputs; ++i) {
        L[static_cast<size_t>(i)] = label(GroupBox1, ("L" + std::to_string(i + 1)).c_str());
        // Fills downwards in columns of eight: L1 to L8 on the left, and L9 (i = 8) at row 0 of
        // column 1.
        grid->addWidget(L[static_cast<size_t>(i)], i % 8, i / 8);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(weights);
    layout->addLayout(scale);
    layout->addWidget(GroupBox1);

    connect(REd, &vcl::NumberEdit::changed, this, &TYForm::REdChange);
    connect(GEd, &vcl::NumberEdit::changed, this, &TYForm::GEdChange);
    connect(Bed, &vcl::NumberEdit::changed, this, &TYForm::BedChange);
    // textEdited fires for the user's changes only, so KtReDraw can set the text of Edit1 without
    // triggering this handler.
    connect(Edit1, &QLineEdit::textEdited, this, &TYForm::Edit1Edited);
    connect(Edit1, &QLineEdit::editingFinished, this, &TYForm::Edit1Change);
}

void TYForm::FormShow()
{
    setWindowTitle(LangText(state_, 9));
    Label5->setText(LangText(state_, 191));
    Label6->setText(LangText(state_, 192));
    GroupBox1->setTitle(LangText(state_, 193));
    // A copy, because filling an edit can run its change handler, which writes to the weights in
    // the state.
    const YWeights w = state_.Weights;
    REd->setText(QString::number(w.WeightR));
    GEd->setText(QString::number(w.WeightG));
    Bed->setText(QString::number(w.WeightB));
    updateDefaults();
    showSum();
    KtReDraw();
}

void TYForm::showSum()
{
    const YWeights& w = state_.Weights;
    // The first term is widened to 64 bits so that the whole sum is formed without 32-bit
    // overflow. Weights 30, 59 and 11 show ") / 100".
    Label4->setText(QStringLiteral(") / ") + QString::number(int64_t { w.WeightR } + w.WeightG + w.WeightB));
}

// An emptied weight becomes 0 while another weight is not 0, else 1.
void TYForm::updateDefaults()
{
    const YWeights& w = state_.Weights;
    // With weights 5, 0, 0 an emptied red edit falls back to 1, while an emptied green or blue one
    // falls back to 0, so emptying an edit cannot make the sum zero.
    REd->setDefaultText(w.WeightG != 0 || w.WeightB != 0 ? QStringLiteral("0") : QStringLiteral("1"));
    GEd->setDefaultText(w.WeightR != 0 || w.WeightB != 0 ? QStringLiteral("0") : QStringLiteral("1"));
    Bed->setDefaultText(w.WeightR != 0 || w.WeightG != 0 ? QStringLiteral("0") : QStringLiteral("1"));
}

// weight refers to the field in the state, while the other two are passed by value. With weights
// 5, 0, 0, entering 0 for red puts "1" into the edit; the nested call stores 1, and the outer call
// returns without storing its 0.
void TYForm::weightChange(vcl::NumberEdit* edit, int32_t& weight, int32_t other1, int32_t other2)
{
    const auto value = static_cast<int32_t>(edit->value());
    if (value == 0 && other1 == 0 && other2 == 0) {
        edit->setText(QStringLiteral("1")); // runs this handler again
        return;
    }
    // Stored first, since both calls below read the weights from the state.
    weight = value;
    updateDefaults();
    showSum();
}

void TYForm::REdChange() { weightChange(REd, state_.Weights.WeightR, state_.Weights.WeightG, state_.Weights.WeightB); }
void TYForm::GEdChange() { weightChange(GEd, state_.Weights.WeightG, state_.Weights.WeightR, state_.Weights.WeightB); }
void TYForm::BedChange() { weightChange(Bed, state_.Weights.WeightB, state_.Weights.WeightR, state_.Weights.WeightG); }

void TYForm::Edit1Edited()
{
    const int input = Range::CurrentInput.clamp(state_.Inputs.CurrentInput);
    // Typing 0.5 passes through 0, which is not usable, so the former scale stays in force until
    // the text is complete. Only the list label is rewritten here; resetting Edit1 would disturb
    // the typing.
    if (const auto scale = usableScale(Edit1->text())) {
        state_.Inputs.InputScale[static_cast<size_t>(input - 1)] = *scale;
        const auto i = static_cast<size_t>(input - 1);
        L[i]->setText(LangText(state_, 194) + QStringLiteral(" %1 - ").arg(input) + ScaleText(*scale));
    }
}

void TYForm::Edit1Change()
{
    const int input = Range::CurrentInput.clamp(state_.Inputs.CurrentInput);
    const QString typed = Edit1->text();
    if (typed.isEmpty())
        vcl::beep();
    // A text such as 0 is stored as 1.0, so a scale entered here is finite and not zero.
    state_.Inputs.InputScale[static_cast<size_t>(input - 1)] = usableScale(typed).value_or(1.0L);
    KtReDraw();
}

// Nothing in this window watches CurrentInput; calling this moves Edit1 to the scale of the input
// that is current now.
void TYForm::KtReDraw()
{
    for (int i = 0; i < kInputs; ++i) {
        L[static_cast<size_t>(i)]->setText(LangText(state_, 194) + QStringLiteral(" %1 - ").arg(i + 1)
            + ScaleText(state_.Inputs.InputScale[static_cast<size_t>(i)]));
    }
    const int input = Range::CurrentInput.clamp(state_.Inputs.CurrentInput);
    Edit1->setText(ScaleText(state_.Inputs.InputScale[static_cast<size_t>(input - 1)]));
}

} // namespace zelcam::measure
