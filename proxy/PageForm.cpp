/*
 * Builds the labelled sliders, check boxes, buttons, spin edits and bit lists of the property
 * pages and connects sliders and check boxes to a page's handlers. Widgets get the form as their
 * parent, so Qt deletes them with it and the returned pointers are only borrowed. Slider rows and
 * check boxes start disabled, so a page has to enable the ones it serves. Binding is a separate
 * step: values set before it reach no handler, values changed after it do. The last two functions
 * convert between a number and the ticks of a bit list.
 */
#include "proxy/PageForm.h"

#include "platform/vcl/onenter.h"
#include "proxy/ZelPropertyPage.h"

// Dereferences all three pointers, so the row must have come from makeTrackBarRow first.
void TrackBarRow::setEnabled(bool enabled) const
{
    label->setEnabled(enabled);
    slider->setEnabled(enabled);
    edit->setEnabled(enabled);
}

// The edit does not follow the slider by itself; it keeps its initial "0" until this is called.
void TrackBarRow::showValue(int value) const { edit->setText(QString::number(value)); }

TrackBarRow makeTrackBarRow(QWidget* form, const TrackBarRowForm& row, const TrackBarRowPlace& place, int top)
{
    TrackBarRow made;
    made.label = new QLabel(QString::fromLatin1(row.caption), form);
    made.label->setObjectName(QString::fromLatin1(row.labelName));
    made.label->setFont(ZelPropertyPage::arialFont());
    made.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    made.label->setGeometry(place.labelLeft, top, place.labelWidth, place.height);

    made.slider = new QSlider(Qt::Horizontal, form);
    made.slider->setObjectName(QString::fromLatin1(row.sliderName));
    made.slider->setTickPosition(QSlider::NoTicks);
    // The range has to precede the position, because QSlider clamps a value to the range in force
    // when it is set.
    made.slider->setRange(row.minimum, row.maximum);
    made.slider->setSingleStep(row.lineSize);
    made.slider->setValue(row.position);
    made.slider->setGeometry(place.sliderLeft, top, place.sliderWidth, place.height);

    made.edit = new QLineEdit(QString::fromLatin1("0"), form);
    made.edit->setObjectName(QString::fromLatin1(row.editName));
    made.edit->setReadOnly(true);
    made.edit->setGeometry(place.editLeft, top, place.editWidth, place.height);

    if (row.hint) {
        const QString hint = QString::fromLatin1(row.hint);
        made.label->setToolTip(hint);
        made.slider->setToolTip(hint);
        made.edit->setToolTip(hint);
    }
    made.setEnabled(false);
    return made;
}

QCheckBox* makeCheckBox(QWidget* form, const char* name, const char* caption, const QRect& place)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), form);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(ZelPropertyPage::arialFont());
    box->setGeometry(place);
    box->setEnabled(false);
    return box;
}

QPushButton* makeButton(QWidget* form, const char* name, const char* caption, const QRect& place)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), form);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(ZelPropertyPage::arialFont());
    // Inside a dialog, Qt would otherwise let Enter press the focused button.
    button->setAutoDefault(false);
    button->setGeometry(place);
    return button;
}

// The handler runs on entering the slider and on every value change, including one made by code.
// It receives no value and must read the slider itself.
void bindTrackBar(QSlider* slider, const std::function<void()>& handler)
{
    QObject::connect(slider, &QSlider::valueChanged, slider, [handler](int) { handler(); });
    zelcam::vcl::setOnEnter(slider, handler);
}

// toggled also fires when code changes the state, but not when the same state is set again.
void bindCheckBox(QCheckBox* box, const std::function<void()>& handler, bool onEnterToo)
{
    QObject::connect(box, &QCheckBox::toggled, box, [handler](bool) { handler(); });
    if (onEnterToo)
        zelcam::vcl::setOnEnter(box, handler);
}

QLabel* makeLabel(QWidget* form, const char* name, const char* caption, const QRect& place)
{
    auto* label = new QLabel(QString::fromLatin1(caption), form);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(ZelPropertyPage::arialFont());
    label->setGeometry(place);
    return label;
}

zelcam::vcl::SpinEdit* makeSpinEdit(QWidget* form, const char* name, int maximum, zelcam::vcl::SpinEdit::ValueType type,
    const QRect& place, int maxLength)
{
    auto* edit = new zelcam::vcl::SpinEdit(form);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setValueType(type);
    edit->setMaxValue(maximum);
    // Zero or a negative maxLength leaves the edit's own length limit in place.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    edit->setGeometry(place);
    return edit;
}

zelcam::vcl::CheckListBox* makeBitList(QWidget* form, const char* name, const QStringList& items, int columns,
    const QRect& place)
{
    auto* list = new zelcam::vcl::CheckListBox(form);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    // Rounds up so a partly filled last row gets its space: 10 items in 4 columns give 13 / 4 = 3
    // rows. Both items and columns must be non-zero, as each is needed for a valid divisor.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    list->setGridSize(QSize(place.width() / columns, place.height() / rows));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFont(ZelPropertyPage::arialFont());
    list->setItems(items);
    list->setGeometry(place);
    return list;
}

// The first item stands for the highest bit. With 8 items, value 5 ticks items 7 and 5; bits
// beyond the item count are not shown. The shift allows at most 32 items.
void showBits(zelcam::vcl::CheckListBox* list, uint32_t value)
{
    const int count = list->count();
    for (int bit = 0; bit < count; ++bit)
        list->setChecked(count - 1 - bit, (value >> bit) & 1);
}

// The inverse of showBits, with the same order: of 8 items, ticks on 5 and 7 give 4 + 1 = 5, and
// no ticks give 0.
LONG checkedBits(const zelcam::vcl::CheckListBox* list)
{
    const int count = list->count();
    LONG value = 0;
    for (int item = 0; item < count; ++item) {
        if (list->isChecked(item))
            value += LONG { 1 } << (count - 1 - item);
    }
    return value;
}
