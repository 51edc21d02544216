/*
 * Reads a numeric switch from the user's registry and checks numbers typed into spin edits,
 * telling the user when one does not fit.
 */
#include "proxy/ServiceAccess.h"

#include "platform/kernel/winreg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/spinedit.h"

uint32_t ServiceSwitch(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kServiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    uint32_t value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A string value, or a number of another size, could also be read without an error, so type
    // and size are both checked before the value counts.
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) ? value : 0;
}

bool ServiceFieldValue(QWidget* owner, const zelcam::vcl::SpinEdit* field, const char* name, LONG maximum,
    LONG& value)
{
    const QString text = field->text().trimmed();
    bool ok = false;
    // Parsing into 64 bits lets a number too large for LONG reach the range check instead of
    // wrapping. Empty text fails the parse, and value stays untouched on failure.
    const qlonglong typed = text.toLongLong(&ok, field->valueType() == zelcam::vcl::SpinEdit::vtHex ? 16 : 10);
    if (ok && typed >= 0 && typed <= maximum) {
        value = static_cast<LONG>(typed);
        return true;
    }
    zelcam::vcl::showMessage(owner,
        { QStringLiteral("Zel Additional Options"),
            QStringLiteral("%1 \"%2\" does not fit: enter 0 to %3 (hexadecimal %4).")
                .arg(QString::fromLatin1(name), text)
                .arg(maximum)
                .arg(QString::number(maximum, 16).toUpper()),
            zelcam::vcl::MessageIcon::Warning });
    return false;
}
