// The event rule of the controls (a value assigned from code raises the
// change event exactly when the value changes), the spin edit's limits and
// the number entry's typing rules.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "platform/vcl/checklistbox.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/radiogroup.h"
#include "platform/vcl/spinedit.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::vcl;

namespace {

// Counts beeps in beeps_ instead of sounding them. The handler captures this fixture, so
// TearDown() must put the earlier handler back before the fixture is destroyed.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before a test creates the first widget.
        qtApplication();
        previousBeep_ = setBeepHandler([this] { ++beeps_; });
    }
    void TearDown() override { setBeepHandler(previousBeep_); }

    int beeps_ = 0;
    BeepHandler previousBeep_;
};

} // namespace

// The steps share their widgets and run in order, so each one starts from the state the last one
// left. The slider, for example, goes from 100 to 2047 when 5000 is clamped, and then to 255 when
// its range shrinks.
TEST_F(ControlsTest, ValuesAssignedFromCodeRaiseTheEventOnlyWhenTheyChange)
{
    QSlider slider;
    slider.setRange(-2047, 2047);
    QCheckBox check;
    RadioGroup group;
    group.setItems({ "PAL", "NTSC", "SECAM" });
    QSignalSpy sliderSpy(&slider, &QSlider::valueChanged);
    QSignalSpy checkSpy(&check, &QCheckBox::toggled);
    QSignalSpy groupSpy(&group, &RadioGroup::clicked);

    const struct {
        const char* what;
        std::function<void()> act;
        QSignalSpy* spy;
        int events;
    } steps[] = {
        { "slider to 100", [&] { slider.setValue(100); }, &sliderSpy, 1 },
        { "slider to 100 again", [&] { slider.setValue(100); }, &sliderSpy, 0 },
        { "slider past its maximum is clamped", [&] { slider.setValue(5000); }, &sliderSpy, 1 },
        { "clamped to where it is", [&] { slider.setValue(4000); }, &sliderSpy, 0 },
        { "a range that moves it", [&] { slider.setRange(0, 255); }, &sliderSpy, 1 },
        { "a range that keeps it", [&] { slider.setRange(0, 300); }, &sliderSpy, 0 },
        { "check box set", [&] { check.setChecked(true); }, &checkSpy, 1 },
        { "check box set again", [&] { check.setChecked(true); }, &checkSpy, 0 },
        { "check box clicked", [&] { check.click(); }, &checkSpy, 1 },
        { "radio index 1", [&] { group.setItemIndex(1); }, &groupSpy, 1 },
        { "radio index 1 again", [&] { group.setItemIndex(1); }, &groupSpy, 0 },
        { "radio index 7 of 3 is 2", [&] { group.setItemIndex(7); }, &groupSpy, 1 },
        { "radio index 9 is still 2", [&] { group.setItemIndex(9); }, &groupSpy, 0 },
        { "radio index -5 is -1", [&] { group.setItemIndex(-5); }, &groupSpy, 1 },
        { "radio button clicked", [&] { group.button(0)->click(); }, &groupSpy, 1 },
        { "radio button clicked again", [&] { group.button(0)->click(); }, &groupSpy, 0 },
    };
    for (const auto& step : steps) {
        // Cleared before the action, so that the count covers this step alone.
        step.spy->clear();
        step.act();
        EXPECT_EQ(step.spy->count(), step.events) << step.what;
    }
    // The range 0 to 255 cut 2047 down to 255, and widening it to 300 did not move it back.
    EXPECT_EQ(slider.value(), 255);
    EXPECT_EQ(group.itemIndex(), 0);
    // Button 0 is still checked from the last steps, and index -1 has to uncheck it.
    group.setItemIndex(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(group.button(i)->isChecked()) << i;
}

// Five items in two columns need three rows, so the fourth item starts the second column at row 0.
TEST_F(ControlsTest, RadioGroupFillsItsColumnsOneAfterTheOther)
{
    RadioGroup group;
    group.setItems({ "a", "b", "c", "d", "e" });
    group.setColumns(2);
    // static_cast does not check the type, so this relies on the group using a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(group.layout());
    // Each pair is the row, then the column, of the item with that index.
    const int expected[][2] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 } };
    for (int i = 0; i < 5; ++i) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(group.button(i)), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, expected[i][0]) << i;
        EXPECT_EQ(column, expected[i][1]) << i;
    }
    // Set before the spy exists, so its own event is not counted. With two items left, index 4 is
    // then clamped to 1.
    group.setItemIndex(4);
    QSignalSpy spy(&group, &RadioGroup::clicked);
    group.setItems({ "x", "y" }); // the index follows the shorter list quietly
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_TRUE(group.button(1)->isChecked());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ControlsTest, CheckListIsSilentWhenCodeChangesIt)
{
    CheckListBox list;
    list.setItems({ "-07", "-06", "-05" });
    QSignalSpy spy(&list, &CheckListBox::clickCheck);
    list.setChecked(0, true);
    list.setChecked(2, true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(list.isChecked(0));
    EXPECT_FALSE(list.isChecked(1));
    // The view changes an item's state this way when the user clicks it.
    list.item(1)->setCheckState(Qt::Checked);
    // The one event comes from the direct change to item 1; the two setChecked() calls before it
    // added none.
    EXPECT_EQ(spy.count(), 1);
    // Index 7 lies past the three items and reads as unchecked.
    EXPECT_FALSE(list.isChecked(7));
}

TEST_F(ControlsTest, SpinEditKeepsItsValueWithinItsLimits)
{
    SpinEdit spin;
    spin.setMinValue(-2047);
    spin.setMaxValue(2047);
    QSignalSpy spy(&spin, &SpinEdit::changed);
    spin.setValue(3000);
    EXPECT_EQ(spin.value(), 2047);
    // The text went from "0" to "2047" in a single change, hence one event.
    EXPECT_EQ(spy.count(), 1);
    spin.setValue(2047);
    EXPECT_EQ(spy.count(), 1); // unchanged: no event
    spin.setValue(100.6);
    EXPECT_EQ(spin.value(), 101); // whole numbers
    // Two steps down at the default increment of 1 take 101 to 99.
    spin.stepBy(-2);
    EXPECT_EQ(spin.value(), 99);

    // A maximum of 0 sets no upper limit; the minimum holds.
    SpinEdit open;
    open.setMaxValue(0);
    open.setValue(100000);
    EXPECT_EQ(open.value(), 100000);
    // The minimum was not set here, so its default of 0 stops -3.
    open.setValue(-3);
    EXPECT_EQ(open.value(), 0);

    SpinEdit hex;
    hex.setValueType(SpinEdit::vtHex);
    hex.setMaxValue(255);
    // 0x8001 is 32769, far above the maximum of 255, so the field shows FF.
    hex.setValue(0x8001);
    EXPECT_EQ(hex.value(), 255);
    EXPECT_EQ(hex.text(), "FF");
    // The maximum is raised first; under the old one 0x1A2B would be cut to 255 as well.
    hex.setMaxValue(65535);
    hex.setValue(0x1A2B);
    EXPECT_EQ(hex.text(), "1A2B");
    // Only the notation changes: 0x1A2B is 6699 in decimal.
    hex.setValueType(SpinEdit::vtInteger);
    EXPECT_EQ(hex.text(), "6699");

    SpinEdit real;
    real.setValueType(SpinEdit::vtFloat);
    real.setMinValue(-10);
    real.setMaxValue(10);
    real.setValue(2.5);
    EXPECT_EQ(real.text(), "2.50");
    // Setting the inner line edit's text bypasses validate() and runs the textChanged handler
    // directly. The value keeps all three decimals although the field formats with two.
    real.findChild<QLineEdit*>()->setText("7.125");
    EXPECT_DOUBLE_EQ(real.value(), 7.125);
    real.findChild<QLineEdit*>()->setText("7.1x");
    EXPECT_DOUBLE_EQ(real.value(), 7.125); // no number: the value stays
    // The text still reads "12" at this point; value() applies the maximum of 10 on reading.
    real.findChild<QLineEdit*>()->setText("12");
    EXPECT_DOUBLE_EQ(real.value(), 10);
    // Emitted by hand to run the handler that rewrites the text from the clamped value.
    emit real.editingFinished();
    EXPECT_EQ(real.text(), "10.00");
}

TEST_F(ControlsTest, SpinEditTakesOnlyTheKeysOfItsType)
{
    SpinEdit hex;
    hex.setValueType(SpinEdit::vtHex);
    hex.setMaxValue(65535);
    hex.setMaxLength(4);
    // The field starts with "0", which would take up one of the four places.
    hex.findChild<QLineEdit*>()->clear();
    QTest::keyClicks(&hex, "1g2z3f4d");
    // The lower-case f stays as typed, since nothing rewrites the text before editing ends.
    EXPECT_EQ(hex.text(), "123f"); // 'g', 'z' refused; a fifth character does not fit
    EXPECT_EQ(hex.value(), 0x123F);
}

// Each refused key costs one beep and leaves the text as it was. Of the twenty nines, five fit
// under 100000 and the other fifteen beep. An empty maximum sets no limit.
TEST_F(ControlsTest, NumberEntryBeepsTrimsAndFallsBackToItsDefault)
{
    const struct {
        NumberEdit::Kind kind;
        std::optional<long double> maximum;
        const char* keys;
        const char* text;
        int beeps;
    } cases[] = {
        { NumberEdit::Kind::Integer, 100000, "200000", "20000", 1 },
        { NumberEdit::Kind::Integer, 255, "256", "25", 1 },
        { NumberEdit::Kind::Integer, 1000, "1001", "100", 1 },
        { NumberEdit::Kind::Integer, 255, "300", "30", 1 },
        { NumberEdit::Kind::Integer, 255, "1a2", "12", 1 },      // the key filter
        { NumberEdit::Kind::Integer, 100000, "99999999999999999999", "99999", 15 },
        { NumberEdit::Kind::Real, {}, "1.5.", "1.5", 1 },
        { NumberEdit::Kind::Real, {}, "2e5", "25", 1 },
        { NumberEdit::Kind::Real, {}, "-", "0", 2 },             // no number, then empty
        { NumberEdit::Kind::Real, 255, "25.5", "25.5", 0 },
        { NumberEdit::Kind::Real, 255, "255.5", "255.", 1 },
    };
    for (const auto& c : cases) {
        NumberEdit edit;
        edit.setKind(c.kind);
        edit.setMaximum(c.maximum);
        // Reset after the set-up, so that only beeps caused by the keys are counted.
        beeps_ = 0;
        QTest::keyClicks(&edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit.text(), c.text) << c.keys;
        EXPECT_EQ(beeps_, c.beeps) << c.keys;
    }
    // Emptied: a beep and the default text.
    NumberEdit edit;
    edit.setText("12");
    beeps_ = 0;
    // The first Backspace leaves "1" silently; the second empties the field, which gives the one
    // beep and the default.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "0");
    EXPECT_EQ(beeps_, 1);
}

TEST_F(ControlsTest, NumberEntryRunsItsHandlerForEveryAcceptedText)
{
    NumberEdit edit;
    edit.setKind(NumberEdit::Kind::Integer);
    edit.setMaximum(100000);
    edit.setDefaultText("1");
    std::vector<QString> seen;
    // The field's own rule: a value below 1 becomes "1" without a beep.
    QObject::connect(&edit, &NumberEdit::changed, [&] {
        // Recorded before the correction, because setText("1") runs this handler again from within
        // itself. That inner call ends the recursion, as 1 is not below 1.
        seen.push_back(edit.text());
        if (edit.value() < 1)
            edit.setText("1");
    });
    edit.setText("5");
    edit.setText("0");
    edit.setText("");
    // "5" is taken as it is, "0" is seen and then corrected to "1", and the empty text arrives as
    // the default "1". The empty text itself is not reported, and it causes the only beep.
    EXPECT_EQ(seen, (std::vector<QString> { "5", "0", "1", "1" }));
    EXPECT_EQ(edit.text(), "1");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(edit.value(), 1);
}

TEST_F(ControlsTest, MessagesAndBeepsGoThroughTheirHooks)
{
    std::vector<Message> shown;
    // Answers Yes although the message offers only Ok, which shows that showMessage() hands back
    // the handler's result.
    const MessageHandler previous = setMessageHandler([&](QWidget*, const Message& m) {
        shown.push_back(m);
        return MessageResult::Yes;
    });
    const MessageResult result = showMessage(nullptr,
        { QStringLiteral("Error"), QStringLiteral("Language support file \"ZelCap.LNG\" not found"), MessageIcon::Warning,
            MessageButtons::Ok });
    // The handler refers to the local vector, so it is removed before a failing ASSERT could leave
    // the test.
    setMessageHandler(previous);
    EXPECT_EQ(result, MessageResult::Yes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    // Reaches the counter that the fixture installed in SetUp().
    beep();
    EXPECT_EQ(beeps_, 1);
}

TEST(ColorTest, ColoursAreStoredWithRedInTheLowByte)
{
    EXPECT_EQ(RGB(128, 128, 0), clOlive);
    EXPECT_EQ(RGB(255, 0, 0), 0x0000FFu);
    EXPECT_EQ(toQColor(clNavy), QColor(0, 0, 128));
    EXPECT_EQ(fromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    // 8019740 is 0x7A5F1C: the low byte 0x1C is red, 0x5F green and the high byte 0x7A blue.
    EXPECT_EQ(toQColor(8019740), QColor(0x1C, 0x5F, 0x7A));
}
