#include "platform/vcl/numberedit.h"

#include <QKeyEvent>

#include <cmath>

#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::vcl {

namespace {

// The number a text holds; an integer too long for 64 bits counts as
// beyond every maximum.
std::optional<long double> numberOf(const QString& text, NumberEdit::Kind kind)
{
    const std::string bytes = text.toStdString();
    if (kind == NumberEdit::Kind::Real)
        return text::parseFloat(bytes);
    if (const auto number = text::parseInt64(bytes))
        return static_cast<long double>(*number);
    const bool digitsOnly = !bytes.empty() && bytes.find_first_not_of("0123456789") == std::string::npos;
    return digitsOnly ? std::optional<long double>(HUGE_VALL) : std::nullopt;
}

} // namespace

NumberEdit::NumberEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &NumberEdit::textChangedRule);
}

void NumberEdit::setKind(Kind kind)
{
    kind_ = kind;
    if (kind == Kind::Real && extraKeys_.isEmpty())
        extraKeys_ = QStringLiteral(".-");
}

long double NumberEdit::value() const { return numberOf(text(), kind_).value_or(0); }

void NumberEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Keys without text (arrows, Delete) and shortcuts pass; a typed
    // character must be a digit, backspace or one of the field's own.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (!typed.isEmpty() && !shortcut) {
        const QChar c = typed.front();
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'\b' || extraKeys_.contains(c);
        if (!allowed) {
            beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void NumberEdit::textChangedRule(const QString& text)
{
    // The default text is taken as it is, even when a handler's maximum
    // would refuse it, so that the rule always ends.
    if (applyingDefault_) {
        emit changed();
        return;
    }
    if (intermediate_.contains(text))
        return;
    if (!text.isEmpty()) {
        const auto number = numberOf(text, kind_);
        if (!number || (maximum_ && *number > *maximum_) || (minimum_ && *number < *minimum_)) {
            beep();
            setText(text.left(text.size() - 1));
            setCursorPosition(static_cast<int>(this->text().size()));
            return;
        }
    } else {
        beep();
        applyingDefault_ = true;
        setText(defaultText_);
        applyingDefault_ = false;
        setCursorPosition(static_cast<int>(this->text().size()));
        return;
    }
    emit changed();
}

} // namespace zelcam::vcl
