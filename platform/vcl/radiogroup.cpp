/*
 * Shows a list of texts as radio buttons in a grid and keeps one chosen index, -1 for none. Clicks
 * and code both go through setItemIndex(), which updates the buttons first and signals only a real
 * change. Changing the items or columns rebuilds the buttons and restores the choice without a
 * signal.
 */
#include "platform/vcl/radiogroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

namespace zelcam::vcl {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent)
{
    group_ = new QButtonGroup(this);
    new QGridLayout(this);
    // A click reaches the index through the same path as code does.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { setItemIndex(id); });
}

void RadioGroup::setItemIndex(int index)
{
    // With 3 items, 7 becomes 2 and -5 becomes -1; with no items the result is -1.
    index = std::clamp(index, -1, static_cast<int>(items_.size()) - 1);
    check(index);
    if (index == index_)
        return;
    index_ = index;
    emit clicked();
}

void RadioGroup::setColumns(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_)
        return;
    columns_ = columns;
    rebuild();
}

void RadioGroup::setItems(const QStringList& items)
{
    items_ = items;
    index_ = std::min(index_, static_cast<int>(items_.size()) - 1);
    rebuild();
}

QRadioButton* RadioGroup::button(int index) const
{
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

void RadioGroup::rebuild()
{
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    auto* grid = static_cast<QGridLayout*>(layout());
    const int count = static_cast<int>(items_.size());
    // Rounds up, and items fill column by column: 5 items in 2 columns give 3 rows, so item 3
    // lands at row 0, column 1.
    const int rows = (count + columns_ - 1) / columns_;
    for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(items_[i], this);
        button->setObjectName(objectName() + QStringLiteral("_Item%1").arg(i));
        group_->addButton(button, i);
        grid->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
        buttons_.push_back(button);
    }
    check(index_);
}

void RadioGroup::check(int index)
{
    // An exclusive group cannot uncheck its last button by itself.
    group_->setExclusive(false);
    // setChecked() does not raise idClicked, so this cannot call back into setItemIndex().
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[i]->setChecked(i == index);
    group_->setExclusive(true);
}

} // namespace zelcam::vcl
