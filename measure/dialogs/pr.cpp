/*
 * Asks for one line of text and ends with a result code that tells the caller whether to go on;
 * the constructor fills the line from the stored print title, and only the OK handler writes it
 * back.
 */
#include "measure/dialogs/pr.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "measure/bus/langtext.h"
#include "platform/vcl/centredwindow.h"

namespace zelcam::measure {

TPrForm::TPrForm(MeasureState& state, QWidget* parent) : CentredWindow(parent, Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("PrForm"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setText(QString::fromStdString(state_.Measurement.GraphPrint.PrintTitle));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // The default button is pressed by Enter, also while the cursor is in Edit1.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Edit1, 1, 0, 1, 2);
    grid->addWidget(OKBtn, 2, 0);
    grid->addWidget(CancelBtn, 2, 1);
    resize(420, 110);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Stored before done() ends the modal loop, so a caller that continues after exec()
        // already finds the new title.
        state_.Measurement.GraphPrint.PrintTitle = Edit1->text().toStdString();
        done(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TPrForm::FormShow()
{
    setWindowTitle(LangText(state_, 79));
    Label1->setText(LangText(state_, 80));
}

} // namespace zelcam::measure
