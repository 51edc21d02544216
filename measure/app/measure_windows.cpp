#include "measure/app/measure_windows.h"

#include <QPainter>
#include <QVBoxLayout>

namespace zelcam::measure {

TStandInForm::TStandInForm(const QString& name) : QWidget(nullptr, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(name);
    resize(300, 200);
}

void TRatePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    const auto points = RateCurvePoints(stats_, width(), height());
    for (size_t i = 1; i < points.size(); ++i)
        painter.drawLine(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second);
}

TAdjCardForm::TAdjCardForm() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("AdjCardForm"));
    SpeedLabel = new QLabel(this);
    SpeedLabel->setObjectName(QStringLiteral("SpeedLabel"));
    Panel1 = new TRatePanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumSize(202, 60);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SpeedLabel);
    layout->addWidget(Panel1);
}

QWidget* MakeStandInForm(const std::string& name)
{
    if (name == "AdjCardForm")
        return new TAdjCardForm;
    return new TStandInForm(QString::fromStdString(name));
}

} // namespace zelcam::measure
