#pragma once
// Where a program keeps its files. Data files are found relative to the
// program's folder; when that folder is not writable (an installed
// program), the per-user folder $XDG_DATA_HOME/<program> (by default
// ~/.local/share/<program>) takes its place. The settings INI file is named
// after the program: <folder>/<program>.ini.
//
// A library (a property-page server) has no folder of its own; its
// settings go to $XDG_CONFIG_HOME/zelcam/<library>.ini (by default
// ~/.config/zelcam/<library>.ini).

#include <QString>

namespace zelcam::vcl {

// The program's name is its file name without an extension.
QString programName();
QString programFolder();
QString programSettingsFile();
QString librarySettingsFile(const QString& library);

} // namespace zelcam::vcl
