#pragma once
// A spin edit for integer, hexadecimal or real values. The value is kept
// within MinValue and MaxValue, except that a MaxValue of 0 sets no upper
// limit; an integer or hexadecimal value is a whole number. Assigning
// Value from code raises changed() when the shown text changes, as typing
// does; text that does not read as a value leaves Value as it was and is
// put right when editing ends.

#include <QAbstractSpinBox>

namespace zelcam::vcl {

class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(double Value READ value WRITE setValue)
    Q_PROPERTY(double MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double Increment READ increment WRITE setIncrement)
    Q_PROPERTY(int Decimal READ decimal WRITE setDecimal)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(ValueType ValueType READ valueType WRITE setValueType)

public:
    enum ValueType { vtInteger, vtFloat, vtHex };
    Q_ENUM(ValueType)

    explicit SpinEdit(QWidget* parent = nullptr);

    double value() const;
    void setValue(double value);
    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    double increment() const { return increment_; }
    void setIncrement(double value) { increment_ = value; }
    int decimal() const { return decimal_; }
    void setDecimal(int digits);
    int maxLength() const;
    void setMaxLength(int length);
    ValueType valueType() const { return type_; }
    void setValueType(ValueType type);

    void stepBy(int steps) override;
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;

private:
    double checked(double value) const;
    QString textOf(double value) const;
    bool parse(const QString& text, double& value) const;

    double value_ = 0;
    double min_ = 0;
    double max_ = 0;
    double increment_ = 1;
    int decimal_ = 2;
    ValueType type_ = vtInteger;
};

} // namespace zelcam::vcl
