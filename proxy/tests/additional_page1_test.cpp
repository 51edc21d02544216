// Additional page 1: the options per model, the black level, the device
// state, and the service panel: its switches, register and port access,
// model 14's MCU variables, fields that refuse what does not fit, the width
// menus and what the page keeps, and the register dump's file.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

#include "platform/kernel/registry.h"
#include "platform/vcl/dialogs.h"
#include "proxy/AdditionalOptionPage1.h"
#include "proxy/RegisterDump.h"
#include "proxy/ServiceAccess.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;
using Page = TCustomPropertyPageAdditional1;
namespace registry = zelcam::registry;

namespace {

constexpr auto PA = ControlSet::ProcAmp;

// A file that cannot be opened reads as "<missing>", so a test can tell a dump that wrote an empty
// file from one that wrote none.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class AdditionalPage1Test : public PageTest {
protected:
    // Points XDG_CONFIG_HOME at the temporary folder and replaces the message box and the file
    // chooser, so that no test waits for a user. The chooser returns chosenFile as it stands at
    // the moment of the call, so a test can change it between two dumps; an empty name stands for
    // a cancelled dialog.
    void SetUp() override
    {
        PageTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        previousConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_.filePath(QStringLiteral("config"))));
        previousMessages_ = zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& message) {
            messages.push_back(message.text.toStdString());
            return zelcam::vcl::MessageResult::Ok;
        });
        previousChooser_ = Page::setSaveFileChooser([this](QWidget*, const QString& proposed) {
            proposedFile = proposed;
            return chosenFile;
        });
        chosenFile = folder_.filePath(QStringLiteral("Zel_Log.txt"));
    }

    // Puts the earlier handlers back while the fixture still exists: the replacements capture this
    // and would otherwise write into a fixture that is gone.
    void TearDown() override
    {
        Page::setSaveFileChooser(previousChooser_);
        zelcam::vcl::setMessageHandler(previousMessages_);
        qputenv("XDG_CONFIG_HOME", previousConfig_);
        PageTest::TearDown();
    }

    // Starts from a deleted key, so nothing of an earlier case remains. With both arguments empty
    // the key stays absent; with one given the key exists but holds only that value. The tests
    // call it before they show the page.
    static void setSwitches(std::optional<uint32_t> i2c, std::optional<uint32_t> log)
    {
        registry::deleteKey(registry::HiveId::CurrentUser, kServiceKey);
        if (!i2c && !log)
            return;
        ASSERT_EQ(registry::createKey(registry::HiveId::CurrentUser, kServiceKey, true), STATUS_SUCCESS);
        if (i2c)
            registry::writeDword(registry::HiveId::CurrentUser, kServiceKey, "I2C Visible", *i2c);
        if (log)
            registry::writeDword(registry::HiveId::CurrentUser, kServiceKey, "Log Visible", *log);
    }

    std::vector<std::string> messages;
    QString chosenFile;
    QString proposedFile;
    QTemporaryDir folder_;

private:
    QByteArray previousConfig_;
    zelcam::vcl::MessageHandler previousMessages_;
    Page::SaveFileChooser previousChooser_;
};

} // namespace

// Width bit 0x2000 pads the register to four digits and 0x0200 the value. Without them two digits
// are the least, and a longer number is printed whole, as 0x1AB is. The address loses what lies
// above its low byte: 0x148 prints as 0x48.
TEST(RegisterDumpText, LinesFollowTheWidths)
{
    const struct {
        LONG width;
        const char* line;
    } cases[] = { { 0, "0x48 0x05 0x07\r\n" }, { 0x0200, "0x48 0x05 0x0007\r\n" }, { 0x2000, "0x48 0x0005 0x07\r\n" },
        { 0x2200, "0x48 0x0005 0x0007\r\n" } };
    for (const auto& c : cases)
        EXPECT_EQ(DumpLine(0x148, 5, 7, c.width), c.line) << c.width;
    EXPECT_EQ(DumpLine(0x2A, 0x1AB, 0x1CD, 0), "0x2A 0x1AB 0x1CD\r\n") << "wider when the number needs it";

    // A fake bus: register r holds r + 1; register 0x05 cannot be read.
    auto bus = [](LONG (&words)[3]) -> HRESULT {
        if (words[1] == 0x05)
            return E_FAIL;
        words[2] = words[1] + 1;
        return S_OK;
    };
    EXPECT_EQ(DumpRegisters(bus, 0x48, 0, 0).text, "");
    // Eight-bit registers end at 0xFF, so of the five asked for from 0xFE two are read. With the
    // width bits 0x2200 the step is 2 and the end 0xFFFF: 0xFFFC and 0xFFFE are read, although
    // nine were asked for.
    EXPECT_EQ(DumpRegisters(bus, 0x48, 0xFE, 5).text, "0x48 0xFE 0xFF\r\n0x48 0xFF 0x100\r\n") << "ends with the space";
    EXPECT_EQ(DumpRegisters(bus, 0x2248, 0xFFFC, 9).text, "0x48 0xFFFC 0xFFFD\r\n0x48 0xFFFE 0xFFFF\r\n");
    // Registers 3 and 4 are read and 5 fails: the two lines stay, failedRegister names 5, and the
    // last one asked for, 6, does not appear.
    const RegisterDump cut = DumpRegisters(bus, 0x48, 3, 4);
    EXPECT_EQ(cut.text, "0x48 0x03 0x04\r\n0x48 0x04 0x05\r\n");
    EXPECT_EQ(cut.failedRegister, 5);
}

TEST(RegisterDumpText, TheProgressHearsEachRegisterAndCanStopTheDump)
{
    const RegisterRead bus = [](LONG (&words)[3]) {
        words[2] = words[1] * 2;
        return S_OK;
    };
    std::vector<LONG> heard;
    const RegisterDump whole = DumpRegisters(bus, 0x48, 0xFD, 9, [&](LONG done) {
        heard.push_back(done);
        return true;
    });
    EXPECT_EQ(heard, (std::vector<LONG> { 1, 2, 3 })) << "ends with the space";
    EXPECT_FALSE(whole.cancelled);

    // Stopped after the second register: the two read are kept.
    const RegisterDump stopped = DumpRegisters(bus, 0x48, 0x10, 5, [](LONG done) { return done < 2; });
    // The callback returns false at 2 of 5, so the dump counts as cancelled but not as failed, and
    // failedRegister is -1. In the case below only 2 registers are asked for, so the same answer
    // comes when nothing is left to stop.
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.text, "0x48 0x10 0x20\r\n0x48 0x11 0x22\r\n");
    EXPECT_EQ(stopped.failedRegister, -1);
    // A stop asked at the last register changes nothing.
    const RegisterDump last = DumpRegisters(bus, 0x48, 0x10, 2, [](LONG done) { return done < 2; });
    EXPECT_FALSE(last.cancelled);
    EXPECT_EQ(last.text, "0x48 0x10 0x20\r\n0x48 0x11 0x22\r\n");
}

TEST_F(AdditionalPage1Test, TheDumpWritesTheRegistersOfTheChosenRange)
{
    setSwitches(1, 1);
    auto camera = std::make_shared<ScriptedCamera>(24);
    camera->registers[{ 0x2248, 0x3000 }] = 0x1234;
    camera->registers[{ 0x2248, 0x3002 }] = 0x00AB;
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    EXPECT_TRUE(page->GetRegtoLogfile->isVisible());
    // The menus come first because they widen the fields: a register field limited to 255 could
    // not take 0x3000. The dump takes its count from ValueSpinEdit.
    page->MenuItem15->trigger();
    page->MenuItem10->trigger();
    EXPECT_EQ(page->widthBits(), 0x2200);
    page->I2CAddrSpinEdit->setValue(0x48);
    page->I2CRegSpinEdit->setValue(0x3000);
    page->ValueSpinEdit->setValue(2);
    filter->take();
    page->GetRegtoLogfile->trigger();
    EXPECT_EQ(fileBytes(chosenFile), "0x48 0x3000 0x1234\r\n0x48 0x3002 0x00AB\r\n");
    // 8776 is 0x2248, the address 0x48 with both width bits, and at this width the register steps
    // by two, from 12288 to 12290. The third word of the second preset is a leftover: 4660 is
    // 0x1234, the value the first read returned.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 4 8776 12288 2", "KS.Get 3", "KS.Set 4 8776 12290 4660", "KS.Get 3" }));
    EXPECT_TRUE(proposedFile.endsWith(QStringLiteral("/Zel_Log.txt")));
    EXPECT_TRUE(messages.empty());

    // Count 0: an empty file, replacing the old one.
    page->ValueSpinEdit->setValue(0);
    page->GetRegtoLogfile->trigger();
    EXPECT_EQ(fileBytes(chosenFile), "");

    // A file that cannot be written: said so, and the camera is not asked.
    chosenFile = folder_.filePath(QStringLiteral("no-such-folder/Zel_Log.txt"));
    page->ValueSpinEdit->setValue(2);
    filter->take();
    page->GetRegtoLogfile->trigger();
    EXPECT_TRUE(filter->take().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("cannot be written"), std::string::npos) << messages[0];

    // Cancelled: nothing at all.
    chosenFile.clear();
    page->GetRegtoLogfile->trigger();
    EXPECT_TRUE(filter->take().empty());
    EXPECT_EQ(messages.size(), 1u);
}

// A scripted camera that calls back at every request of the custom set, so
// a test can act while the page waits for the camera.
class WatchedCamera final : public CameraBehind {
public:
    explicit WatchedCamera(std::shared_ptr<ScriptedCamera> inner) : inner_(std::move(inner)) { }
    HRESULT get(ControlSet set, LONG property, LONG& value, LONG& flags) override
    {
        return inner_->get(set, property, value, flags);
    }
    HRESULT put(ControlSet set, LONG property, LONG value, LONG flags) override
    {
        return inner_->put(set, property, value, flags);
    }
    HRESULT custom(PVOID in, ULONG inLength, PVOID out, ULONG outLength, ULONG* bytes) override
    {
        // The hook runs before the request is passed on, so what a test does in it, such as
        // cancelling, happens while the page is in the middle of a register.
        if (onCustom)
            onCustom();
        return inner_->custom(in, inLength, out, outLength, bytes);
    }
    std::function<void()> onCustom;

private:
    std::shared_ptr<ScriptedCamera> inner_;
};

TEST_F(AdditionalPage1Test, ALongDumpShowsItsProgressAndCanBeCancelled)
{
    setSwitches(1, 1);
    auto script = std::make_shared<ScriptedCamera>(3);
    // Gives each register a different value, so a skipped or repeated register would show in the
    // file.
    for (LONG r = 0; r < 256; ++r)
        script->registers[{ 0x48, r }] = r ^ 0x5A;
    auto camera = std::make_shared<WatchedCamera>(script);
    RecordingFilter* filter = onCamera(camera);
    Page* page = showPage<Page>(filter->unknown());
    page->I2CAddrSpinEdit->setValue(0x48);
    page->I2CRegSpinEdit->setValue(0x10);
    page->ValueSpinEdit->setValue(1000); // more than the 240 registers left

    // What the progress dialog says while the camera is asked.
    int maximum = -1, requests = 0, lastValue = -1;
    bool rising = true;
    QString label;
    std::function<void(QProgressDialog*)> during;
    // Set only after showPage, because the requests made while the page is being shown come before
    // there is a progress dialog, and the ASSERT_NE would fail on them. The variable during is
    // captured by reference, so the second dump can give it a function.
    camera->onCustom = [&] {
        ++requests;
        auto* progress = page->findChild<QProgressDialog*>(QStringLiteral("DumpProgress"));
        ASSERT_NE(progress, nullptr);
        maximum = progress->maximum();
        label = progress->labelText();
        rising = rising && progress->value() >= lastValue;
        lastValue = progress->value();
        if (during)
            during(progress);
    };
    page->GetRegtoLogfile->trigger();
    // Registers 0x10 to 0xFF are 256 - 16 = 240, so the maximum is the number that can be read,
    // not the 1000 asked for. While the last register is requested 239 are done, hence lastValue.
    EXPECT_EQ(maximum, 240);
    EXPECT_TRUE(rising);
    EXPECT_EQ(lastValue, 239);
    EXPECT_TRUE(label.contains(QStringLiteral("240 registers"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QDir::toNativeSeparators(chosenFile))) << label.toStdString();
    EXPECT_EQ(fileBytes(chosenFile).count("\r\n"), 240);
    EXPECT_EQ(page->findChild<QProgressDialog*>(QStringLiteral("DumpProgress")), nullptr);
    EXPECT_TRUE(messages.empty());

    // Cancelled while the sixth register is asked for: the six read are
    // written, and the camera is asked nothing more.
    requests = 0;
    during = [](QProgressDialog* progress) {
        // The value counts finished registers, so 5 means the sixth is being asked for. Its preset
        // and read are still completed, which makes 6 * 2 = 12 requests.
        if (progress->value() == 5)
            progress->cancel();
    };
    page->GetRegtoLogfile->trigger();
    EXPECT_EQ(requests, 12); // a preset and a read each
    QByteArray expected;
    // toUpper also turns the prefix into 0X, so it is put back afterwards. Register 0x10 holds
    // 0x10 ^ 0x5A = 0x4A and gives the line "0x48 0x10 0x4A".
    for (LONG r = 0x10; r < 0x16; ++r)
        expected += QStringLiteral("0x48 0x%1 0x%2\r\n")
                        .arg(r, 2, 16, QLatin1Char('0'))
                        .arg(r ^ 0x5A, 2, 16, QLatin1Char('0'))
                        .toUpper()
                        .replace(QStringLiteral("0X"), QStringLiteral("0x"))
                        .toLatin1();
    EXPECT_EQ(fileBytes(chosenFile), expected);
    EXPECT_TRUE(messages.empty());
}

TEST_F(AdditionalPage1Test, TheDumpOfASimulatedSensorReadsItsChip)
{
    setSwitches(1, 1);
    RecordingFilter* filter = onModel(3);
    ASSERT_NE(filter, nullptr);
    // The simulated chip's address comes from the first word of the device state instead of being
    // fixed in the test. The registers are set in the simulation directly, so the file shows what
    // the dump itself read; 0x21 holds 0 to check that a zero still prints two digits.
    LONG state[3] = { 0, 0, 0 };
    ASSERT_EQ(GetCustomProperty(filter->KsGetObjectHandle(), REQ_DEVICE_STATE, state), S_OK);
    const auto address = static_cast<uint8_t>(state[0]);
    ASSERT_TRUE(sim_->setChipRegister(address, 0x20, 0x5A));
    ASSERT_TRUE(sim_->setChipRegister(address, 0x21, 0x00));
    ASSERT_TRUE(sim_->setChipRegister(address, 0x22, 0xC3));
    Page* page = showPage<Page>(filter->unknown());
    page->I2CAddrSpinEdit->setValue(address);
    page->I2CRegSpinEdit->setValue(0x20);
    page->ValueSpinEdit->setValue(3);
    page->GetRegtoLogfile->trigger();
    const QByteArray a = QByteArray::number(address, 16).toUpper().rightJustified(2, '0');
    EXPECT_EQ(fileBytes(chosenFile), "0x" + a + " 0x20 0x5A\r\n0x" + a + " 0x21 0x00\r\n0x" + a + " 0x22 0xC3\r\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(AdditionalPage1Test, TheSwitchesOpenTheServicePanel)
{
    // A switch counts only when its value is 1: 2 and 7 leave the panel closed, and 7 leaves the
    // log item hidden. The two switches are independent of each other, and the variables need both
    // the open panel and model 14.
    const struct {
        const char* what;
        std::optional<uint32_t> i2c, log;
        LONG model;
        bool panel, variables, logItem;
    } cases[] = {
        { "no key", std::nullopt, std::nullopt, 3, false, false, false },
        { "full access", 1, std::nullopt, 3, true, false, false },
        { "full access on model 14", 1, std::nullopt, 14, true, true, false },
        { "write-only", 2, std::nullopt, 3, false, false, false },
        { "another value", 7, 7, 3, false, false, false },
        { "log alone", std::nullopt, 1, 3, false, false, true },
        { "both", 1, 1, 14, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setSwitches(c.i2c, c.log);
        Page* page = showPage<Page>(onScript(std::make_shared<ScriptedCamera>(c.model))->unknown());
        // isVisibleTo asks whether a widget would show if the page did, so the result does not
        // depend on the page being on screen.
        EXPECT_EQ(page->I2CPanel->isVisibleTo(page), c.panel);
        EXPECT_EQ(page->GetI2CRegButton->isVisibleTo(page), c.panel);
        EXPECT_EQ(page->BinCheck->isVisibleTo(page), c.panel);
        EXPECT_FALSE(page->GetPortDButton->isVisibleTo(page));
        EXPECT_EQ(page->GetVarButton->isVisibleTo(page), c.variables);
        EXPECT_EQ(page->LengthValueRadioGroup->isVisibleTo(page), c.variables);
        EXPECT_EQ(page->GetRegtoLogfile->isVisible(), c.logItem);
        EXPECT_EQ(page->N2->isVisible(), c.logItem);
    }
}

TEST_F(AdditionalPage1Test, EachModelReadsItsOptionsAndSendsThemBack)
{
    auto sensor = std::make_shared<ScriptedCamera>(3);
    sensor->options[REQADD_SLAVEMODE] = { 1, 0 };
    sensor->options[REQADD_INTERPOLATION] = { 0, 0 };
    sensor->setControl(PA, 8, 2);
    RecordingFilter* filter = onScript(sensor);
    Page* page = showPage<Page>(filter->unknown());
    // Each option takes a preset (8) and a get (7). A control that really changes then sends the
    // value back: slave mode reads 1, so "KS.Set 7 5 1 0" follows, while snapshot reads 0, leaves
    // its box as it was and sends nothing. Interpolation 0 checks the fast box, which sends 0
    // again.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 0", "KS.Set 8 5 0 0", "KS.Get 7", "KS.Set 7 5 1 0", "KS.Set 8 4 0 0", "KS.Get 7",
            "KS.Set 8 1 0 0", "KS.Get 7", "KS.Set 7 1 0 0", "PA.Get 8", "PA.Set 8 2 1" }));
    EXPECT_TRUE(page->SlaveModeCheckBox->isChecked() && page->SlaveModeCheckBox->isEnabled());
    EXPECT_FALSE(page->SnapshotCheckBox->isChecked());
    EXPECT_TRUE(page->FastModeCheckBox->isChecked()) << "fast: interpolation 0";
    EXPECT_FALSE(page->MirrorCheckBox->isEnabled());
    EXPECT_TRUE(page->BLCSlider->isVisibleTo(page));
    EXPECT_EQ(page->BLCSlider->itemIndex(), 2);
    page->FastModeCheckBox->setChecked(false);
    page->SnapshotCheckBox->setChecked(true);
    page->BLCSlider->setItemIndex(0);
    EXPECT_EQ(filter->take(), (Log { "KS.Set 7 1 1 0", "KS.Set 7 4 1 0", "PA.Set 8 0 1" }));

    // Model 21: the black level in steps of 16, "Auto" at the top.
    auto wide = std::make_shared<ScriptedCamera>(21);
    // 4080 is 255 * 16, the top slider position; position 10 sends 160. Further down the slider
    // goes to 10 first because it already stands at 255, and setting the same value again would
    // send nothing.
    wide->setControl(PA, 8, 4080);
    wide->options[REQADD_MIRROR] = { 1, 0 };
    filter = onScript(wide);
    page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->Label2->text(), "Black Level");
    EXPECT_TRUE(page->JPEGPanel->isVisibleTo(page));
    EXPECT_EQ(page->JPEGSlider->value(), 255);
    EXPECT_EQ(page->JPEGEdit->text(), "Auto");
    EXPECT_TRUE(page->MirrorCheckBox->isChecked());
    EXPECT_FALSE(page->SlaveModeCheckBox->isEnabled()) << "shown, not changed, here";
    filter->take();
    page->JPEGSlider->setValue(10);
    page->JPEGSlider->setValue(255);
    EXPECT_EQ(filter->take(), (Log { "PA.Set 8 160 1", "PA.Set 8 4080 1" }));

    // Model 14: noise and JPEG quality through the options.
    auto mt9d111 = std::make_shared<ScriptedCamera>(14);
    mt9d111->options[REQADD_NOISE] = { 12, 0 };
    mt9d111->options[REQADD_JPEGQUALITY] = { 90, 0 };
    filter = onScript(mt9d111);
    page = showPage<Page>(filter->unknown());
    EXPECT_EQ(page->noiseSlider->value(), 12);
    EXPECT_TRUE(page->noiseSlider->isEnabled());
    EXPECT_EQ(page->JPEGSlider->value(), 90);
    EXPECT_EQ(page->Label2->text(), "JPEG Quality:");
    filter->take();
    page->noiseSlider->setValue(30);
    page->JPEGSlider->setValue(40);
    EXPECT_EQ(filter->take(), (Log { "KS.Set 7 2 30 0", "KS.Set 7 8 40 0" }));
    EXPECT_EQ(page->NoiseEdit->text(), "30");

    // The device state: three words in hexadecimal.
    mt9d111->replies[REQ_DEVICE_STATE] = { 0xBA, 0x0F, -1 };
    page->GetStateButton->click();
    // Each word prints at least two digits, so 0x0F keeps its zero, and -1 appears as an unsigned
    // 32-bit number.
    EXPECT_EQ(page->StateText->text(), "BA  0F  FFFFFFFF");
}

TEST_F(AdditionalPage1Test, RegistersAndPortDThroughThePanel)
{
    setSwitches(1, std::nullopt);
    auto camera = std::make_shared<ScriptedCamera>(3);
    camera->registers[{ 0x60, 0x12 }] = 0x34;
    camera->replies[REQ_DEVICE_STATE] = { 0x60, 0xA5, 0 };
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    page->I2CAddrSpinEdit->setValue(0x60);
    page->I2CRegSpinEdit->setValue(0x12);
    filter->take();
    page->GetI2CRegButton->click();
    EXPECT_EQ(page->ValueSpinEdit->value(), 0x34);
    // Item 0 of the list is bit 15, so bit n is item 15 - n. 0x34 is binary 110100: bits 2, 4 and
    // 5.
    EXPECT_TRUE(page->BinCheck->isChecked(15 - 2) && page->BinCheck->isChecked(15 - 4) && page->BinCheck->isChecked(15 - 5));
    page->ValueSpinEdit->setValue(0x56);
    page->SetI2CRegButton->click();
    EXPECT_EQ(filter->take(), (Log { "KS.Set 4 96 18 0", "KS.Get 3", "KS.Set 3 96 18 86" }));

    // A value wider than the register: said so, and not sent.
    page->ValueSpinEdit->selectAll();
    // The text is typed over the selected old one, so the field holds a number above its limit
    // when the button is pressed: hexadecimal 1FF is 511, against a maximum of 255.
    QTest::keyClicks(page->ValueSpinEdit, QStringLiteral("1FF"));
    page->SetI2CRegButton->click();
    EXPECT_TRUE(filter->take().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Value \"1FF\" does not fit"), std::string::npos) << messages[0];

    // Checking bits 15 and 0 with an 8-bit value: the field holds what
    // fits, and the bits follow it.
    page->ValueSpinEdit->setValue(0);
    page->BinCheck->item(0)->setCheckState(Qt::Checked);
    page->BinCheck->item(15)->setCheckState(Qt::Checked);
    // Bit 15 alone is 0x8000, more than the field's 255, so the value is cut to 255 and its eight
    // bits, items 8 to 15, end up checked.
    EXPECT_EQ(page->ValueSpinEdit->value(), 255);
    for (int item = 0; item < 16; ++item)
        EXPECT_EQ(page->BinCheck->isChecked(item), item >= 8) << item;

    // Port D: two bytes out, the input port in.
    page->PotrDFuncion->trigger();
    EXPECT_TRUE(page->SetPortDButton->isVisibleTo(page));
    EXPECT_FALSE(page->I2CRegSpinEdit->isVisibleTo(page));
    EXPECT_FALSE(page->GetRegtoLogfile->isEnabled());
    EXPECT_EQ(page->ValueSpinEdit->maxValue(), 65535);
    page->ValueSpinEdit->setValue(0x1234);
    filter->take();
    page->SetPortDButton->click();
    page->GetPortDButton->click();
    // The value is split into bytes, the high one first: 0x1234 goes out as 18 (0x12) and 52
    // (0x34). The input port is the second word of the device state, request 1, which the script
    // answers with 0xA5.
    EXPECT_EQ(filter->take(), (Log { "KS.Set 5 18 52 0", "KS.Get 1" }));
    EXPECT_EQ(page->ValueSpinEdit->value(), 0xA5);
    page->I2CRegisterFunction->trigger();
    EXPECT_EQ(page->ValueSpinEdit->maxValue(), 255);
    EXPECT_TRUE(page->GetI2CRegButton->isVisibleTo(page));
}

TEST_F(AdditionalPage1Test, Model14VariablesGoThroughTheMcuPage)
{
    setSwitches(1, std::nullopt);
    auto camera = std::make_shared<ScriptedCamera>(14);
    camera->replies[REQ_DEVICE_STATE] = { 0xBA, 0, 0 };
    camera->registers[{ 0x2BA, 0xF0 }] = 2;
    camera->registers[{ 0x2BA, 0xC8 }] = 0x77;
    RecordingFilter* filter = onScript(camera);
    Page* page = showPage<Page>(filter->unknown());
    page->IDSpinEdit->setValue(9);
    page->OffsSpinEdit->setValue(12);
    filter->take();
    page->GetVarButton->click();
    // 698 is 0x2BA: the address 0xBA from the device state with the 0x0200 width bit. Page
    // register 240 is read first and its 2 written back last, so the sensor is left on the page it
    // had. Register 198 takes the variable's address and 200 gives its value. 43276 is 0xA90C:
    // bits 0x8000 and 0x2000, driver 9 in bits 8 to 12, offset 12 in the low byte.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 1", "KS.Set 4 698 240 0", "KS.Get 3", "KS.Set 3 698 240 1", "KS.Set 3 698 198 43276",
            "KS.Set 4 698 200 0", "KS.Get 3", "KS.Set 3 698 240 2" }));
    EXPECT_EQ(page->VarValueSpinEdit->value(), 0x77);
    page->LengthValueRadioGroup->setItemIndex(1);
    page->VarValueSpinEdit->setValue(0x1234);
    page->SetVarButton->click();
    // With the other length bit 0x8000 is gone: 10508 is 0x290C, the same driver and offset. The
    // write puts 4660, which is 0x1234, into register 200 between the same two changes of page.
    EXPECT_EQ(filter->take(),
        (Log { "KS.Get 1", "KS.Set 4 698 240 0", "KS.Get 3", "KS.Set 3 698 240 1", "KS.Set 3 698 198 10508",
            "KS.Set 3 698 200 4660", "KS.Set 3 698 240 2" }));
    // A driver number beyond 5 bits would name another variable.
    page->IDSpinEdit->setValue(32);
    page->GetVarButton->click();
    EXPECT_TRUE(filter->take().empty());
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(AdditionalPage1Test, WidthMenusAndWhatThePageKeeps)
{
    setSwitches(1, std::nullopt);
    auto camera = std::make_shared<ScriptedCamera>(3);
    RecordingFilter* filter = onScript(camera);
    // A page of its own, so that it can go before the next one comes.
    IUnknown* made = zelcam::vcl::createPropertyPage<Page>(zelcam::com::ComServer::ModuleLock {});
    auto* page = static_cast<Page*>(static_cast<IPropertyPage*>(made));
    QWidget holder;
    const RECT rect { 0, 0, 293, 159 };
    page->Activate(reinterpret_cast<HWND>(&holder), &rect, TRUE);
    IUnknown* object = filter->unknown();
    page->SetObjects(1, &object);
    // Shown only after SetObjects, because showing is what binds the page to the camera, and it
    // looks for it among the objects set.
    page->Show(SW_SHOW);
    page->MenuItem15->trigger();
    // MenuItem15 widens the register and MenuItem10 the value, which together make 0x2200.
    // MenuItem14 then goes back to a short register and keeps the wide value, leaving 0x0200.
    EXPECT_EQ(page->widthBits(), 0x2000);
    EXPECT_EQ(page->I2CRegSpinEdit->maxValue(), 65535);
    page->MenuItem10->trigger();
    EXPECT_EQ(page->widthBits(), 0x2200);
    page->MenuItem14->trigger();
    EXPECT_EQ(page->widthBits(), 0x0200);
    EXPECT_EQ(page->I2CRegSpinEdit->maxValue(), 255);
    page->MenuItem7->trigger();
    EXPECT_EQ(page->ValueSpinEdit->valueType(), zelcam::vcl::SpinEdit::vtInteger);
    page->I2CAddrSpinEdit->setValue(0x48);
    page->Show(SW_HIDE);
    EXPECT_EQ(registry::keyExists(registry::HiveId::CurrentUser, kServiceKey), true) << "only read";
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->Release(); // the page goes, keeping what it keeps

    Page* next = showPage<Page>(filter->unknown());
    EXPECT_EQ(next->widthBits(), 0x0200);
    EXPECT_EQ(next->ValueSpinEdit->valueType(), zelcam::vcl::SpinEdit::vtInteger);
    // Follows from the width 0x0200 that was kept: the value field takes 16 bits although no menu
    // of this second page was used.
    EXPECT_EQ(next->ValueSpinEdit->maxValue(), 65535);
    EXPECT_EQ(next->I2CAddrSpinEdit->value(), 0x48);
    EXPECT_TRUE(next->MenuItem7->isChecked());
}
