#pragma once
// A list of check boxes. The user's checking raises clickCheck(); changes
// made from code raise nothing, so a handler that sets the list from a
// value never calls itself back.

#include <QListWidget>

namespace zelcam::vcl {

class CheckListBox : public QListWidget {
    Q_OBJECT

public:
    explicit CheckListBox(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);

signals:
    void clickCheck();

private:
    bool settingFromCode_ = false;
};

} // namespace zelcam::vcl
