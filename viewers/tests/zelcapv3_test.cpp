// ZelCapV3's window offscreen on the simulated camera: it connects the
// stored camera at start, shows every format it offers at its size, saves
// frames as BMP and JPEG with the marker in them, stores and applies
// presets down to the camera's registers, rebuilds its device list when a
// camera is plugged in, and keeps working through an unplugged camera, a
// refused format, a folder it cannot write to and a damaged settings file.
#include "viewers/tests/viewer_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QLabel>
#include <QDir>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <dlfcn.h>

#include <algorithm>

#include "platform/text/inifile.h"
#include "sim/camera/chip_table.h"
#include "viewers/ZelCapV3/VideoComFrm.h"

using namespace viewer_testing;
using zelcapv3::TVideoForm;

namespace {

class ZelCapV3Test : public ViewerFixture {
protected:
    // A window connected at start to the camera stored as the last device.
    // The camera's formats list 640 x 480 RGB24 eighth.
    std::unique_ptr<TVideoForm> openConnected(const QString& device, int format = 7)
    {
        zelcam::text::IniFile ini(settings.toStdString());
        ini.writeString("VideoForm", "CurrentNameDevice1", device.toStdString());
        if (format >= 0)
            ini.writeInteger("VideoForm", "CurrentFormat1", format);
        return open();
    }
    std::unique_ptr<TVideoForm> open()
    {
        auto form = std::make_unique<TVideoForm>(nullptr, settings);
        auto draw = form->SampleGrabber1->OnBuffer;
        form->SampleGrabber1->OnBuffer = [this, draw](zelcam::dspack::TSampleGrabber* g, double t, BYTE* b, LONG l,
                                             const BITMAPINFOHEADER& h) {
            draw(g, t, b, l, h);
            frames.count_frame(h);
        };
        form->show();
        return form;
    }

    FrameCounter frames;
};

TEST_F(ZelCapV3Test, TheStoredCameraConnectsAndEachFormatComesAtItsSize)
{
    const QString camera = cameraCaption();
    ASSERT_FALSE(camera.isEmpty());
    auto form = openConnected(camera, -1);
    ASSERT_TRUE(frames.waitFrames(3));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The camera's item is checked, the device controls shown.
    bool checked = false;
    for (QAction* item : form->deviceItems())
        checked |= item->text() == camera && item->isChecked();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(form->MenuVideoCaptureFilter->isVisible());
    EXPECT_TRUE(form->PreSet1->isVisible());
    EXPECT_TRUE(form->Panel2->isVisibleTo(form.get()));
    EXPECT_NE(form->CameraProcAmp, nullptr);
    EXPECT_NE(form->CameraKsHandle, nullptr);

    ASSERT_GT(form->formatItems().size(), 3u);
    EXPECT_TRUE(form->formatItems()[0]->isChecked()); // "CurrentFormat1" 0 when none is stored
    for (QAction* item : form->formatItems()) {
        SCOPED_TRACE(item->text().toStdString());
        const auto [width, height] = sizeOf(item->text());
        ASSERT_GT(width, 0);
        form->FormatMenuItemClick(item);
        EXPECT_TRUE(frames.waitFrames(2, width, height)) << frames.size().first << "x" << frames.size().second;
        EXPECT_TRUE(item->isChecked());
        EXPECT_EQ(form->FormStorage1->readInteger(QStringLiteral("CurrentFormat1"), -1), item->property("Tag").toInt());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The next start takes the last format again.
    form->close();
    form.reset();
    form = open();
    ASSERT_TRUE(frames.waitFrames(2));
    EXPECT_TRUE(form->formatItems().back()->isChecked());
}

// Every simulated camera model previews in the window, alone on the bus:
// in the format it lists first, then in the first format of each other
// kind of picture it offers (raw of another packing, JPEG), and back from
// JPEG to the first.
class EveryModelTest : public ZelCapV3Test, public ::testing::WithParamInterface<unsigned> { };

TEST_P(EveryModelTest, PreviewsEachKindOfFormat)
{
    zelcam::sim::overrideSimulatedModels(std::to_string(GetParam()));
    const QString camera = cameraCaption();
    ASSERT_FALSE(camera.isEmpty());
    auto form = openConnected(camera, -1);
    EXPECT_TRUE(frames.waitFrames(1)) << messages.join('\n').toStdString();
    std::vector<QAction*> others;
    std::vector<GUID> seen;
    for (size_t i = 0; i < form->formatItems().size(); ++i) {
        const GUID subtype = form->FormatEnumerator->Items(static_cast<int>(i)).AMMediaType.subtype;
        if (std::ranges::find(seen, subtype) != seen.end())
            continue;
        seen.push_back(subtype);
        if (i > 0)
            others.push_back(form->formatItems()[i]);
        if (subtype == MEDIASUBTYPE_MJPG)
            others.push_back(form->formatItems()[0]);
    }
    for (QAction* item : others) {
        SCOPED_TRACE(item->text().toStdString());
        const auto [width, height] = sizeOf(item->text());
        form->FormatMenuItemClick(item);
        EXPECT_TRUE(frames.waitFrames(1, width, height)) << messages.join('\n').toStdString();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, EveryModelTest, ::testing::ValuesIn(zelcam::sim::detectableModels()),
    [](const ::testing::TestParamInfo<unsigned>& info) { return "Model" + std::to_string(info.param); });

TEST_F(ZelCapV3Test, SavedFramesReadBackAsGrabbedWithTheMarker)
{
    auto form = openConnected(cameraCaption());
    // 640 x 480 RGB24, the marker's cross at 35 percent, three pixels.
    QAction* vga = nullptr;
    for (QAction* item : form->formatItems()) {
        if (item->text().startsWith(QStringLiteral("640x480, 24 bits")) && !vga)
            vga = item;
    }
    ASSERT_NE(vga, nullptr);
    form->FormatMenuItemClick(vga);
    form->MarkerButton->click();
    EXPECT_TRUE(form->MenuMarker->isChecked());
    ASSERT_TRUE(frames.waitFrames(3, 640, 480));
    form->N14Click(); // stopped: the grabber keeps its last frame
    ASSERT_EQ(form->CaptureGraph1->State(), zelcam::dspack::gsStopped);
    zelcam::picture::Picture grabbed;
    ASSERT_TRUE(form->SampleGrabber1->GetBitmap(grabbed));

    QTemporaryDir dir;
    QString answer;
    zelcam::viewers::dialogs().saveFile = [&](QWidget*, const QString&, const QString&, const QString&,
                                              const QString&, int) { return answer; };
    // A chosen name without extension becomes BMP; numbered names follow it.
    answer = dir.filePath(QStringLiteral("shot"));
    form->GrabToClick();
    answer = dir.filePath(QStringLiteral("shot.jpg"));
    form->GrabToClick();
    form->GrabClick();
    form->GrabClick();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(form->StatusPanel1->text(), dir.filePath(QStringLiteral("shot001.jpg")));

    const auto read = [&](const char* name) {
        zelcam::picture::Picture picture;
        std::string error;
        EXPECT_TRUE(zelcam::picture::readPicture(dir.filePath(QString::fromLatin1(name)).toStdString(), picture, error))
            << name << ": " << error;
        return picture;
    };
    EXPECT_EQ(read("shot.bmp"), grabbed);
    for (const char* name : { "shot.jpg", "shot000.jpg", "shot001.jpg" }) {
        SCOPED_TRACE(name);
        const auto picture = read(name);
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        double error = 0;
        for (size_t i = 0; i < picture.bgr.size(); ++i)
            error += std::abs(int(picture.bgr[i]) - int(grabbed.bgr[i]));
        EXPECT_LT(error / picture.bgr.size(), 4.0);
    }
    // The cross in aqua: rows 157..323 counted from the bottom, columns
    // 320..322; the row across at 239..241 from the bottom.
    const auto isAqua = [&](int x, int upright) {
        const uint8_t* p = grabbed.row(upright) + x * 3;
        return p[0] == 255 && p[1] == 255 && p[2] == 0;
    };
    for (int y : { 157, 240, 323 })
        EXPECT_TRUE(isAqua(321, 479 - y)) << y;
    for (int x : { 209, 300, 431 })
        EXPECT_TRUE(isAqua(x, 479 - 240)) << x;
    EXPECT_FALSE(isAqua(321, 479 - 156));
    EXPECT_FALSE(isAqua(432, 479 - 240));
}

// On a camera whose exposure goes to its sensor (model 15: register 9 of
// the sensor, switched to manual on the auxiliary chip at 0xBC).
TEST_F(ZelCapV3Test, APresetIsStoredAndAppliedDownToTheCamera)
{
    zelcam::sim::overrideSimulatedModels("15");
    auto form = openConnected(cameraCaption());
    ASSERT_TRUE(frames.waitFrames(2));
    auto camera = zelcam::sim::findCamera("sim:15");
    ASSERT_NE(camera, nullptr);
    // No presets file yet.
    QFile::remove(form->presetsFile());
    form->PreSet1Click(form->PreSet1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], form->presetsFile() + QStringLiteral(" not found!"));
    messages.clear();

    constexpr LONG kStored = 1234, kOther = 777;
    ASSERT_EQ(form->CameraControlIntf->Set(CameraControl_Exposure, kStored, CameraControl_Flags_Manual), S_OK);
    form->BrightnessSlider->setValue(100);
    form->ContrastSpinEdit->setValue(-40.6); // halves and more to the nearest
    EXPECT_EQ(form->ContrastSlider->value(), -41);
    form->SavePreSet1Click(form->SavePreSet1);
    zelcam::text::IniFile ini(form->presetsFile().toStdString());
    EXPECT_EQ(ini.readInteger("PRESET1", "VideoProcAmp_Brightness", 0), 100);
    EXPECT_EQ(ini.readInteger("PRESET1", "VideoProcAmp_Contrast", 0), -41);
    EXPECT_EQ(ini.readInteger("PRESET1", "CameraControl_Exposure", 0), kStored);
    EXPECT_EQ(ini.readInteger("PRESET1", "CameraControl_ExposureFlag", 0), CameraControl_Flags_Manual);
    EXPECT_FALSE(ini.sectionExists("PRESET2"));
    EXPECT_TRUE(ini.valueExists("PRESET1", "REQADD_MIRROR"));

    // Brightness and the exposure away from the preset, then the preset.
    ASSERT_EQ(form->CameraControlIntf->Set(CameraControl_Exposure, kOther, CameraControl_Flags_Manual), S_OK);
    ASSERT_EQ(camera->chipRegister(0xBA, 9), kOther);
    form->BrightnessSlider->setValue(-300);
    camera->clearTrace();
    form->PreSet1Click(form->PreSet1Button);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The bridge saw the exposure go manual and the stored value written.
    const auto trace = camera->trace();
    const auto sent = [&](uint8_t bus, uint16_t reg, uint16_t value) {
        return std::ranges::any_of(trace, [&](const zelcam::sim::RequestRecord& r) {
            return r.request == 34 && r.busAddress == bus && r.index == reg && r.value == value
                && r.status == STATUS_SUCCESS;
        });
    };
    EXPECT_TRUE(sent(0xBC, 0, 0));
    EXPECT_TRUE(sent(0xBA, 9, kStored));
    EXPECT_EQ(camera->chipRegister(0xBA, 9), kStored);
    LONG value = 0, flags = 0;
    ASSERT_EQ(form->CameraProcAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(form->BrightnessSlider->value(), 100);
    EXPECT_EQ(form->BrightSpinEdit->value(), 100);

    // A camera connected with a preset button down gets that preset, and the
    // button stays down.
    form->PreSet1Button->setChecked(true);
    form->BrightnessSlider->setValue(7);
    ASSERT_EQ(form->CameraControlIntf->Set(CameraControl_Exposure, kOther, CameraControl_Flags_Manual), S_OK);
    for (QAction* item : form->deviceItems()) {
        if (item->text() == cameraCaption())
            form->DeviceMenuItemClick(item);
    }
    ASSERT_TRUE(frames.waitFrames(2));
    ASSERT_EQ(form->CameraProcAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(form->BrightnessSlider->value(), 100);
    EXPECT_TRUE(form->PreSet1Button->isChecked());
    EXPECT_EQ(camera->chipRegister(0xBA, 9), kStored);
}

TEST_F(ZelCapV3Test, APluggedCameraRebuildsTheListAndAnUnpluggedOneIsTold)
{
    auto form = openConnected(cameraCaption());
    ASSERT_TRUE(frames.waitFrames(2));
    const size_t before = form->deviceItems().size();
    IBaseFilter* running = form->VideoSourceFilter1->BaseFilter();

    zelcam::sim::overrideSimulatedModels("22,15");
    form->Timer1Timer();
    ASSERT_EQ(form->deviceItems().size(), before + 1);
    QStringList captions;
    for (QAction* item : form->deviceItems())
        captions << item->text();
    captions.removeDuplicates();
    EXPECT_EQ(static_cast<size_t>(captions.size()), before + 1);
    EXPECT_EQ(form->Devices->actions().indexOf(form->deviceItems()[0]), 0); // at the top
    // The preview went on untouched, its camera's item checked.
    EXPECT_EQ(form->VideoSourceFilter1->BaseFilter(), running);
    EXPECT_TRUE(frames.waitFrames(2));
    int checked = 0;
    for (QAction* item : form->deviceItems())
        checked += item->isChecked();
    EXPECT_EQ(checked, 1);

    // Unplugged while previewing: a message, the list follows, and another
    // camera can be chosen.
    zelcam::sim::findCamera("sim:22")->unplug();
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 15000));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("disconnected"))) << messages[0].toStdString();
    zelcam::sim::overrideSimulatedModels("15");
    form->Timer1Timer();
    EXPECT_EQ(form->deviceItems().size(), before);
    QAction* other = nullptr;
    for (QAction* item : form->deviceItems()) {
        if (item->text().startsWith(QStringLiteral("ZelCam USB Camera")))
            other = item;
    }
    ASSERT_NE(other, nullptr);
    messages.clear();
    form->DeviceMenuItemClick(other);
    EXPECT_TRUE(frames.waitFrames(2)) << messages.join('\n').toStdString() << " " << other->text().toStdString();
}

TEST_F(ZelCapV3Test, RefusedFormatsUnwritableFoldersAndDamagedSettingsAreToldAndTheWindowGoesOn)
{
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[VideoForm]\r\nMenuMarkerSize.Tag=5000\r\nCurrentFormat1=7\r\n\x01\x02 broken\r\n");
    }
    auto form = open();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("damaged"))) << messages[0].toStdString();
    EXPECT_EQ(form->markerSettings().size, 35);
    messages.clear();

    for (QAction* item : form->deviceItems()) {
        if (item->text() == cameraCaption())
            form->DeviceMenuItemClick(item);
    }
    ASSERT_TRUE(frames.waitFrames(2));
    // The camera gives no bandwidth for any setting: the format does not run.
    auto camera = zelcam::sim::findCamera("sim:22");
    for (uint8_t setting = 0; setting < zelcam::sim::SimCamera::kAlternateSettingCount; ++setting)
        camera->failAlternateSetting(setting);
    form->FormatMenuItemClick(form->formatItems()[6]);
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 15000));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("cannot start")) || messages[0].contains(QStringLiteral("stopped")))
        << messages[0].toStdString();
    // The graph stops itself after the failure.
    EXPECT_TRUE(waitFor([&] { return form->CaptureGraph1->State() == zelcam::dspack::gsStopped; }, 10000));
    waitFor([] { return false; }, 500);
    messages.clear();
    camera->clearFaults();
    form->FormatMenuItemClick(form->formatItems()[7]);
    const auto [width, height] = sizeOf(form->formatItems()[7]->text());
    EXPECT_TRUE(frames.waitFrames(2, width, height)) << messages.join('\n').toStdString();

    // A folder that cannot be written (whoever runs the test): a file
    // stands where the folder would be.
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    {
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    zelcam::viewers::dialogs().saveFile = [&](QWidget*, const QString&, const QString&, const QString&,
                                              const QString&, int) { return locked + QStringLiteral("/x.bmp"); };
    form->GrabToClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("cannot be saved"))) << messages[0].toStdString();
    EXPECT_TRUE(frames.waitFrames(2)) << messages.join('\n').toStdString();
}

TEST_F(ZelCapV3Test, MenusKeysAndThePlacementStore)
{
    auto form = open();
    // Nothing connected: no device controls, and saving says why it cannot.
    EXPECT_FALSE(form->MenuVideoCaptureFilter->isVisible());
    EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
    EXPECT_FALSE(form->VideoWindow1->isVisibleTo(form.get()));
    form->MenuVideoCaptureFilterClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Error in call: DisplayVideoCaptureFilterProperty"));
    form->MenuVideoCapturePinClick();
    EXPECT_EQ(messages.value(1), QStringLiteral("Error in call: DisplayVideoCapturePinProperty"));
    messages.clear();

    // Marker settings by their input boxes; the renderer choice leaves the marker alone.
    QString answer;
    zelcam::viewers::dialogs().inputBox = [&](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(answer);
    };
    answer = QStringLiteral("250");
    form->MenuMarkerSize->trigger();
    EXPECT_EQ(form->MenuMarkerSize->property("Tag").toInt(), 35);
    answer = QStringLiteral("60");
    form->MenuMarkerSize->trigger();
    answer = QStringLiteral("x");
    form->MenuMarkerDepth->trigger();
    EXPECT_EQ(form->MenuMarkerDepth->property("Tag").toInt(), 3);
    answer = QStringLiteral("25");
    form->MenuMarkerDepth->trigger();
    EXPECT_EQ(form->markerSettings().thickness, 1);
    form->MenuMarker->trigger();
    EXPECT_TRUE(form->MarkerButton->isChecked());
    form->VMR2->trigger();
    EXPECT_TRUE(form->MenuMarker->isChecked());
    EXPECT_TRUE(form->VMR2->isChecked());
    EXPECT_FALSE(form->VMR1->isChecked());

    // Stored at close, restored by the next window.
    form->PreSet2Button->setChecked(true);
    form->close();
    form.reset();
    form = open();
    EXPECT_EQ(form->MenuMarkerSize->property("Tag").toInt(), 60);
    EXPECT_EQ(form->markerSettings().size, 60);
    EXPECT_TRUE(form->MenuMarker->isChecked());
    EXPECT_TRUE(form->MarkerButton->isChecked());
    EXPECT_TRUE(form->VMR2->isChecked());
    EXPECT_TRUE(form->PreSet2Button->isChecked());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

} // namespace

namespace {

// The property frame that is open now: its tab titles, then closed with the button.
QStringList closeFrame(QDialogButtonBox::StandardButton button)
{
    QStringList titles;
    auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!frame)
        return titles;
    if (auto* tabs = frame->findChild<QTabWidget*>(QStringLiteral("PageTabs"))) {
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
    }
    frame->findChild<QDialogButtonBox*>(QStringLiteral("FrameButtons"))->button(button)->click();
    return titles;
}

class ZelCapV3PagesTest : public ZelCapV3Test {
protected:
    void SetUp() override
    {
        ZelCapV3Test::SetUp();
        // The camera's pages, registered in this process's registry as the
        // build registers them in the user's.
        void* server = ::dlopen(ZELPROXY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(server, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(server);
    }
};

TEST_F(ZelCapV3PagesTest, TheCamerasPagesOpenAndBrightnessIsReadBackAfterwards)
{
    auto form = openConnected(cameraCaption());
    ASSERT_TRUE(frames.waitFrames(2));
    form->PreSet1Button->setChecked(true);
    form->BrightnessSlider->setValue(0);
    // Changed behind the window's back, as a page would.
    ASSERT_EQ(form->CameraProcAmp->Set(VideoProcAmp_Brightness, 321, VideoProcAmp_Flags_Auto), S_OK);
    QStringList titles;
    QTimer::singleShot(200, [&] { titles = closeFrame(QDialogButtonBox::Cancel); });
    form->MenuVideoCaptureFilterClick();
    EXPECT_EQ(titles.size(), 5) << titles.join(',').toStdString();
    EXPECT_EQ(form->BrightnessSlider->value(), 321);
    EXPECT_FALSE(form->PreSet1Button->isChecked());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The pin's page, the preview playing again afterwards.
    QTimer::singleShot(200, [&] { titles = closeFrame(QDialogButtonBox::Cancel); });
    form->MenuVideoCapturePinClick();
    EXPECT_EQ(titles.size(), 1);
    EXPECT_TRUE(frames.waitFrames(2));

    // Full screen: Alt+Enter both ways, Escape only leaves.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(form.get(), &event);
    };
    press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(form->VideoWindow1->FullScreen());
    EXPECT_TRUE(form->FullScreenMenu->isChecked());
    press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(form->VideoWindow1->FullScreen());
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(form->VideoWindow1->FullScreen());
    form->ToolButton2->click();
    EXPECT_TRUE(form->VideoWindow1->FullScreen());
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(form->VideoWindow1->FullScreen());
    EXPECT_FALSE(form->FullScreenMenu->isChecked());

    // About.
    QString about;
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        about = box->windowTitle() + "|" + box->findChild<QLabel*>(QStringLiteral("ProductName"))->text() + "|"
            + box->findChild<QLabel*>(QStringLiteral("Version"))->text();
        box->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    form->N19->trigger();
    EXPECT_EQ(about, QStringLiteral("About|LLC \"Qan\"|Version 3.0 Beta"));
}

} // namespace

