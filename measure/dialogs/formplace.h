#pragma once
// The small windows open in the screen's centre the first time they show.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zelcam::measure {

inline void centreOnScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace zelcam::measure
