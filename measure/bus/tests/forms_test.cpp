// The power-supply window, the port dialog and the script's power commands,
// driven as a user and a script drive them, against simulated blocks on
// pseudo-terminals mapped to COM ports.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "measure/bus/adjbp.h"
#include "measure/bus/adjport.h"
#include "measure/bus/powercommands.h"
#include "measure/bus/prtprocs.h"
#include "platform/kernel/registry.h"
#include "measure/bus/tests/bus_fixture.h"
#include "platform/serial/portmap.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"
#include "sim/powerblock/powerblock.h"

using namespace zelcam::measure;
using zelcam::sim::PowerBlock;
using zelcam::sim::PowerBlockFaults;
using namespace std::chrono_literals;

namespace {

// The text for code -1 at address 5. Silence after a whole frame ends here too, since the awaited
// answer follows a send of one byte.
const char* const kNoAnswer = "Устройство 5 не ответило при передаче адреса";

// The language file's lines read "Строка <n>"; message boxes and beeps are
// counted.
class PowerFormsTest : public PowerBlockFixture {
protected:
    // The base goes first: it sets up the registry and the block that the tests rely on.
    void SetUp() override
    {
        PowerBlockFixture::SetUp();
        // Index and number agree, so an expected text names the line it came from; 286 is the
        // highest line these tests check.
        for (int line = 0; line <= 286; ++line)
            state_.App.LangStrings.push_back("Строка " + std::to_string(line));
        // Sends the bus's open errors through the message box call, so the handler installed next
        // records them and no box waits for a click.
        bus_.setMessageHandler([](const std::string& text) {
            zelcam::vcl::showMessage(nullptr, { QString(), QString::fromStdString(text) });
        });
        // The earlier handlers are kept so that TearDown can put them back; these ones capture
        // this fixture and must not outlive it.
        previousMessages_ = zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& m) {
            boxes_.push_back(m.text.toStdString());
            return zelcam::vcl::MessageResult::Ok;
        });
        previousBeep_ = zelcam::vcl::setBeepHandler([this] { ++beeps_; });
    }
    void TearDown() override
    {
        // The windows hold references to the bus and the records, so they have to go before the
        // base closes the port and the fixture is destroyed.
        for (QWidget* w : { static_cast<QWidget*>(AdjBPForm), static_cast<QWidget*>(AdjPortDlg) }) {
            if (w)
                w->close();
        }
        flushDeletes();
        zelcam::vcl::setMessageHandler(previousMessages_);
        zelcam::vcl::setBeepHandler(previousBeep_);
        PowerBlockFixture::TearDown();
    }

    // A closed window is deleted through a posted event. Delivering it here makes the deletion
    // happen now, so a test can check that the form pointer is null.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // As the main menu's item opens the window.
    TAdjBPForm* openPowerWindow()
    {
        // Reuses a window that is already open. The new object is reached through the global
        // AdjBPForm, which is why its own pointer is not kept.
        if (!AdjBPForm) {
            powerMenu_.setEnabled(false);
            (new TAdjBPForm(state_, bus_, &powerMenu_))->show();
        }
        return AdjBPForm;
    }
    TAdjPortDlg* openPortDialog()
    {
        if (!AdjPortDlg) {
            portMenu_.setEnabled(false);
            (new TAdjPortDlg(state_, bus_, &portMenu_))->show();
        }
        return AdjPortDlg;
    }

    // The application comes before any object of the widget kit.
    struct Application {
        // Members are built in the order they are declared, so this one has to stay above the
        // QAction members.
        Application() { qtApplication(); }
    } application_;
    QAction powerMenu_;
    QAction portMenu_;
    std::vector<std::string> boxes_;
    int beeps_ = 0;
    zelcam::vcl::MessageHandler previousMessages_;
    zelcam::vcl::BeepHandler previousBeep_;
};

} // namespace

TEST_F(PowerFormsTest, WindowTakesItsTextsAndShowsTheLevelsInMillivolts)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, false), 0);
    // Set before the window exists, because showing it moves the bars to the stored levels.
    state_.Bus.SupplyLevel = 300;
    state_.Bus.LightLevel = 1023;
    TAdjBPForm* form = openPowerWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(powerMenu_.isEnabled());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);

    EXPECT_EQ(form->windowTitle(), "Строка 279");
    const struct {
        QString text;
        int line;
    } texts[] = {
        { form->Adr555GB->title(), 280 }, { form->SearchBtn->text(), 281 }, { form->Label15->text(), 282 },
        { form->SetupAdrBtn->text(), 283 }, { form->ControlGB->title(), 284 }, { form->Label1->text(), 285 },
        { form->Label2->text(), 286 },
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.text, QStringLiteral("Строка %1").arg(t.line));
    EXPECT_EQ(form->Adr555Edit->text(), "5");
    EXPECT_EQ(form->NewVBSAdrEdit->text(), "0");

    // Showing moved both bars, and each move went to the block.
    EXPECT_EQ(form->SuppSB->value(), 300);
    EXPECT_EQ(form->LightSB->value(), 1023);
    EXPECT_EQ(block_->supplyLevel(), 300);
    EXPECT_EQ(block_->lightLevel(), 1023);
    // (2198 - 300) * 1000 / 145 = 13089 and (1433 - 1023) * 1000 / 105 = 3904, both cut to whole
    // millivolts.
    EXPECT_EQ(form->SuppL->text(), "13089 mv");
    EXPECT_EQ(form->LightL->text(), "3904 mv");

    // Both ends of the range and a value between them. The millivolts fall as the level rises:
    // supply level 0 shows 15158 and level 1023 shows 8103.
    const struct {
        int level;
        const char* supply;
        const char* light;
    } levels[] = { { 0, "15158 mv", "13647 mv" }, { 1023, "8103 mv", "3904 mv" }, { 500, "11710 mv", "8885 mv" } };
    for (const auto& l : levels) {
        form->SuppSB->setValue(l.level);
        // A scroll bar reports nothing when set to the value it already has. Going by way of the
        // mirrored level, which never equals the level itself, makes the next call a real change.
        form->LightSB->setValue(1023 - l.level);
        form->LightSB->setValue(l.level);
        EXPECT_EQ(form->SuppL->text(), l.supply) << l.level;
        EXPECT_EQ(form->LightL->text(), l.light) << l.level;
        EXPECT_EQ(state_.Bus.SupplyLevel, l.level);
        EXPECT_EQ(state_.Bus.LightLevel, l.level);
        EXPECT_EQ(block_->supplyLevel(), l.level);
        EXPECT_EQ(block_->lightLevel(), l.level);
    }
    EXPECT_TRUE(form->ErrLabel->text().isEmpty());

    form->close();
    flushDeletes();
    EXPECT_EQ(AdjBPForm, nullptr);
    EXPECT_TRUE(powerMenu_.isEnabled());
}

TEST_F(PowerFormsTest, AShortLanguageFileLeavesTextsEmpty)
{
    state_.App.LangStrings.resize(280);
    TAdjBPForm* form = openPowerWindow();
    EXPECT_EQ(form->windowTitle(), "Строка 279");
    EXPECT_TRUE(form->Adr555GB->title().isEmpty());
    EXPECT_TRUE(form->Label2->text().isEmpty());
}

TEST_F(PowerFormsTest, AddressEditsTakeDigitsUpTo255)
{
    TAdjBPForm* form = openPowerWindow();
    form->Adr555Edit->clear(); // emptied: beeps and shows 0
    EXPECT_EQ(form->Adr555Edit->text(), "0");
    EXPECT_EQ(beeps_, 1);
    form->Adr555Edit->selectAll();
    // The first digit replaces the selection, so the field is never empty here. 2 and 25 are
    // accepted, while 256 is over 255 and its last digit is refused.
    QTest::keyClicks(form->Adr555Edit, "256");
    EXPECT_EQ(form->Adr555Edit->text(), "25");
    EXPECT_EQ(state_.Bus.PowerBlockAddress, 25);
    QTest::keyClicks(form->Adr555Edit, "x");
    EXPECT_EQ(form->Adr555Edit->text(), "25");
    // One beep came from the clearing above, which makes three in all.
    EXPECT_EQ(beeps_, 3); // the 6 and the x

    form->NewVBSAdrEdit->selectAll();
    // 1, 19 and 199 fit; the fourth digit would make 1999 and is dropped.
    QTest::keyClicks(form->NewVBSAdrEdit, "1999");
    EXPECT_EQ(form->NewVBSAdrEdit->text(), "199");
}

TEST_F(PowerFormsTest, SettingANewAddressMovesTheBlockOnlyWhenItAnswers)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, false), 0);
    TAdjBPForm* form = openPowerWindow();
    form->NewVBSAdrEdit->setText("17");
    // The command goes to address 5 and has to be answered by 5; the record and the edit then move
    // on to 17.
    form->SetupAdrBtn->click();
    EXPECT_EQ(block_->address(), 17);
    EXPECT_EQ(state_.Bus.PowerBlockAddress, 17);
    EXPECT_EQ(form->Adr555Edit->text(), "17");

    // The block takes no more commands: the address stays.
    PowerBlockFaults silent;
    // The silence must last through all four tries, or a repeat would succeed and no failure would
    // show.
    silent.dropAnswers = -1;
    block_->setFaults(silent);
    form->NewVBSAdrEdit->setText("40");
    form->SetupAdrBtn->click();
    EXPECT_EQ(state_.Bus.PowerBlockAddress, 17);
    EXPECT_EQ(form->Adr555Edit->text(), "17");
    // The error names 17, where the command was sent, not the requested 40.
    EXPECT_EQ(form->ErrLabel->text(), "Устройство 17 не ответило при передаче адреса");
}

TEST_F(PowerFormsTest, SearchStepsThroughTheAddressesUntilTheBlockAnswers)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, false), 0);
    TAdjBPForm* form = openPowerWindow();
    // The search begins one past the starting address and wraps after 255. From 254 it misses at
    // 255 and 0 and finds the block at 1, hence two misses.
    const struct {
        int from;
        int block;
        int misses;
    } searches[] = {
        { 4, 7, 2 },   // 5 and 6 answer nothing
        { 254, 1, 2 }, // 255, then 0, then 1
        { 255, 0, 0 }, // 255 wraps to 0 at once
    };
    for (const auto& s : searches) {
        block_->setAddress(static_cast<uint8_t>(s.block));
        form->Adr555Edit->setText(QString::number(s.from));
        // Cleared after the edit is filled, so that only beeps from the search itself are counted.
        beeps_ = 0;
        form->SearchBtn->click();
        EXPECT_TRUE(form->SearchBtn->isChecked());
        // Waiting this way keeps the event loop running, which the window's timer needs to take
        // its steps.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->SearchBtn->isChecked(); }, 10000)) << s.from;
        EXPECT_FALSE(form->Timer1->isActive());
        EXPECT_EQ(state_.Bus.PowerBlockAddress, s.block);
        EXPECT_EQ(form->Adr555Edit->text(), QString::number(s.block));
        EXPECT_EQ(beeps_, s.misses) << s.from;
    }

    // Released by hand, the search stops where it is.
    block_->setAddress(200);
    form->Adr555Edit->setText("10");
    form->SearchBtn->click();
    // Reaching 11 proves that at least one step was taken before the button is released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state_.Bus.PowerBlockAddress >= 11; }, 5000));
    form->SearchBtn->click();
    EXPECT_FALSE(form->Timer1->isActive());
    const int stoppedAt = state_.Bus.PowerBlockAddress;
    // Gives a timer that was still running the chance to step on, which the next check would
    // catch.
    QTest::qWait(50);
    EXPECT_EQ(state_.Bus.PowerBlockAddress, stoppedAt);
    EXPECT_LT(stoppedAt, 200);
}

TEST_F(PowerFormsTest, BusFaultsShowInTheErrorLabelAndTheNextCommandWorks)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, false), 0);
    TAdjBPForm* form = openPowerWindow();
    // Starts from default faults and applies one change, so each row states only what differs from
    // a healthy block.
    auto faults = [](auto change) {
        PowerBlockFaults f;
        change(f);
        return f;
    };
    const struct {
        const char* what;
        PowerBlockFaults faults;
        uint8_t blockAddress;
        const char* text;
    } cases[] = {
        { "dropped answers", faults([](auto& f) { f.dropAnswers = -1; }), 5, kNoAnswer },
        { "corrupted answers", faults([](auto& f) { f.wrongAnswers = -1, f.wrongByte = 0x85; }), 5,
            "Устройство 5 ответило данными вместо адреса" },
        { "late answers", faults([](auto& f) { f.answerDelay = 600ms; }), 5, kNoAnswer },
        { "block at another address", {}, 9, kNoAnswer },
    };
    // Raised for each case, so that setting the bar is always a change and sends a command.
    int level = 10;
    for (const auto& c : cases) {
        block_->setFaults(c.faults);
        block_->setAddress(c.blockAddress);
        form->ErrLabel->clear();
        form->SuppSB->setValue(++level);
        EXPECT_EQ(form->ErrLabel->text(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(state_.Bus.SupplyLevel, level) << c.what << ": the level is kept, to be sent again";

        // Lets the block finish what this case left pending before its faults are removed, so that
        // the next command meets a quiet block.
        ASSERT_TRUE(block_->waitIdle(3s));
        block_->setFaults({});
        block_->setAddress(5);
        form->ErrLabel->clear();
        // Uses the other channel, whose bar has not yet been at this level, so this too sends a
        // command.
        form->LightSB->setValue(level);
        EXPECT_EQ(block_->lightLevel(), level) << c.what << ": the next command";
        EXPECT_TRUE(form->ErrLabel->text().isEmpty()) << c.what;
    }

    // Without the window a failure is shown nowhere.
    form->close();
    flushDeletes();
    PowerBlockFaults silent;
    silent.dropAnswers = -1;
    block_->setFaults(silent);
    // The failure still reaches the caller as a return value when there is no label to show it.
    EXPECT_EQ(bus_.SetPowerChannel(2, 77), -1);
}

TEST_F(PowerFormsTest, ScriptCommandsSetTheBlockAndMoveTheShownBars)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, false), 0);
    // No window: only the block and the record.
    EXPECT_EQ(SetSupply(bus_, 15000), 0);
    EXPECT_EQ(state_.Bus.SupplyLevel, 23);
    EXPECT_EQ(block_->supplyLevel(), 23);
    // 0 mV works out to level 1433, which is held at 1023.
    EXPECT_EQ(SetLight(bus_, 0), 0);
    EXPECT_EQ(state_.Bus.LightLevel, 1023);
    EXPECT_EQ(block_->lightLevel(), 1023);

    TAdjBPForm* form = openPowerWindow();
    // Drops the frames that showing the window sent, so the count below covers only the script
    // command.
    block_->clearFrames();
    EXPECT_EQ(SetSupply(bus_, 10000), 0);
    EXPECT_EQ(form->SuppSB->value(), 748);
    // Level 748 converts back exactly: (2198 - 748) * 1000 / 145 = 10000.
    EXPECT_EQ(form->SuppL->text(), "10000 mv");
    EXPECT_EQ(block_->supplyLevel(), 748);
    EXPECT_EQ(block_->frames().size(), 2u) << "the command, then the moved bar's own";
    EXPECT_EQ(SetLight(bus_, 10000), 0);
    EXPECT_EQ(form->LightSB->value(), 383);
    EXPECT_EQ(block_->lightLevel(), 383);

    // After a parameter file: both stored levels go out and the bars follow.
    state_.Bus.SupplyLevel = 100;
    state_.Bus.LightLevel = 200;
    block_->clearFrames();
    EXPECT_EQ(SendPowerLevels(bus_), 0);
    EXPECT_EQ(block_->supplyLevel(), 100);
    EXPECT_EQ(block_->lightLevel(), 200);
    EXPECT_EQ(form->SuppSB->value(), 100);
    EXPECT_EQ(form->LightSB->value(), 200);
    const auto frames = block_->frames();
    // At least two, because the bars that follow may send frames of their own.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes[1], 0x11) << "supply first";
    // Byte 1 is the first data byte, after the address. Light in second place shows that both
    // commands go out before a moved supply bar sends its own.
    EXPECT_EQ(frames[1].bytes[1], 0x33);

    // A hidden window's bars stay; a failure goes to its label all the same.
    form->hide();
    PowerBlockFaults silent;
    silent.dropAnswers = -1;
    block_->setFaults(silent);
    EXPECT_EQ(SetSupply(bus_, 12000), -1);
    // The record takes the new level although the command failed: 2198 - 1740 = 458.
    EXPECT_EQ(state_.Bus.SupplyLevel, 458);
    EXPECT_EQ(form->SuppSB->value(), 100);
    EXPECT_EQ(form->ErrLabel->text(), kNoAnswer);
    EXPECT_EQ(SendPowerLevels(bus_), -1);
}

TEST_F(PowerFormsTest, PortDialogReopensOnEveryChoiceAndCancelGoesBack)
{
    // Both blocks use address 5, so only the chosen port decides which of them receives a command.
    PowerBlock other(5);
    ASSERT_TRUE(zelcam::serial::setDevicePath(1, block_->devicePath()));
    ASSERT_TRUE(zelcam::serial::setDevicePath(3, other.devicePath()));
    // Replaces the fixture's mapping of COM2 with a path that does not exist, so opening that port
    // must fail.
    ASSERT_TRUE(zelcam::serial::setDevicePath(2, (dir_ / "missing").string()));
    // The record has to match the port opened below, since the dialog checks its buttons by it and
    // Cancel returns to it.
    state_.Bus.PortNumber = 1;
    state_.Bus.PortRateIndex = 1;
    ASSERT_EQ(bus_.OpenPort(1, 1, false), 0);

    TAdjPortDlg* dialog = openPortDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(portMenu_.isEnabled());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Строка 274");
    EXPECT_EQ(dialog->GroupBox1->title(), "Строка 275");
    EXPECT_EQ(dialog->GroupBox2->title(), "Строка 276");
    const char* const ports[] = { "COM1 - 3F8h", "COM2 - 2F8h", "COM3 - 3E8h", "COM4 - 2E8h", "COM5 - 3F0h",
        "COM6 - 2F0h", "COM7 - 3E0h", "COM8 - 2E0h" };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(dialog->R[i]->text(), ports[i]);
    const char* const rates[] = { "9600", "28800", "57600", "115200" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(dialog->B[i]->text(), rates[i]);
    EXPECT_TRUE(dialog->R[0]->isChecked());
    EXPECT_TRUE(dialog->B[0]->isChecked());

    // Called directly, so the label is refreshed without waiting for the timer.
    dialog->Timer1Timer();
    EXPECT_EQ(dialog->Label1->text(), "Строка 277");
    EXPECT_EQ(zelcam::vcl::fromQColor(dialog->Label1->palette().color(QPalette::WindowText)), zelcam::vcl::clLime);

    // COM3 at 57600: the other block.
    dialog->R[2]->click();
    dialog->B[2]->click();
    EXPECT_EQ(state_.Bus.PortNumber, 3);
    EXPECT_EQ(state_.Bus.PortRateIndex, 3);
    EXPECT_EQ(other.lineSpeed().value_or(0), 57600u);
    EXPECT_EQ(bus_.SetPowerChannel(2, 333), 0);
    EXPECT_EQ(other.supplyLevel(), 333);

    // A port that will not open: its message, and the label turns red.
    dialog->R[1]->click();
    EXPECT_EQ(boxes_, std::vector<std::string> { "Open error COM2" });
    // The port open until now was closed before the attempt, so after the failure none is open.
    EXPECT_FALSE(state_.Bus.PortOpen);
    dialog->Timer1Timer();
    EXPECT_EQ(dialog->Label1->text(), "Строка 278");
    EXPECT_EQ(zelcam::vcl::fromQColor(dialog->Label1->palette().color(QPalette::WindowText)), zelcam::vcl::clRed);

    // Cancel: COM1 at 9600 again.
    dialog->CancelBtn->click();
    flushDeletes();
    EXPECT_EQ(AdjPortDlg, nullptr);
    EXPECT_TRUE(portMenu_.isEnabled());
    EXPECT_EQ(state_.Bus.PortNumber, 1);
    EXPECT_EQ(state_.Bus.PortRateIndex, 1);
    EXPECT_TRUE(state_.Bus.PortOpen);
    EXPECT_EQ(block_->lineSpeed().value_or(0), 9600u);
    EXPECT_EQ(bus_.SetPowerChannel(2, 444), 0);
    EXPECT_EQ(block_->supplyLevel(), 444);
    // Still the earlier level, which shows that the last command went to COM1 alone.
    EXPECT_EQ(other.supplyLevel(), 333);
}

TEST_F(PowerFormsTest, PortDialogOpensAPortAgainAfterAFailedOpen)
{
    // Nothing exists at this path yet; a link created later stands for plugging the adapter in.
    const auto adapter = dir_ / "ttyUSB0";
    ASSERT_TRUE(zelcam::serial::setDevicePath(2, adapter.string()));
    state_.Bus.PortNumber = 2;
    state_.Bus.PortRateIndex = 2;

    // Shown with the adapter missing: the reopen of its checked buttons fails.
    TAdjPortDlg* dialog = openPortDialog();
    EXPECT_FALSE(boxes_.empty());
    // The number of attempts is left open; what matters is that each message names COM2.
    for (const auto& m : boxes_)
        EXPECT_EQ(m, "Open error COM2");
    EXPECT_FALSE(state_.Bus.PortOpen);
    // A closed port fails at once with -1, with nothing sent.
    EXPECT_EQ(bus_.SetPowerChannel(2, 50), -1);

    // Plugged in: OK opens it, and the bus works.
    std::filesystem::create_symlink(block_->devicePath(), adapter);
    boxes_.clear();
    dialog->OKBtn->click();
    flushDeletes();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(AdjPortDlg, nullptr);
    EXPECT_TRUE(state_.Bus.PortOpen);
    EXPECT_EQ(block_->lineSpeed().value_or(0), 28800u);
    EXPECT_EQ(bus_.SetPowerChannel(2, 50), 0);
    EXPECT_EQ(block_->supplyLevel(), 50);

    // The adapter goes away while open: commands fail; the dialog reopens
    // it once it is back.
    block_->vanish();
    std::filesystem::remove(adapter);
    TAdjBPForm* form = openPowerWindow();
    form->SuppSB->setValue(60);
    EXPECT_EQ(form->ErrLabel->text(), kNoAnswer);
    // The new block has its own device path, so the link has to be made again to point to it.
    block_ = std::make_unique<PowerBlock>(5);
    std::filesystem::create_symlink(block_->devicePath(), adapter);
    // A new dialog checks its buttons as it is shown, which reopens the port.
    dialog = openPortDialog();
    EXPECT_TRUE(state_.Bus.PortOpen);
    EXPECT_EQ(block_->lineSpeed().value_or(0), 28800u);
    dialog->B[3]->click(); // 115200
    EXPECT_TRUE(state_.Bus.PortOpen);
    EXPECT_EQ(block_->lineSpeed().value_or(0), 115200u);
    // One more than the failed 60, so the bar really moves and sends.
    form->SuppSB->setValue(61);
    EXPECT_EQ(block_->supplyLevel(), 61);

    // Closing the dialog by its window keeps the port as it is.
    dialog->close();
    flushDeletes();
    EXPECT_EQ(state_.Bus.PortRateIndex, 4);
    EXPECT_TRUE(state_.Bus.PortOpen);
}
