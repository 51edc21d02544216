// The property frame of simulated cameras on a real X server (run under
// Xvfb): each of the five pages is brought to front, its layout checked
// (every control inside the page's client size, none over another, every
// text within its control) and its picture, as the X server shows it,
// written to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <functional>
#include <set>

#include "driver/tests/driver_fixture.h"
#include "platform/com/propertyframe.h"
#include "platform/kernel/registry.h"
#include "platform/dshow/ksproxy.h"
#include "platform/vcl/propertypage.h"
#include "proxy/AdditionalOptionPage1.h"
#include "proxy/PageClasses.h"
#include "proxy/VexaLED.h"

namespace {

// On the platform the environment names: xcb under Xvfb.
QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_zelproxy_screenshots";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

const QSize kClientSizes[] = { { 365, 200 }, { 305, 165 }, { 364, 191 }, { 293, 159 }, { 258, 142 } };

// The widest texts a value edit shows: its slider's ends, and the gamma
// curves' names.
QStringList valueTexts(const QLineEdit* edit)
{
    QStringList texts;
    if (edit->objectName() == QStringLiteral("GammaEdit"))
        texts << QStringLiteral("0,57");
    const QString sliderName = edit->objectName().replace(QStringLiteral("Edit"), QStringLiteral("Slider"));
    if (const auto* slider = edit->parentWidget()->findChild<QSlider*>(sliderName))
        texts << QString::number(slider->minimum()) << QString::number(slider->maximum());
    return texts;
}

// What keeps a page legible: every control within the client area, none
// over another, every text inside its control.
std::vector<std::string> layoutFaults(QWidget* page, QSize clientSize)
{
    std::vector<std::string> faults;
    const QRect client(QPoint(0, 0), clientSize);
    std::vector<QWidget*> shown;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(page))
            shown.push_back(child);
    }
    for (QWidget* child : shown) {
        const std::string name = child->objectName().toStdString();
        const QRect place = child->geometry();
        if (!client.contains(place))
            faults.push_back(name + " outside the page");
        const QFontMetrics metrics = child->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(child)) {
            if (metrics.horizontalAdvance(label->text()) > label->contentsRect().width()
                || metrics.height() > label->contentsRect().height())
                faults.push_back(name + " cuts its text \"" + label->text().toStdString() + "\"");
        } else if (auto* box = qobject_cast<QCheckBox*>(child)) {
            if (box->sizeHint().width() > place.width() || box->sizeHint().height() > place.height() + 2)
                faults.push_back(name + " cuts its text \"" + box->text().toStdString() + "\": needs "
                    + std::to_string(box->sizeHint().width()) + "x" + std::to_string(box->sizeHint().height())
                    + ", has " + std::to_string(place.width()) + "x" + std::to_string(place.height()));
        } else if (auto* button = qobject_cast<QPushButton*>(child)) {
            if (metrics.horizontalAdvance(button->text()) + 12 > place.width() || metrics.height() + 4 > place.height())
                faults.push_back(name + " cuts its text \"" + button->text().toStdString() + "\"");
        } else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            for (const QString& text : valueTexts(edit)) {
                if (metrics.horizontalAdvance(text) + 8 > place.width() || metrics.height() + 2 > place.height())
                    faults.push_back(name + " cannot show \"" + text.toStdString() + "\"");
            }
        }
        for (QWidget* other : shown) {
            if (other < child && other->geometry().intersects(place))
                faults.push_back(name + " overlaps " + other->objectName().toStdString());
        }
    }
    return faults;
}

class ScreenshotTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        screenApplication();
        // What pages keep from one use to the next stays in the test's folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString((registryDir_ / "config").string())));
        void* server = ::dlopen(ZELPROXY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(server, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(server);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(ZELPROXY_SCREENSHOTS)));
    }
};

} // namespace

TEST_F(ScreenshotTest, EveryPageOfTheFrameIsWholeAndLegible)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    std::vector<CLSID> classes;
    for (const PageClass& page : kZelProxyPages)
        classes.push_back(page.clsid);

    // An all-sliders digital camera, the analog camera (its own pages), one
    // more family, the camera with MCU variables, the analog sensor camera
    // (the control page's second panel) and the one with the dark-current
    // button; the service switches open every service panel.
    using namespace zelcam::registry;
    ASSERT_EQ(createKey(HiveId::CurrentUser, "Software\\ZelCamDrv", true), STATUS_SUCCESS);
    writeDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "I2C Visible", 1);
    writeDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "Log Visible", 1);
    for (unsigned model : { 15u, 1u, 22u, 14u, 7u, 24u, 10u }) {
        SCOPED_TRACE("model " + std::to_string(model));
        ASSERT_TRUE(openModel(model));
        IUnknown* camera = nullptr;
        ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:" + std::to_string(model), IID_IUnknown,
                      reinterpret_cast<void**>(&camera)),
            S_OK);
        int written = 0;
        QTimer::singleShot(0, [&] {
            auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
            auto* tabs = frame->findChild<QTabWidget*>("PageTabs");
            ASSERT_NE(tabs, nullptr);
            ASSERT_EQ(tabs->count(), 5);
            for (int i = 0; i < tabs->count(); ++i) {
                const char* className = kZelProxyPages[static_cast<size_t>(i)].className;
                SCOPED_TRACE(className);
                tabs->setCurrentIndex(i);
                auto* page = frame->findChild<QWidget*>(QString::fromLatin1(className + 1));
                ASSERT_NE(page, nullptr);
                QTest::qWait(100); // painted by the X server
                const QSize size = kClientSizes[i];
                for (const std::string& fault : layoutFaults(page, size))
                    ADD_FAILURE() << fault;
                const QPoint origin = page->mapTo(frame, QPoint(0, 0));
                const QPixmap shot = frame->screen()->grabWindow(frame->winId(), origin.x(), origin.y(),
                    size.width(), size.height());
                EXPECT_EQ(shot.size(), size);
                const QString file = QStringLiteral(ZELPROXY_SCREENSHOTS "/model%1-page%2-%3.png")
                                         .arg(model)
                                         .arg(i + 1)
                                         .arg(QString::fromLatin1(className));
                EXPECT_TRUE(shot.save(file)) << file.toStdString();
                // The X server showed the page, its model caption drawn.
                const QImage picture = shot.toImage();
                int inked = 0;
                for (int y = 2; y < 17; ++y) {
                    for (int x = 0; x < size.width(); ++x)
                        inked += picture.pixel(x, y) != picture.pixel(0, 0);
                }
                EXPECT_GT(inked, 40) << "no model caption drawn";
                ++written;
            }
            const QString whole = QStringLiteral(ZELPROXY_SCREENSHOTS "/model%1-frame.png").arg(model);
            EXPECT_TRUE(frame->screen()->grabWindow(frame->winId()).save(whole));
            frame->findChild<QDialogButtonBox*>("FrameButtons")->button(QDialogButtonBox::Cancel)->click();
        });
        const std::u16string caption = u"ZelCam USB Camera";
        EXPECT_EQ(OleCreatePropertyFrame(nullptr, 40, 40, caption.c_str(), 1, &camera,
                      static_cast<ULONG>(classes.size()), classes.data(), 0, 0, nullptr),
            S_OK);
        EXPECT_EQ(written, 5);
        camera->Release();
    }
}

// Every state of the lamp on the X server: each shape, a turned one, off,
// lit, lit and glowing, sunken and raised rings; the picture of each row
// goes to the build folder, and the screen is checked where it must show
// the lamp, the glow and the form around them.
TEST_F(ScreenshotTest, TheLampsLookAsTheyShouldOnTheScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    QWidget form;
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    form.setPalette(palette);
    form.resize(420, 190);
    struct Lamp {
        TVexaLED* led;
        const char* state;
    };
    std::vector<Lamp> lamps;
    const TVXLedClass shapes[] = { vxlcRect, vxlcRound, vxlcRomb, vxlcHalfCircle, vxlcTriangle, vxlcTrapezium };
    const char* shapeNames[] = { "rect", "round", "romb", "halfcircle", "triangle", "trapezium" };
    // Row 1: the shapes, off. Row 2: lit. Row 3: lit with their glow.
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 6; ++i) {
            auto* led = new TVexaLED(&form);
            led->setLedClass(shapes[i]);
            led->setLedWidth(30);
            led->setLedHeight(30);
            led->setGap(1);
            led->setInnerBorderStyle(vxblsUp);
            led->setInnerBorderDepth(2);
            led->setOuterBorderStyle(vxblsDown);
            led->setOuterBorderDepth(2);
            led->setLedPlasticColor(row == 0 ? zelcam::vcl::clLime : zelcam::vcl::clRed);
            led->move(20 + i * 62, 10 + row * 58);
            led->setLedOn(row > 0);
            led->setGaloSize(8);
            led->setGaloIntensity(6);
            led->setGaloON(row == 2);
            lamps.push_back({ led, shapeNames[i] });
        }
    }
    // The alarm lamp of the analog camera's page, off and in alarm, and a
    // turned lamp.
    auto alarm = [&](int x, bool on) {
        auto* led = new TVexaLED(&form);
        led->setGeometry(x, 10, 18, 18);
        led->setLedClass(vxlcRound);
        led->setLedWidth(14);
        led->setLedHeight(14);
        led->setLedPlasticDepth(4);
        led->setLedPlasticSubsMode(vxsmStretch);
        led->setInnerBorderStyle(vxblsUp);
        led->setInnerBorderDepth(2);
        led->setOuterBorderStyle(vxblsNone);
        led->setOuterBorderDepth(1);
        led->setGaloSize(6);
        led->setGaloIntensity(4);
        led->setGaloON(true);
        led->setLedPlasticColor(on ? zelcam::vcl::clRed : zelcam::vcl::clLime);
        led->setLedOn(on);
        return led;
    };
    TVexaLED* quiet = alarm(390, false);
    TVexaLED* active = alarm(390, true);
    active->move(390, 60);
    auto* turned = new TVexaLED(&form);
    turned->setAngle(300);
    turned->move(380, 120);
    turned->setLedOn(true);

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(200);
    const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
    ASSERT_EQ(shot.size(), form.size());
    EXPECT_TRUE(shot.save(QStringLiteral(ZELPROXY_SCREENSHOTS "/lamps.png")));

    const QRgb grey = qRgb(192, 192, 192);
    for (size_t i = 0; i < lamps.size(); ++i) {
        const TVexaLED* led = lamps[i].led;
        SCOPED_TRACE(std::string(lamps[i].state) + " in row " + std::to_string(i / 6));
        const QRect place = led->geometry();
        const QRgb middle = shot.pixel(place.center());
        const bool lit = led->LedOn();
        // The lens shows its colour: green off, red lit, brighter when lit.
        if (lit) {
            EXPECT_GT(qRed(middle), 200);
            EXPECT_LT(qGreen(middle), 60 + (led->GaloON() ? 120 : 0));
        } else {
            EXPECT_GT(qGreen(middle), 100);
            EXPECT_LT(qGreen(middle), 160);
            EXPECT_EQ(qRed(middle), 0);
        }
        // The control is cut to its outline: a corner outside a round or
        // pointed lamp shows the form.
        if (lamps[i].state != std::string("rect") && lamps[i].state != std::string("halfcircle") && !led->GaloON()) {
            EXPECT_EQ(shot.pixel(place.topRight() + QPoint(-1, 1)), grey);
        }
        // Beside the lamp the form is grey, unless the lamp glows.
        const QRgb beside = shot.pixel(place.left() - 3, place.center().y());
        if (led->GaloON()) {
            EXPECT_GT(qRed(beside), 192);
            EXPECT_EQ(qGreen(beside), 192);
        } else {
            EXPECT_EQ(beside, grey);
        }
    }
    const QImage quietShot = shot.copy(quiet->geometry().adjusted(-8, -8, 8, 8));
    const QImage activeShot = shot.copy(active->geometry().adjusted(-8, -8, 8, 8));
    EXPECT_TRUE(quietShot.save(QStringLiteral(ZELPROXY_SCREENSHOTS "/lamp-alarm-quiet.png")));
    EXPECT_TRUE(activeShot.save(QStringLiteral(ZELPROXY_SCREENSHOTS "/lamp-alarm-active.png")));
    EXPECT_EQ(quietShot.pixel(2, 17), grey) << "no glow while quiet";
    EXPECT_GT(qRed(activeShot.pixel(4, 17)), 192) << "the glow of an alarm";
    EXPECT_GT(qRed(shot.pixel(turned->geometry().center())), 200);
}

namespace {

// A long register dump on the screen: after a moment its progress shows
// over the page, and Cancel ends the dump, the registers read so far
// written. The dialog's picture goes to the build folder.
TEST_F(ScreenshotTest, ALongRegisterDumpShowsItsProgressAndCancelStopsIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    using Page = TCustomPropertyPageAdditional1;
    using namespace zelcam::registry;
    ASSERT_EQ(createKey(HiveId::CurrentUser, "Software\\ZelCamDrv", true), STATUS_SUCCESS);
    writeDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "I2C Visible", 1);
    writeDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "Log Visible", 1);
    ASSERT_TRUE(openModel(24));
    IUnknown* camera = nullptr;
    ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:24", IID_IUnknown, reinterpret_cast<void**>(&camera)), S_OK);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Zel_Log.txt"));
    const Page::SaveFileChooser previous = Page::setSaveFileChooser([&](QWidget*, const QString&) { return file; });

    QWidget holder;
    holder.resize(Page::kClientSize);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    auto* made = static_cast<IPropertyPage*>(zelcam::vcl::createPropertyPage<Page>(zelcam::com::ComServer::ModuleLock {}));
    const RECT rect { 0, 0, Page::kClientSize.width(), Page::kClientSize.height() };
    made->Activate(reinterpret_cast<HWND>(&holder), &rect, TRUE);
    made->SetObjects(1, &camera);
    made->Show(SW_SHOW);
    auto* page = static_cast<Page*>(made);
    page->MenuItem15->trigger(); // 16-bit registers
    page->MenuItem10->trigger(); // 16-bit values
    page->I2CAddrSpinEdit->setValue(0x20);
    page->I2CRegSpinEdit->setValue(0);
    page->ValueSpinEdit->setValue(65535); // 32768 registers, two bytes apart

    int shownAt = -1, maximum = -1;
    std::function<void()> watch = [&] {
        auto* progress = page->findChild<QProgressDialog*>(QStringLiteral("DumpProgress"));
        if (!progress || !progress->isVisible()) {
            QTimer::singleShot(20, watch);
            return;
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
        QTest::qWait(100); // painted by the X server
        shownAt = progress->value();
        maximum = progress->maximum();
        const QImage shot = progress->screen()->grabWindow(progress->winId()).toImage();
        EXPECT_TRUE(shot.save(QStringLiteral(ZELPROXY_SCREENSHOTS "/register-dump-progress.png")));
        // Text and bar drawn: far from one flat colour.
        std::set<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 8u);
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
    };
    QTimer::singleShot(0, watch);
    // Shown at once: a fast machine may finish before the usual delay.
    const int delay = Page::setDumpProgressDelay(0);
    page->GetRegtoLogfile->trigger();
    Page::setDumpProgressDelay(delay);

    EXPECT_EQ(maximum, 32768);
    EXPECT_GE(shownAt, 0);
    QFile dump(file);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const qsizetype lines = dump.readAll().count("\r\n");
    EXPECT_GE(lines, shownAt);
    EXPECT_LT(lines, 32768) << "Cancel did not stop the dump";
    EXPECT_EQ(page->findChild<QProgressDialog*>(QStringLiteral("DumpProgress")), nullptr);

    made->Deactivate();
    made->SetObjects(0, nullptr);
    made->Release();
    camera->Release();
    Page::setSaveFileChooser(previous);
}

} // namespace
