/*
 * Keeps a form's placement, chosen component properties and focused control in one section of a
 * settings file. An event filter on the form calls restore at the first show and save at each
 * close. Both walk storedProps_, whose entries read "Component.Property": component finds the
 * object, qtProperty the Qt name, and textOf and valueOf convert between property and text. Each
 * operation opens the file anew, so no file contents are held between calls.
 */
#include "platform/vcl/formstorage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

#include "platform/text/inifile.h"
#include "platform/text/numbers.h"
#include "platform/vcl/programfolder.h"

namespace zelcam::vcl {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// Looks at properties declared by the class as well as those added at run time with setProperty.
bool hasProperty(const QObject* object, const QByteArray& name)
{
    return object->metaObject()->indexOfProperty(name.constData()) >= 0 || object->dynamicPropertyNames().contains(name);
}

// The Qt property that stands for a stored property's name, or empty.
QByteArray qtProperty(const QObject* object, const QString& name)
{
    const auto* button = qobject_cast<const QAbstractButton*>(object);
    // Tested first, so that a stored "Down" reaches the checked state of a checkable button; for
    // other objects the name is looked up like any other.
    if (button && button->isCheckable() && name == QLatin1String("Down"))
        return "checked";
    const QByteArray exact = name.toUtf8();
    if (hasProperty(object, exact))
        return exact;
    // Only the first letter changes: "MaxLength" finds maxLength. The exact spelling was tried
    // before, so a property that really starts with a capital wins.
    QByteArray lower = exact;
    if (!lower.isEmpty())
        lower[0] = static_cast<char>(QChar::toLower(static_cast<char16_t>(lower[0])));
    return hasProperty(object, lower) ? lower : QByteArray();
}

QString textOf(const QVariant& value)
{
    const QMetaType type = value.metaType();
    // Enumerations are stored by number, and valueOf reads them back the same way.
    if (type.flags() & QMetaType::IsEnumeration)
        return QString::number(value.toLongLong());
    switch (type.id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return QString::number(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return QString::fromStdString(text::formatGeneral(value.toDouble()));
    default: return value.toString();
    }
}

// The stored text as a value of the property's own type; an invalid value
// when the text does not read as one.
QVariant valueOf(const QString& text, const QVariant& current)
{
    const std::string bytes = utf8(text);
    const QMetaType type = current.metaType();
    if (type.flags() & QMetaType::IsEnumeration) {
        const auto number = text::parseInt(bytes);
        return number ? QVariant(*number) : QVariant();
    }
    switch (type.id()) {
    // Accepts the words in any case as well as numbers, where every value but 0 is true: "0" gives
    // false, "2" gives true.
    case QMetaType::Bool: {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        const auto number = text::parseInt64(bytes);
        return number ? QVariant(*number != 0) : QVariant();
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto number = text::parseInt64(bytes);
        if (!number)
            return {};
        // Read as 64 bits first, then converted to the property's own integer type.
        QVariant value(static_cast<qlonglong>(*number));
        return value.convert(type) ? value : QVariant();
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const auto number = text::parseFloat(bytes);
        return number ? QVariant(static_cast<double>(*number)) : QVariant();
    }
    case QMetaType::QString: return text;
    default: {
        QVariant value(text);
        return value.convert(type) ? value : QVariant();
    }
    }
}

bool onSomeScreen(const QRect& rect)
{
    // Any overlap with a screen's usable area is enough. A form stored at Left 3000 fails when the
    // one screen left is 1920 wide.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect))
            return true;
    }
    return false;
}

} // namespace

// The form becomes the parent and so deletes this object with itself. An empty file name selects
// the program's settings file.
FormStorage::FormStorage(QWidget* form, const QString& file)
    : QObject(form), form_(form), file_(file.isEmpty() ? programSettingsFile() : file)
{
    setObjectName(QStringLiteral("FormStorage"));
    form_->installEventFilter(this);
}

// Worked out at each call, so without an explicit section the form's object name must be set
// before values are read or written, and changing it changes the section.
QString FormStorage::iniSection() const { return section_.isEmpty() ? form_->objectName() : section_; }

QObject* FormStorage::component(const QString& name) const
{
    // findChild searches descendants alone, so the form itself is matched by name here.
    if (name == form_->objectName())
        return form_;
    return form_->findChild<QObject*>(name);
}

void FormStorage::restore()
{
    // Set first, so that a restore called by hand before the first show is not repeated by the
    // event filter.
    restored_ = true;
    const text::IniFile ini(utf8(file_));
    const std::string section = utf8(iniSection());

    const int width = storePlacement_ ? ini.readInteger(section, "Width", 0) : 0;
    const int height = storePlacement_ ? ini.readInteger(section, "Height", 0) : 0;
    // A missing size reads as 0, and so does a form that does not store its placement; both leave
    // the geometry alone.
    if (width > 0 && height > 0) {
        const QRect rect(ini.readInteger(section, "Left", 0), ini.readInteger(section, "Top", 0), width, height);
        if (onSomeScreen(rect))
            form_->setGeometry(rect);
        else
            form_->resize(width, height);
    }
    // save writes 2 for a maximized form. This comes after the geometry, so the form has its
    // normal size to go back to.
    if (storePlacement_ && ini.readInteger(section, "WindowState", 0) == 2)
        form_->setWindowState(form_->windowState() | Qt::WindowMaximized);

    for (const QString& stored : storedProps_) {
        // Split at the last dot: in "Edit1.Text" it is at 5, giving "Edit1" and "Text". An entry
        // with no dot, or with nothing before it, finds no object and is skipped.
        const qsizetype dot = stored.lastIndexOf(QLatin1Char('.'));
        QObject* object = dot > 0 ? component(stored.left(dot)) : nullptr;
        const QByteArray property = object ? qtProperty(object, stored.mid(dot + 1)) : QByteArray();
        // A value the file lacks leaves the property as the form set it up, instead of clearing
        // it.
        if (property.isEmpty() || !ini.valueExists(section, utf8(stored)))
            continue;
        const QString text = QString::fromStdString(ini.readString(section, utf8(stored), ""));
        // The present value serves to tell the property's type; text that does not fit it gives an
        // invalid value and is not applied.
        const QVariant value = valueOf(text, object->property(property.constData()));
        if (value.isValid())
            object->setProperty(property.constData(), value);
    }

    if (storeActiveControl_) {
        const QString name = QString::fromStdString(ini.readString(section, "ActiveControl", ""));
        if (auto* control = name.isEmpty() ? nullptr : form_->findChild<QWidget*>(name))
            control->setFocus();
    }
}

// Gathers everything first and writes the section with one call.
void FormStorage::save()
{
    std::vector<std::pair<std::string, std::string>> values;
    if (storePlacement_) {
        const bool maximized = form_->windowState() & Qt::WindowMaximized;
        // While maximized, geometry() is the enlarged size, so the normal one is stored for the
        // return from that state.
        const QRect rect = maximized ? form_->normalGeometry() : form_->geometry();
        values.emplace_back("WindowState", maximized ? "2" : "0");
        values.emplace_back("Left", std::to_string(rect.x()));
        values.emplace_back("Top", std::to_string(rect.y()));
        values.emplace_back("Width", std::to_string(rect.width()));
        values.emplace_back("Height", std::to_string(rect.height()));
    }
    if (storeActiveControl_) {
        const QWidget* focus = form_->focusWidget();
        // Focus on the form itself or on nothing is stored as an empty name, which restore takes
        // as no control to focus.
        const bool inside = focus && focus != form_ && form_->isAncestorOf(focus);
        values.emplace_back("ActiveControl", inside ? utf8(focus->objectName()) : std::string());
    }
    for (const QString& stored : storedProps_) {
        const qsizetype dot = stored.lastIndexOf(QLatin1Char('.'));
        const QObject* object = dot > 0 ? component(stored.left(dot)) : nullptr;
        const QByteArray property = object ? qtProperty(object, stored.mid(dot + 1)) : QByteArray();
        // Entries whose component or property cannot be found add nothing to the values.
        if (!property.isEmpty())
            values.emplace_back(utf8(stored), utf8(textOf(object->property(property.constData()))));
    }
    text::IniFile ini(utf8(file_));
    ini.writeStrings(utf8(iniSection()), values);
}

// Reads straight from the file under the form's section, independent of restore; the fallback is
// handed to the file reader.
QString FormStorage::readString(const QString& name, const QString& fallback) const
{
    const text::IniFile ini(utf8(file_));
    return QString::fromStdString(ini.readString(utf8(iniSection()), utf8(name), utf8(fallback)));
}

int32_t FormStorage::readInteger(const QString& name, int32_t fallback) const
{
    const text::IniFile ini(utf8(file_));
    return ini.readInteger(utf8(iniSection()), utf8(name), fallback);
}

// Written at once, without waiting for the form to close; the result is the one the file writer
// reports.
bool FormStorage::writeString(const QString& name, const QString& value)
{
    text::IniFile ini(utf8(file_));
    return ini.writeString(utf8(iniSection()), utf8(name), utf8(value));
}

bool FormStorage::writeInteger(const QString& name, int32_t value)
{
    text::IniFile ini(utf8(file_));
    return ini.writeInteger(utf8(iniSection()), utf8(name), value);
}

bool FormStorage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form_) {
        // A form can be shown many times, and restoring again would undo what the user changed
        // since the first show.
        if (event->type() == QEvent::Show && !restored_)
            restore();
        else if (event->type() == QEvent::Close)
            save();
    }
    // Passes the event on, so the form still handles its own show and close.
    return QObject::eventFilter(watched, event);
}

} // namespace zelcam::vcl
