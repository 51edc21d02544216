#pragma once
// The open and save dialogs, through one replaceable hook, so that tests
// run without a display and choose the files themselves.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zelcam::vcl {

struct FileDialog {
    // Folder chooses an existing folder; filter and name are not used.
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    QString title;
    // "Text (*.ext)|*.ext" pairs, as the forms declare them.
    QString filter;
    QString defaultSuffix; // added to a typed name without one
    QString folder;        // where the dialog starts
    QString fileName;      // the name it offers
    bool overwritePrompt = false;
};

using FileDialogHandler = std::function<std::optional<QString>(QWidget* owner, const FileDialog& dialog)>;

// Runs the dialog modally (or hands it to the hook); the chosen file's full
// path, or none when the dialog was cancelled.
std::optional<QString> runFileDialog(QWidget* owner, const FileDialog& dialog);

// Replaces the hook; an empty function restores the real dialog. Returns
// the hook it replaces.
FileDialogHandler setFileDialogHandler(FileDialogHandler handler);

} // namespace zelcam::vcl
