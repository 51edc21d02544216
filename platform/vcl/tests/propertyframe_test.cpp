// The property frame end to end: two pages of a server library found by
// class id through the registry, shown in the frame, tabs switched, Apply
// and Cancel pressed, and the library unloaded after the last release.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/com/inproc.h"
#include "platform/com/tests/library_loaded.h"
#include "platform/com/propertyframe.h"
#include "platform/kernel/tests/registry_fixture.h"
#include "platform/vcl/tests/qt_application.h"
#include "platform/vcl/tests/test_log.h"

namespace {

// The object the pages are bound to; it writes down what they report.
class Recorder final : public ITestLog {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_ITestLog) {
            *object = static_cast<ITestLog*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    void note(const char* event) override { events.emplace_back(event); }

    std::vector<std::string> take() { return std::exchange(events, {}); }

    ULONG references = 1;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

class PropertyFrameTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        qtApplication();
        void* library = ::dlopen(ZELCAM_TEST_PAGES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(library);
        ASSERT_FALSE(isLibraryLoaded(ZELCAM_TEST_PAGES));
    }
};

} // namespace

TEST_F(PropertyFrameTest, PagesAreShownSwitchedAppliedAndTheirServerUnloaded)
{
    Recorder recorder;
    IUnknown* objects[] = { &recorder };
    const CLSID pages[] = { CLSID_TestPageOne, CLSID_TestPageTwo };
    bool checked = false;

    QTimer::singleShot(0, [&] {
        checked = true;
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(isLibraryLoaded(ZELCAM_TEST_PAGES));
        EXPECT_EQ(frame->windowTitle(), "Camera Filter Properties");
        auto* tabs = frame->findChild<QTabWidget*>("PageTabs");
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "Test Page One");
        EXPECT_EQ(tabs->tabText(1), "Test Page Two");
        QWidget* one = frame->findChild<QWidget*>("one");
        ASSERT_NE(one, nullptr);
        EXPECT_TRUE(one->isVisible());
        EXPECT_EQ(one->size(), QSize(300, 200)); // the larger page sets the frame's page size
        EXPECT_EQ(frame->findChild<QWidget*>("two"), nullptr); // not activated before its tab is chosen

        // Binding, then the first show; the frame's window becoming active
        // with page one in front activates it.
        Events opening = recorder.take();
        ASSERT_GE(opening.size(), 3u);
        EXPECT_EQ((Events { opening[0], opening[1], opening[2] }), (Events { "one:bind", "two:bind", "one:show" }));
        for (size_t i = 3; i < opening.size(); ++i)
            EXPECT_EQ(opening[i], "one:activate");

        tabs->setCurrentIndex(1);
        EXPECT_EQ(recorder.take(), (Events { "one:hide", "two:show" }));
        EXPECT_FALSE(one->isVisible());
        tabs->setCurrentIndex(0);
        EXPECT_EQ(recorder.take(), (Events { "two:hide", "one:show", "one:activate" }));

        auto* buttons = frame->findChild<QDialogButtonBox*>("FrameButtons");
        ASSERT_NE(buttons, nullptr);
        QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
        EXPECT_FALSE(apply->isEnabled());
        one->findChild<QCheckBox*>("OptionCheck")->setChecked(true);
        EXPECT_TRUE(apply->isEnabled());
        apply->click();
        EXPECT_EQ(recorder.take(), (Events { "one:apply" }));
        EXPECT_FALSE(apply->isEnabled());

        // The frame's window activated again while page one is in front.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(frame);
        EXPECT_EQ(recorder.take(), (Events { "one:activate" }));

        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 30, 30, u"Camera Filter", 1, objects, 2, pages, 0, 0, nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(recorder.take(), (Events {})); // Cancel applies nothing
    EXPECT_EQ(recorder.references, 1u); // every page let go of its object
    EXPECT_FALSE(isLibraryLoaded(ZELCAM_TEST_PAGES));
}

TEST_F(PropertyFrameTest, OkAppliesChangedPagesAndUnknownPagesAreLeftOut)
{
    Recorder recorder;
    IUnknown* objects[] = { &recorder };
    const CLSID missing = zelcam::ks::GuidFromText("{5A1E7C3E-2D4F-4E6A-8B9C-0D1E2F3A4B5C}");
    const CLSID pages[] = { missing, CLSID_TestPageOne };
    QTimer::singleShot(0, [&] {
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->windowTitle(), "Properties");
        EXPECT_EQ(frame->findChild<QTabWidget*>("PageTabs")->count(), 1);
        frame->findChild<QCheckBox*>("OptionCheck")->setChecked(true);
        recorder.take();
        frame->findChild<QDialogButtonBox*>("FrameButtons")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, objects, 2, pages, 0, 0, nullptr), S_OK);
    EXPECT_EQ(recorder.take(), (Events { "one:apply" }));
    EXPECT_FALSE(isLibraryLoaded(ZELCAM_TEST_PAGES));

    // No page at all: the failure of the first, and no frame.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, objects, 1, &missing, 0, 0, nullptr), REGDB_E_CLASSNOTREG);
}
