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

#include <functional>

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
