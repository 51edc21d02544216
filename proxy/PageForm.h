#pragma once
// Building a page's form from its tables: rows of a right-aligned label, a
// horizontal track bar and a read-only value edit, and the check boxes and
// buttons, each a child named after its component and placed where the
// form puts it. Every control starts disabled unless the form says
// otherwise.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSlider>

#include <cstdint>
#include <functional>

#include "platform/kernel/wintypes.h"
#include "platform/vcl/checklistbox.h"
#include "platform/vcl/spinedit.h"

struct TrackBarRowForm {
    const char* labelName;
    const char* caption;
    const char* sliderName;
    const char* editName;
    int minimum;
    int maximum;
    int lineSize;
    int position;
    const char* hint; // nullptr: none
};

// Where a row's three controls stand, from the row's top.
struct TrackBarRowPlace {
    int labelLeft;
    int labelWidth;
    int sliderLeft;
    int sliderWidth;
    int editLeft;
    int editWidth;
    int height;
};

struct TrackBarRow {
    QLabel* label = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* edit = nullptr;

    void setEnabled(bool enabled) const;
    // Shows a value in the edit.
    void showValue(int value) const;
};

TrackBarRow makeTrackBarRow(QWidget* form, const TrackBarRowForm& row, const TrackBarRowPlace& place, int top);

// A check box bound on its click, which code setting Checked raises too.
QCheckBox* makeCheckBox(QWidget* form, const char* name, const char* caption, const QRect& place);
QPushButton* makeButton(QWidget* form, const char* name, const char* caption, const QRect& place);

// A row's change event (its value changing, from the user or from code) and
// its enter event both run handler.
void bindTrackBar(QSlider* slider, const std::function<void()>& handler);
// The same for a check box's click and enter.
void bindCheckBox(QCheckBox* box, const std::function<void()>& handler, bool onEnterToo);

QLabel* makeLabel(QWidget* form, const char* name, const char* caption, const QRect& place);
// A spin edit from 0 to maximum; maxLength 0 leaves the length free.
zelcam::vcl::SpinEdit* makeSpinEdit(QWidget* form, const char* name, int maximum, zelcam::vcl::SpinEdit::ValueType type,
    const QRect& place, int maxLength = 0);

// The bits of a value as a borderless check list, the highest bit first,
// in rows of columns items.
zelcam::vcl::CheckListBox* makeBitList(QWidget* form, const char* name, const QStringList& items, int columns,
    const QRect& place);
// Checks the items of the list's bits that are set in value.
void showBits(zelcam::vcl::CheckListBox* list, uint32_t value);
// The value whose set bits are the checked items.
LONG checkedBits(const zelcam::vcl::CheckListBox* list);
