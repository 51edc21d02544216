/*
 * Fills a list with checkable items and turns Qt's itemChanged into clickCheck. Both setters raise
 * settingFromCode_ around their changes; the signal arrives synchronously, so the handler sees the
 * flag still set.
 */
#include "platform/vcl/checklistbox.h"

namespace zelcam::vcl {

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!settingFromCode_)
            emit clickCheck();
    });
}

void CheckListBox::setItems(const QStringList& items)
{
    settingFromCode_ = true;
    clear();
    for (const QString& text : items) {
        // The item joins the list at once, so the flag and check state set next already raise
        // itemChanged.
        auto* item = new QListWidgetItem(text, this);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    settingFromCode_ = false;
}

bool CheckListBox::isChecked(int index) const
{
    // An index outside the list yields no item and reads as unchecked.
    const QListWidgetItem* it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void CheckListBox::setChecked(int index, bool checked)
{
    QListWidgetItem* it = item(index);
    if (!it)
        return;
    settingFromCode_ = true;
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    settingFromCode_ = false;
}

} // namespace zelcam::vcl
