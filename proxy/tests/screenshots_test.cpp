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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include "driver/tests/driver_fixture.h"
#include "platform/com/propertyframe.h"
#include "platform/dshow/ksproxy.h"
#include "proxy/PageClasses.h"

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
    QStringList texts { QStringLiteral("0,57") };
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

    // An all-sliders digital camera, the analog camera (its own page), and
    // one more family.
    for (unsigned model : { 15u, 1u, 22u }) {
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
