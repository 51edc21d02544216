/*
 * Edits the convolution settings directly in the shared MeasureState, with no apply or cancel
 * step: the signal of each control writes its setting at once. FormShow copies the state into the
 * controls, and showCells refills the grid from the state after each edit, so the cells show what
 * was stored and not what was typed. The constructor sets the global WrapForm; the destructor,
 * through FormDestroy, clears it and releases the menu item.
 */
#include "measure/dialogs/wrap.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "measure/bus/langtext.h"
#include "platform/vcl/centredwindow.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {

TWrapForm* WrapForm = nullptr;

QString KernelText(Extended value) { return QString::fromStdString(text::formatFixed(value, 4, 4)); }

TWrapForm::TWrapForm(MeasureState& state, QAction* menuItem)
    : CentredWindow(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), state_(state), menuItem_(menuItem)
{
    setObjectName(QStringLiteral("WrapForm"));
    // Closing deletes the object, so it has to be created with new and must not be used through a
    // kept pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    UseWrapCB = new QCheckBox(this);
    UseWrapCB->setObjectName(QStringLiteral("UseWrapCB"));
    KernelGB = new QGroupBox(this);
    KernelGB->setObjectName(QStringLiteral("KernelGB"));
    KS3RB = new QRadioButton(QStringLiteral("3x3"), KernelGB);
    KS3RB->setObjectName(QStringLiteral("KS3RB"));
    KS5RB = new QRadioButton(QStringLiteral("5x5"), KernelGB);
    KS5RB->setObjectName(QStringLiteral("KS5RB"));
    auto* sizes = new QHBoxLayout(KernelGB);
    sizes->addWidget(KS3RB);
    sizes->addWidget(KS5RB);

    DG1 = new QTableWidget(5, 5, this);
    DG1->setObjectName(QStringLiteral("DG1"));
    DG1->horizontalHeader()->hide();
    DG1->verticalHeader()->hide();
    DG1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DG1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    DG1->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < 5; ++c)
        DG1->setColumnWidth(c, 70);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UseWrapCB);
    layout->addWidget(KernelGB);
    layout->addWidget(DG1);
    resize(400, 260);

    connect(UseWrapCB, &QCheckBox::toggled, this, &TWrapForm::UseWrapCBClick);
    // Moving the choice makes both radio buttons emit toggled; the test lets only the newly
    // checked one write the size.
    connect(KS3RB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            KS3RBClick();
    });
    connect(KS5RB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            KS5RBClick();
    });
    // itemChanged also fires when the program sets a text. Without the showing_ test, showCells
    // would re-enter the edit handler and replace stored values with their shortened display
    // texts.
    connect(DG1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!showing_)
            DG1SetEditText(item->column(), item->row(), item->text());
    });
    showCells();
    WrapForm = this;
}

TWrapForm::~TWrapForm() { FormDestroy(); }

void TWrapForm::FormShow()
{
    setWindowTitle(LangText(state_, 238));
    UseWrapCB->setText(LangText(state_, 239));
    KernelGB->setTitle(LangText(state_, 240));
    const ConvolutionSettings& c = state_.Measurement.Convolution;
    // Read before the buttons are set, because their handlers write KernelSize; they then store
    // the same size again.
    const int size = c.KernelSize;
    UseWrapCB->setChecked(c.UseConvolution);
    KS3RB->setChecked(size == 3);
    KS5RB->setChecked(size == 5);
    showCells();
}

void TWrapForm::FormDestroy()
{
    // menuItem_ is a QPointer and reads null if the action was destroyed before this window.
    if (menuItem_)
        menuItem_->setEnabled(true);
    // The test keeps a later window's registration intact if WrapForm already points to another
    // one.
    if (WrapForm == this)
        WrapForm = nullptr;
}

void TWrapForm::UseWrapCBClick() { state_.Measurement.Convolution.UseConvolution = UseWrapCB->isChecked(); }
void TWrapForm::KS3RBClick() { state_.Measurement.Convolution.KernelSize = 3; }
void TWrapForm::KS5RBClick() { state_.Measurement.Convolution.KernelSize = 5; }

QString TWrapForm::DG1GetEditText(int column, int row) const
{
    if (column < 0 || column >= 5 || row < 0 || row >= 5)
        return {};
    return KernelText(state_.Measurement.Convolution.Kernel[static_cast<size_t>(column)][static_cast<size_t>(row)]);
}

void TWrapForm::DG1SetEditText(int column, int row, const QString& text)
{
    if (column < 0 || column >= 5 || row < 0 || row >= 5)
        return;
    // The kernel is indexed by column first, then row, the reverse of QTableWidget's argument
    // order.
    Extended& element = state_.Measurement.Convolution.Kernel[static_cast<size_t>(column)][static_cast<size_t>(row)];
    if (const auto value = text::parseFloat(text.toStdString()); value && std::isfinite(*value))
        element = *value;
    else
        vcl::beep();
    // Runs after a refused text too, which brings the old value back into the cell.
    showCells();
}

void TWrapForm::showCells()
{
    showing_ = true;
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 5; ++r) {
            QTableWidgetItem* item = DG1->item(r, c);
            // Items are created on the first pass and reused later; the table owns them once they
            // are set.
            if (!item) {
                item = new QTableWidgetItem;
                item->setForeground(Qt::black);
                DG1->setItem(r, c, item);
            }
            item->setText(DG1GetEditText(c, r));
        }
    }
    showing_ = false;
}

} // namespace zelcam::measure
