// The accumulation window: texts and choices from the records, the
// enabling rules, the count and number edits' rules, and the sum file
// buttons.
#include "measure/app/tests/main_window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "measure/app/adjsum.h"

using namespace zelcam::measure;
using namespace zelcam::measure::testing;
namespace fs = std::filesystem;

// Each test starts the main window on the fake frame source, opens the accumulation window through
// its menu handler and then works the controls directly. The form and the main window share one
// MeasureState: values put there before opening appear in the controls, and changed controls write
// back at once. So the tests set the state first, open the form next and compare both sides after
// each change. The last test also sends the sum buffer to a file and back through the form's file
// buttons.
class AdjSumTest : public MainWindowTest {
protected:
    // The form has no parent window, so it is looked up among the application's top-level widgets.
    // Null means that the menu opened nothing, hence the ASSERT_NE after each call.
    TAdjSumForm* open()
    {
        window->AdjSumMenuClick();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TAdjSumForm*>(w))
                return form;
        }
        return nullptr;
    }
};

TEST_F(AdjSumTest, TheWindowShowsTheSettingsWithTheLanguageTexts)
{
    start();
    // These values must be in the state before open(), because the controls are checked against
    // them right after the form appears.
    state->Accumulation.SumProcessing = 5;
    state->Accumulation.SumAlgorithm = 2;
    state->Accumulation.SumResultUse = 2;
    state->Accumulation.SumLimit = 12;
    state->Accumulation.FormulaK1 = 2.5L;
    TAdjSumForm* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Выбор параметров накопления");
    EXPECT_EQ(form->RB11->text(), "Простое суммирование");
    EXPECT_EQ(form->BitBtn1->text(), "Сумма > Сумма1");
    EXPECT_TRUE(form->RB10->isChecked());
    EXPECT_TRUE(form->RB12->isChecked());
    EXPECT_TRUE(form->RB8->isChecked());
    EXPECT_EQ(form->SumQuantEd->text(), "12");
    EXPECT_EQ(form->ZnObrEd->text(), "2.5");
    // Formula 2: both coefficient rows; recursion fields on.
    EXPECT_TRUE(form->ZnObrEd->isEnabled());
    EXPECT_TRUE(form->ZnObrEd1->isEnabled());
    EXPECT_EQ(form->Label5->text(), "-( (Сумма1 /");
    EXPECT_TRUE(form->RecAEd->isEnabled());
    // Checking a button from code runs the same handler as a click: processing goes from 5 to 6,
    // and the formula's label changes from the second sum to the mean of the sum.
    form->RB13->setChecked(true);
    EXPECT_EQ(state->Accumulation.SumProcessing, 6);
    EXPECT_EQ(form->Label5->text(), "-( (Ср.Суммы /");
    form->RB4->setChecked(true);
    EXPECT_FALSE(form->ZnObrEd->isEnabled());
    EXPECT_FALSE(form->ZnObrEd1->isEnabled());
    form->RB11->setChecked(true);
    EXPECT_EQ(state->Accumulation.SumAlgorithm, 1);
    EXPECT_FALSE(form->RecAEd->isEnabled());
    form->RB2->setChecked(true);
    EXPECT_EQ(state->Accumulation.SumEndAction, 2);
    form->RB9->setChecked(true);
    EXPECT_EQ(state->Accumulation.SumResultUse, 3);
    form->ECB->setChecked(true);
    EXPECT_TRUE(state->Accumulation.PeriodicCopy);
    form->close();
}

TEST_F(AdjSumTest, EditsKeepTheirNumbersInRange)
{
    start();
    TAdjSumForm* form = open();
    ASSERT_NE(form, nullptr);
    // An emptied count becomes 1 at once, without waiting for the edit to lose the focus.
    form->SumQuantEd->clear();
    EXPECT_EQ(form->SumQuantEd->text(), "1");
    const int before = beeps;
    form->SumQuantEd->selectAll();
    // The keys replace the selected 1. The fifth key gives 20000; the sixth would give 200000, so
    // the edit stays at the limit of 20000 and beeps.
    QTest::keyClicks(form->SumQuantEd, "200000");
    EXPECT_EQ(form->SumQuantEd->text(), "20000");
    EXPECT_GT(beeps, before);
    EXPECT_EQ(state->Accumulation.SumLimit, 20000);
    // Letters never arrive.
    QTest::keyClicks(form->EEdit, "a");
    EXPECT_EQ(form->EEdit->text(), "1");
    form->EEdit->setText("0");
    EXPECT_EQ(form->EEdit->text(), "1");

    // The divisors never hold 0; an empty edit takes its default.
    form->ZnObrEd->setText("0");
    EXPECT_EQ(form->ZnObrEd->text(), "1");
    form->MinusObrEd->setText("");
    EXPECT_EQ(form->MinusObrEd->text(), "0");
    // A sign and a fraction are accepted here. -2.5 has an exact binary form, so comparing long
    // doubles for equality holds.
    form->MinusObrEd->setText("-2.5");
    EXPECT_EQ(state->Accumulation.FormulaK2, -2.5L);
    // The second point is dropped and the number before it stays.
    form->RecBEd->setText("0.5.");
    EXPECT_EQ(form->RecBEd->text(), "0.5");
    EXPECT_EQ(state->Accumulation.RecursionB, 0.5L);
    form->close();
}

TEST_F(AdjSumTest, SumFilesAreWrittenAndReadThroughTheWindow)
{
    start();
    state->Sums.SumCount = 3;
    std::fill(state->Sums.SumBuffer.begin(), state->Sums.SumBuffer.end(), 300);
    TAdjSumForm* form = open();
    ASSERT_NE(form, nullptr);
    std::string chosen = "bench.sum";
    // The lambda holds chosen by reference, so a later assignment to chosen changes the answer for
    // the next click.
    form->ChooseSumFile = [&](bool) { return chosen; };
    form->WrBtn->click();
    // A relative name lies in the program's folder: 24 + 100 x 100 x 24 bytes.
    ASSERT_TRUE(fs::exists(fs::path(folder) / "bench.sum"));
    EXPECT_EQ(fs::file_size(fs::path(folder) / "bench.sum"), 24u + 100 * 100 * 24);
    // The count is zeroed so that the 3 found after reading can only come from the file.
    state->Sums.SumCount = 0;
    // Processing mode has to be entered before the read, as the stop frame is then filled from the
    // sums: 300 / 3 = 100.
    window->IzmBtnClick();
    form->RdBtn->click();
    EXPECT_EQ(state->Sums.SumCount, 3);
    // Processing mode: the stop frame shows the average.
    EXPECT_EQ(state->Frame.StillBitmap.Pixels[0], 100);
    // A missing file changes nothing and says nothing.
    chosen = "missing.sum";
    form->RdBtn->click();
    EXPECT_TRUE(messages.empty());
    form->close();
}
