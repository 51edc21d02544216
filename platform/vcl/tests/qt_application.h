#pragma once
// One application object for the widget tests, on the offscreen platform
// so that no display is needed.
#include <QApplication>

inline QApplication& qtApplication()
{
    static int argc = 1;
    static char name[] = "test_vcl";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}
