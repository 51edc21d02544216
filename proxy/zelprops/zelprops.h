#pragma once
// zelprops: opens the property frame of a camera, with the five ZelProxy
// pages, so that the camera can be adjusted without a viewer.
//
//   zelprops DEVICE    the camera with that device id (sim:22, usb:1-4)
//   zelprops --list    the cameras attached, one "id<TAB>name" a line

#include <QStringList>
#include <QTextStream>

namespace zelprops {

// Runs the program on its arguments (the program's name first) and returns
// its exit code: 0 done, 1 the camera or the pages could not be opened, 2 a
// wrong command line. Needs the application object.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace zelprops
