/*
 * Keeps a number and the text that shows it in step. Code enters through setValue(), which limits
 * the value with checked(), writes it with textOf() and lets the textChanged handler read it back
 * with parse() and raise changed(). Typed text passes validate() and reaches the same handler.
 * value_ may therefore hold a typed number beyond the limits; value() clamps it on reading, and
 * the end of editing writes it back clamped.
 */
#include "platform/vcl/spinedit.h"

#include <QLineEdit>

#include <cmath>

#include "platform/text/numbers.h"

namespace zelcam::vcl {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    // Set before the handler is connected, so the first text raises no changed().
    lineEdit()->setText(textOf(0));
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        double parsed = 0;
        if (parse(text, parsed))
            value_ = parsed;
        emit changed();
    });
    // With a maximum of 10, a typed "12" is replaced by the text for 10 here.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { setValue(value()); });
}

double SpinEdit::value() const { return checked(value_); }

void SpinEdit::setValue(double value)
{
    value = checked(value);
    value_ = value;
    const QString text = textOf(value);
    // Setting an equal text would still move the cursor and clear the undo history.
    if (text != lineEdit()->text())
        lineEdit()->setText(text);
}

void SpinEdit::setMinValue(double value)
{
    min_ = value;
    setValue(value_);
}

void SpinEdit::setMaxValue(double value)
{
    max_ = value;
    setValue(value_);
}

void SpinEdit::setDecimal(int digits)
{
    decimal_ = std::clamp(digits, 0, 18);
    setValue(value_);
}

int SpinEdit::maxLength() const { return lineEdit()->maxLength(); }

// 32767 is QLineEdit's own default limit.
void SpinEdit::setMaxLength(int length) { lineEdit()->setMaxLength(length > 0 ? length : 32767); }

void SpinEdit::setValueType(ValueType type)
{
    type_ = type;
    setValue(value_);
}

void SpinEdit::stepBy(int steps) { setValue(value() + steps * increment_); }

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    StepEnabled enabled = StepUpEnabled | StepDownEnabled;
    if (value() <= min_)
        enabled &= ~StepDownEnabled;
    if (max_ != 0 && value() >= max_)
        enabled &= ~StepUpEnabled;
    return enabled;
}

double SpinEdit::checked(double value) const
{
    // Must come first: NaN compares false with both limits and would pass through them.
    if (!std::isfinite(value))
        value = min_;
    if (type_ != vtFloat)
        value = std::round(value);
    // The minimum is applied last, so it wins if the limits cross: with 5 and 3, a 4 becomes 3,
    // then 5.
    if (max_ != 0 && value > max_)
        value = max_;
    if (value < min_)
        value = min_;
    return value;
}

QString SpinEdit::textOf(double value) const
{
    switch (type_) {
    case vtInteger: return QString::number(static_cast<qlonglong>(value));
    case vtHex: {
        const auto whole = static_cast<qlonglong>(value);
        return whole < 0 ? QString::number(static_cast<quint32>(whole), 16).toUpper()
                         : QString::number(whole, 16).toUpper();
    }
    case vtFloat: return QString::fromStdString(text::formatFixed(value, 15, decimal_));
    }
    return {};
}

bool SpinEdit::parse(const QString& text, double& value) const
{
    const std::string bytes = text.trimmed().toStdString();
    if (type_ == vtHex) {
        bool ok = false;
        const qulonglong number = QString::fromStdString(bytes).toULongLong(&ok, 16);
        // toULongLong() would accept "0x1F" in base 16, so prefixes and signs are refused here.
        if (!ok || bytes.empty() || bytes.find_first_of("xX+-") != std::string::npos)
            return false;
        value = static_cast<double>(number);
        return true;
    }
    if (type_ == vtInteger) {
        const auto number = text::parseInt64(bytes);
        if (!number)
            return false;
        value = static_cast<double>(*number);
        return true;
    }
    const auto number = text::parseFloat(bytes);
    if (!number)
        return false;
    value = static_cast<double>(*number);
    return true;
}

QValidator::State SpinEdit::validate(QString& text, int&) const
{
    for (const QChar c : text) {
        // isDigit() also accepts digits of other scripts, hence the ASCII test.
        const bool digit = c.isDigit() && c.unicode() < 128;
        bool allowed = digit;
        if (type_ == vtHex)
            allowed = digit || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        else if (type_ == vtInteger)
            allowed = digit || c == u'-' || c == u'+';
        else
            allowed = digit || c == u'-' || c == u'+' || c == u'.';
        if (!allowed)
            return QValidator::Invalid;
    }
    double parsed = 0;
    // Limits are not checked here, and an emptied hexadecimal field is Intermediate, so it can be
    // retyped.
    return parse(text, parsed) ? QValidator::Acceptable : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& text) const { text = textOf(value()); }

} // namespace zelcam::vcl
