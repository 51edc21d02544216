#pragma once
// The number entry of the measurement program's windows. Keys other than
// digits, backspace and the field's own extra characters ('.' and '-' for
// real values) beep and are dropped. When the text changes, from typing or
// from code: a text that is no number, or whose number is above the
// maximum, beeps and loses its last character; an emptied text beeps and
// becomes the default text; each such change runs the rule again. A text
// that passes raises changed(), the field's own handler.

#include <QLineEdit>
#include <QStringList>

#include <optional>

namespace zelcam::vcl {

class NumberEdit : public QLineEdit {
    Q_OBJECT

public:
    enum class Kind { Integer, Real };

    explicit NumberEdit(QWidget* parent = nullptr);

    void setKind(Kind kind);
    // Characters let through besides digits and backspace.
    void setExtraKeys(const QString& keys) { extraKeys_ = keys; }
    void setMaximum(std::optional<long double> maximum) { maximum_ = maximum; }
    // A number below the minimum is refused as one above the maximum.
    void setMinimum(std::optional<long double> minimum) { minimum_ = minimum; }
    // Texts taken as typing in progress (a lone "-"): kept as they stand,
    // without the rule and without changed().
    void setIntermediateTexts(const QStringList& texts) { intermediate_ = texts; }
    void setDefaultText(const QString& text) { defaultText_ = text; }

    // The number the text holds, 0 when it holds none.
    long double value() const;

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textChangedRule(const QString& text);

    Kind kind_ = Kind::Integer;
    QString extraKeys_;
    std::optional<long double> maximum_;
    std::optional<long double> minimum_;
    QStringList intermediate_;
    QString defaultText_ = QStringLiteral("0");
    bool applyingDefault_ = false;
};

} // namespace zelcam::vcl
