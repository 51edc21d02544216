/*
 * Builds a stay-on-top window with a label above a black panel that holds a cyan bar; the
 * constructor makes the widgets, and FormShow fills in the translated title texts from the shared
 * state.
 */
#include "measure/dialogs/adjcard.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "measure/bus/langtext.h"
#include "platform/vcl/centredwindow.h"

namespace zelcam::measure {

namespace {

QFrame* filled(QWidget* parent, const char* name, const QColor& colour)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    // A child widget paints its palette's Window colour only with this flag on.
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, colour);
    frame->setPalette(palette);
    return frame;
}

} // namespace

TAdjCardForm::TAdjCardForm(MeasureState& state, QWidget* parent)
    : CentredWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("AdjCardForm"));
    SpeedGB = new QGroupBox(this);
    SpeedGB->setObjectName(QStringLiteral("SpeedGB"));
    SpeedLabel = new QLabel(SpeedGB);
    SpeedLabel->setObjectName(QStringLiteral("SpeedLabel"));
    Panel1 = filled(SpeedGB, "Panel1", Qt::black);
    Panel1->setMinimumSize(200, 24);
    S4 = filled(Panel1, "S4", Qt::cyan);
    // Panel1 has no layout, so the bar is placed by hand: 4 + 16 + 4 gives the panel's minimum
    // height of 24. Width 0 keeps it invisible at first.
    S4->setGeometry(0, 4, 0, 16);
    auto* speed = new QVBoxLayout(SpeedGB);
    speed->addWidget(SpeedLabel);
    speed->addWidget(Panel1);
    (new QVBoxLayout(this))->addWidget(SpeedGB);
}

void TAdjCardForm::FormShow()
{
    setWindowTitle(LangText(state_, 8));
    SpeedGB->setTitle(LangText(state_, 270));
}

} // namespace zelcam::measure
