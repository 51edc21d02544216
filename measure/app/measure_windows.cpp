#include "measure/app/measure_windows.h"

#include <QPainter>

namespace zelcam::measure {

// Made without a parent, as a top-level window, so whoever calls MakeStandInForm must see to its
// deletion.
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

QWidget* MakeStandInForm(const std::string& name)
{
    return new TStandInForm(QString::fromStdString(name));
}

} // namespace zelcam::measure
