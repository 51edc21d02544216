/*
 * Creates the Qt application first, since widgets need one, and exits with the code run() returns.
 */
#include <QApplication>

#include "proxy/zelprops/zelprops.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelprops"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zelprops::run(QApplication::arguments(), out, err);
}
