/*
 * Runs open, save and folder dialogs, through the installed handler or through QFileDialog. The
 * real dialog turns the forms' filter string into Qt's name filters first; a cancelled dialog
 * yields no value.
 */
#include "platform/vcl/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace zelcam::vcl {

namespace {

FileDialogHandler& hook()
{
    static FileDialogHandler handler;
    return handler;
}

// "Text (*.a)|*.a|Other|*.b" as Qt's name filters; the pattern of each pair
// is what Qt matches, so it is shown in parentheses when the text lacks it.
QStringList nameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Steps through pairs of text and pattern; a last text without a pattern is dropped, and an
    // empty filter gives no pairs.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i];
        // Patterns are separated by semicolons in the forms and by spaces in Qt:
        // "Pictures|*.bmp;*.jpg" becomes "Pictures (*.bmp *.jpg)".
        const QString pattern = QString(parts[i + 1]).replace(u';', u' ');
        result << (text.contains(pattern) ? text : text + QStringLiteral(" (") + pattern + u')');
    }
    return result;
}

std::optional<QString> realDialog(QWidget* owner, const FileDialog& d)
{
    QFileDialog dialog(owner, d.title, d.folder);
    // Returns before the filter, suffix and file name are applied, as they have no meaning for a
    // folder.
    if (d.kind == FileDialog::Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front();
    }
    dialog.setAcceptMode(d.kind == FileDialog::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while opening requires an existing file.
    dialog.setFileMode(d.kind == FileDialog::Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(d.filter));
    dialog.setDefaultSuffix(d.defaultSuffix);
    if (!d.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!d.fileName.isEmpty())
        dialog.selectFile(d.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

std::optional<QString> runFileDialog(QWidget* owner, const FileDialog& dialog)
{
    if (hook())
        return hook()(owner, dialog);
    return realDialog(owner, dialog);
}

FileDialogHandler setFileDialogHandler(FileDialogHandler handler)
{
    // The moved-from function is in an unspecified state, so the new handler is assigned straight
    // after.
    FileDialogHandler previous = std::move(hook());
    hook() = std::move(handler);
    return previous;
}

} // namespace zelcam::vcl
