#pragma once
// A group box of radio buttons with an item index, laid out in columns
// (filled column by column). Setting ItemIndex from code raises clicked()
// exactly as a click does, and only when the index changes; an index out of
// range is clamped to -1 .. items - 1, and -1 checks no button.

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;

namespace zelcam::vcl {

class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ itemIndex WRITE setItemIndex)
    Q_PROPERTY(int Columns READ columns WRITE setColumns)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)

public:
    explicit RadioGroup(QWidget* parent = nullptr);

    int itemIndex() const { return index_; }
    void setItemIndex(int index);
    int columns() const { return columns_; }
    void setColumns(int columns);
    QStringList items() const { return items_; }
    // New items keep the index where it is still in range (clamped
    // otherwise), without an event.
    void setItems(const QStringList& items);

    QRadioButton* button(int index) const;

signals:
    void clicked();

private:
    void rebuild();
    void check(int index);

    QStringList items_;
    std::vector<QRadioButton*> buttons_;
    QButtonGroup* group_ = nullptr;
    int index_ = -1;
    int columns_ = 1;
};

} // namespace zelcam::vcl
