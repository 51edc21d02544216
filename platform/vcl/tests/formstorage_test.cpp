// A form's placement and stored properties kept in an INI file and given
// back to a new form of the same kind.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/text/inifile.h"
#include "platform/vcl/formstorage.h"
#include "platform/vcl/spinedit.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::vcl;

namespace {

// A small form of the kind the viewers have.
struct VideoForm {
    // Parent and owner of the objects below. It must stay the first member, because members are
    // initialised in order and the others call form.get().
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QAction* marker = new QAction(form.get());
    QToolButton* preset = new QToolButton(form.get());
    QObject* saveDialog = new QObject(form.get());
    SpinEdit* value = new SpinEdit(form.get());
    QLineEdit* edit = new QLineEdit(form.get());

    VideoForm()
    {
        // The form's object name becomes the section in the INI file; a child's name is the part
        // of a stored key before the dot.
        form->setObjectName("VideoForm");
        marker->setObjectName("MenuMarker");
        marker->setCheckable(true);
        preset->setObjectName("PreSet1Button");
        preset->setCheckable(true);
        saveDialog->setObjectName("SaveDialog1");
        // QObject declares neither FileName nor Tag, so these calls add dynamic properties, one a
        // string and one an integer.
        saveDialog->setProperty("FileName", QString());
        saveDialog->setProperty("Tag", 0);
        value->setObjectName("ValueSpinEdit");
        value->setMaxValue(255);
        edit->setObjectName("NameEdit");
    }
};

// ValueType and MaxValue stand before Value because setValue() clamps to the maximum in force: at
// a new form's 255, a stored 4660 would be cut to 255. The last two entries name a control and a
// property that do not exist, which storage has to tolerate.
const QStringList kStored = { "MenuMarker.Checked", "PreSet1Button.Down", "SaveDialog1.FileName", "SaveDialog1.Tag",
    "ValueSpinEdit.ValueType", "ValueSpinEdit.MaxValue", "ValueSpinEdit.Value", "NoSuchControl.Checked",
    "NameEdit.NoSuchProperty" };

class FormStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApplication();
        // mkdtemp() writes the directory's name over the six X characters, so this must be a
        // writable array.
        char pattern[] = "/tmp/zelcam-form-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = QString::fromStdString((dir_ / "ZelCapV3.ini").string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    QString file_;
};

} // namespace

TEST_F(FormStorageTest, PlacementAndStoredPropertiesComeBack)
{
    {
        // The inner block destroys the first form and its storage, so the second form can get its
        // state only from the file.
        VideoForm old;
        FormStorage storage(old.form.get(), file_);
        storage.setStoredProps(kStored);
        old.form->setGeometry(40, 30, 320, 240);
        old.marker->setChecked(true);
        old.preset->setChecked(true);
        old.saveDialog->setProperty("FileName", QString::fromUtf8("/home/оператор/frame 1.bmp"));
        old.saveDialog->setProperty("Tag", 35);
        old.value->setValueType(SpinEdit::vtHex);
        old.value->setMaxValue(65535);
        old.value->setValue(0x1234);
        storage.save();
        // Values outside the stored property list can be kept in the same file.
        ASSERT_TRUE(storage.writeString("CurrentNameDevice1", "USB Camera #0"));
        ASSERT_TRUE(storage.writeInteger("CurrentFormat1", 3));
    }
    const zelcam::text::IniFile ini(file_.toStdString());
    EXPECT_EQ(ini.readString("VideoForm", "MenuMarker.Checked", ""), "1");
    EXPECT_EQ(ini.readString("VideoForm", "PreSet1Button.Down", ""), "1");
    // Enumerations are stored as numbers: vtInteger is 0, vtFloat 1 and vtHex 2.
    EXPECT_EQ(ini.readString("VideoForm", "ValueSpinEdit.ValueType", ""), "2");
    // 0x1234 is written in decimal, whatever the field's own notation.
    EXPECT_EQ(ini.readString("VideoForm", "ValueSpinEdit.Value", ""), "4660");
    EXPECT_EQ(ini.readString("VideoForm", "Width", ""), "320");
    EXPECT_EQ(ini.readString("VideoForm", "WindowState", ""), "0");
    EXPECT_FALSE(ini.valueExists("VideoForm", "NoSuchControl.Checked"));

    VideoForm again;
    FormStorage storage(again.form.get(), file_);
    storage.setStoredProps(kStored);
    storage.restore();
    EXPECT_EQ(again.form->geometry(), QRect(40, 30, 320, 240));
    EXPECT_TRUE(again.marker->isChecked());
    EXPECT_TRUE(again.preset->isChecked());
    EXPECT_EQ(again.saveDialog->property("FileName").toString(), QString::fromUtf8("/home/оператор/frame 1.bmp"));
    EXPECT_EQ(again.saveDialog->property("Tag").toInt(), 35);
    EXPECT_EQ(again.value->valueType(), SpinEdit::vtHex);
    // 65535 replaces the constructor's 255, which lets 0x1234 back in uncut.
    EXPECT_EQ(again.value->maxValue(), 65535);
    EXPECT_EQ(again.value->value(), 0x1234);
    EXPECT_EQ(storage.readString("CurrentNameDevice1", ""), "USB Camera #0");
    EXPECT_EQ(storage.readInteger("CurrentFormat1", 0), 3);
    // A key absent from the file gives the caller's default.
    EXPECT_EQ(storage.readInteger("Missing", 7), 7);
}

// Neither restore() nor save() is called here: showing the form must load the file, and closing it
// must write it. The storage therefore has to exist before show().
TEST_F(FormStorageTest, ShowRestoresCloseSavesAndBadTextsAreSkipped)
{
    {
        // The stream closes at the end of this block, so the text is on disk before the storage
        // reads it.
        std::ofstream ini(dir_ / "ZelCapV3.ini");
        ini << "[VideoForm]\nWindowState=2\nLeft=5\nTop=6\nWidth=300\nHeight=200\n"
               "SaveDialog1.Tag=abc\nMenuMarker.Checked=True\nActiveControl=NameEdit\n";
    }
    VideoForm form;
    FormStorage storage(form.form.get(), file_);
    storage.setStoredProps(kStored);
    // A value other than 0, so that skipping "abc" can be told apart from reading it as zero.
    form.saveDialog->setProperty("Tag", 9);
    form.form->show();
    EXPECT_TRUE(form.form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.saveDialog->property("Tag").toInt(), 9); // not a number: left alone
    // "True" is understood as well as the "1" that save() writes.
    EXPECT_TRUE(form.marker->isChecked());

    // Changed from the loaded state, so a 0 in the file must come from the save on closing.
    form.marker->setChecked(false);
    form.form->close();
    const zelcam::text::IniFile ini(file_.toStdString());
    EXPECT_EQ(ini.readString("VideoForm", "MenuMarker.Checked", ""), "0");
    EXPECT_EQ(ini.readString("VideoForm", "WindowState", ""), "2");
    EXPECT_EQ(ini.readString("VideoForm", "Width", ""), "300"); // the normal size, not the maximized one
}
