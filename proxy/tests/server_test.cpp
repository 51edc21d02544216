// ZelProxy as a program meets it: the library's four entry points, its
// registration round trip (also through zelregsvr, as the build runs it),
// its pages created by class id inside the property frame of a simulated
// camera, and zelprops opening that frame.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "driver/tests/driver_fixture.h"
#include "platform/com/inproc.h"
#include "platform/com/propertyframe.h"
#include "platform/com/tests/library_loaded.h"
#include "platform/dshow/ksproxy.h"
#include "platform/vcl/tests/qt_application.h"
#include "proxy/PageClasses.h"
#include "proxy/zelprops/zelprops.h"

using namespace zelcam::registry;

namespace {

// Exercises a COM property page library in two ways: opened directly with dlopen through the
// Server wrapper, and loaded by class id through the registry that its own DllRegisterServer
// fills. The fixture adds a QApplication and a private configuration folder to the driver's
// simulated registry and cameras. kForms, kZelProxyPages and the frame's tabs share one order, so
// a single index ties class id, caption and size together. Tests that create pages by class id
// must register first, and close their own Server handle before they check that the library has
// left the process. Frames are modal, so their checks are queued on a timer before the blocking
// call.
struct PageForm {
    const char* caption;
    SIZE size;
};
// By the order of kZelProxyPages.
const PageForm kForms[] = {
    { "Zel Video Option", { 365, 200 } },
    { "Zel Video Option", { 305, 165 } },
    { "Zel Control Options", { 364, 191 } },
    { "Zel Additional Options", { 293, 159 } },
    { "Zel Additional Options", { 258, 142 } },
};

// Copies up to the terminating zero, so the result does not depend on the OLE string, which the
// caller still has to free.
QString fromOle(const OLECHAR* text) { return QString::fromUtf16(text); }

// The registered path is compared as text, so symbolic links are resolved here first; if realpath
// fails, the configured path is used as it stands.
std::string serverPath()
{
    char resolved[PATH_MAX];
    return ::realpath(ZELPROXY_LIBRARY, resolved) ? resolved : ZELPROXY_LIBRARY;
}

std::string defaultValue(const std::string& key)
{
    Value value;
    if (queryValue(HiveId::ClassesRoot, key, "", value) != STATUS_SUCCESS || value.type != kRegSz)
        return "<none>";
    // The bytes are taken whole: a stored terminating zero would count as a character and break
    // the comparisons with plain strings.
    return std::string(value.data.begin(), value.data.end());
}

std::string classKey(const CLSID& clsid) { return "CLSID\\" + zelcam::ks::GuidToString(clsid); }

// The library opened as an installer or a frame opens it.
class Server {
public:
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test; a failure
    // leaves the handle null, which isOpen() reports.
    Server() : handle_(::dlopen(ZELPROXY_LIBRARY, RTLD_NOW | RTLD_LOCAL)) { }
    // Gives back this handle's reference only. The library stays loaded while COM holds it too,
    // which is why tests put a Server in its own block before asking whether it is loaded.
    ~Server()
    {
        if (handle_)
            ::dlclose(handle_);
    }
    bool isOpen() const { return handle_ != nullptr; }
    // dlsym knows no types, so Function must match the exported function's real signature exactly;
    // nothing checks it.
    template <class Function>
    Function* entry(const char* name) const
    {
        return reinterpret_cast<Function*>(::dlsym(handle_, name));
    }
    // Fits only entry points that take no arguments and return an HRESULT, such as
    // DllRegisterServer and DllCanUnloadNow.
    HRESULT call(const char* name) const { return entry<HRESULT()>(name)(); }

private:
    void* handle_;
};

// Runs a command with the test's environment; its exit status.
int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

class ZelProxyServerTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        qtApplication();
        // What pages keep from one use to the next stays in the test's folder.
        previousConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString((registryDir_ / "config").string())));
    }
    void TearDown() override
    {
        // Drops libraries COM loaded for pages that are gone by now, so the next test does not
        // find the library still in the process.
        CoFreeUnusedLibraries();
        // A variable that was unset comes back empty, which the XDG rules treat the same way.
        qputenv("XDG_CONFIG_HOME", previousConfig_);
        DriverFixture::TearDown();
    }

    QByteArray previousConfig_;

    // The five pages' class ids in the order of the library.
    static std::vector<CLSID> pageClasses()
    {
        std::vector<CLSID> classes;
        for (const PageClass& page : kZelProxyPages)
            classes.push_back(page.clsid);
        return classes;
    }

    // Runs the frame of the pages for object; check() sees it open, then
    // it is cancelled.
    HRESULT openFrame(IUnknown* object, const std::function<void(QDialog*)>& check, const char16_t* caption)
    {
        const std::vector<CLSID> classes = pageClasses();
        // Queued before the blocking call below, the lambda runs inside the frame's own event
        // loop. Its captures by reference hold because openFrame is still waiting at that time.
        QTimer::singleShot(0, [&] {
            auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(frame, nullptr);
            // A fatal assertion inside check() returns only from check(), so Cancel is still
            // clicked and the modal call can end.
            check(frame);
            frame->findChild<QDialogButtonBox*>("FrameButtons")->button(QDialogButtonBox::Cancel)->click();
        });
        // The address of object serves as an array of one object, and classes must live until the
        // frame closes.
        return OleCreatePropertyFrame(nullptr, 0, 0, caption, 1, &object, static_cast<ULONG>(classes.size()),
            classes.data(), 0, 0, nullptr);
    }
};

} // namespace

// Goes straight to DllGetClassObject, so no registration is needed.
TEST_F(ZelProxyServerTest, ItsFactoriesMakeTheFivePages)
{
    Server server;
    ASSERT_TRUE(server.isOpen()) << ::dlerror();
    auto* getClassObject = server.entry<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);

    for (size_t i = 0; i < kZelProxyPages.size(); ++i) {
        SCOPED_TRACE(kZelProxyPages[i].className);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(kZelProxyPages[i].clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IPropertyPage* page = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
        // The factory goes first, so that the page alone accounts for the S_FALSE that follows.
        factory->Release();
        EXPECT_EQ(server.call("DllCanUnloadNow"), S_FALSE); // a page lives
        PROPPAGEINFO info {};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(fromOle(info.pszTitle), kForms[i].caption);
        EXPECT_EQ(info.size.cx, kForms[i].size.cx);
        EXPECT_EQ(info.size.cy, kForms[i].size.cy);
        // The caller owns the title that GetPageInfo returns and frees it with the COM task
        // allocator.
        CoTaskMemFree(info.pszTitle);
        // Apply has nothing to do: every change went out at once.
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        EXPECT_EQ(page->Apply(), S_OK);
        page->Release();
        // Checked after each page, so a leaked reference is reported under the class that caused
        // it.
        EXPECT_EQ(server.call("DllCanUnloadNow"), S_OK);
    }
    // Starts as a non-null value, so the null check below proves that the failing call cleared it.
    void* object = reinterpret_cast<void*>(1);
    const CLSID unknown = zelcam::ks::GuidFromText("{73AFF1C8-1483-4C4F-8A23-22956BFE235A}");
    EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ZelProxyServerTest, RegistrationRoundTrip)
{
    {
        Server server;
        ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    }
    for (const PageClass& page : kZelProxyPages) {
        const std::string key = classKey(page.clsid);
        EXPECT_EQ(defaultValue(key), std::string(page.className) + " property page");
        EXPECT_EQ(defaultValue(key + "\\InprocServer32"), serverPath());
        Value value;
        // By COM's convention a server without a ThreadingModel has its objects in the main
        // single-threaded apartment.
        EXPECT_EQ(queryValue(HiveId::ClassesRoot, key + "\\InprocServer32", "ThreadingModel", value),
            STATUS_OBJECT_NAME_NOT_FOUND);
    }

    // Created by class id, the library loaded for it and let go after it.
    for (size_t i = 0; i < kZelProxyPages.size(); ++i) {
        IPropertyPage* page = nullptr;
        ASSERT_EQ(CoCreateInstance(kZelProxyPages[i].clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                      reinterpret_cast<void**>(&page)),
            S_OK);
        PROPPAGEINFO info {};
        page->GetPageInfo(&info);
        EXPECT_EQ(fromOle(info.pszTitle), kForms[i].caption);
        CoTaskMemFree(info.pszTitle);
        EXPECT_TRUE(isLibraryLoaded(ZELPROXY_LIBRARY));
        // The order matters: the library can be let go only after its last object is released, and
        // only once unused libraries are freed.
        page->Release();
        CoFreeUnusedLibraries();
        EXPECT_FALSE(isLibraryLoaded(ZELPROXY_LIBRARY));
    }

    {
        Server server;
        ASSERT_EQ(server.call("DllUnregisterServer"), S_OK);
    }
    for (const PageClass& page : kZelProxyPages)
        EXPECT_FALSE(keyExists(HiveId::ClassesRoot, classKey(page.clsid))) << page.className;
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CustomPropertyPageVideoProcAmp1, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                  &object),
        REGDB_E_CLASSNOTREG);
}

TEST_F(ZelProxyServerTest, TheBuildsRegistrationToolRegistersAndUnregisters)
{
    const std::string tool = ZELREGSVR;
    const std::string library = ZELPROXY_LIBRARY;
    ASSERT_EQ(run(tool + " -s " + library), 0);
    // The tool wrote the registry from another process, so this process must forget its cached
    // copy before reading; the same holds after unregistering.
    zelcam::registry::testing::dropCache();
    EXPECT_EQ(defaultValue(classKey(CLSID_CustomPropertyPageControl1) + "\\InprocServer32"), serverPath());
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CustomPropertyPageControl1, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                  reinterpret_cast<void**>(&page)),
        S_OK);
    page->Release();

    ASSERT_EQ(run(tool + " -u -s " + library), 0);
    zelcam::registry::testing::dropCache();
    EXPECT_FALSE(keyExists(HiveId::ClassesRoot, classKey(CLSID_CustomPropertyPageControl1)));
    // Status 1 stands for a library that cannot be opened and 2 for a call without a library.
    EXPECT_EQ(run(tool + " -s /nonexistent/libZelProxy.so 2>/dev/null"), 1);
    EXPECT_EQ(run(tool + " 2>/dev/null"), 2);
}

TEST_F(ZelProxyServerTest, TheFrameOfASimulatedCameraShowsItsFivePages)
{
    {
        Server server;
        ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    }
    ASSERT_TRUE(openModel(22));
    IUnknown* camera = nullptr;
    ASSERT_EQ(zelcam::dshow::CreateKsCameraObject("sim:22", IID_IUnknown, reinterpret_cast<void**>(&camera)), S_OK);
    // Set inside the callback, so the test cannot pass when the frame never opened.
    bool checked = false;
    const HRESULT hr = openFrame(
        camera,
        [&](QDialog* frame) {
            checked = true;
            EXPECT_EQ(frame->windowTitle(), "ZelCam USB Camera Properties");
            auto* tabs = frame->findChild<QTabWidget*>("PageTabs");
            ASSERT_NE(tabs, nullptr);
            ASSERT_EQ(tabs->count(), 5);
            for (int i = 0; i < tabs->count(); ++i) {
                EXPECT_EQ(tabs->tabText(i), kForms[i].caption);
                // A page on a tab that is not current is hidden, so the tab is selected before
                // visibility is checked.
                tabs->setCurrentIndex(i);
                // The page widget's object name is the class name without its first letter.
                const QString form = QString::fromLatin1(kZelProxyPages[static_cast<size_t>(i)].className).mid(1);
                auto* page = frame->findChild<QWidget*>(form);
                ASSERT_NE(page, nullptr) << form.toStdString();
                EXPECT_TRUE(page->isVisible());
                EXPECT_EQ(page->findChild<QLabel*>("DeviceIDText")->text(), "Device ID - OV5642");
            }
        },
        u"ZelCam USB Camera");
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(camera->Release(), 0u); // every page let go of it
    // No CoFreeUnusedLibraries call precedes this, so the library must already be gone when the
    // frame returns.
    EXPECT_FALSE(isLibraryLoaded(ZELPROXY_LIBRARY));
}

TEST_F(ZelProxyServerTest, ZelpropsOpensTheFrameOfACameraByItsDeviceId)
{
    QString output, errors;
    QTextStream out(&output), err(&errors);
    // Runs zelprops inside this process, with its name as the first argument as in argv, and
    // clears both texts so each check sees one run only.
    auto zelprops = [&](QStringList arguments) {
        output.clear();
        errors.clear();
        arguments.prepend(QStringLiteral("zelprops"));
        return zelprops::run(arguments, out, err);
    };

    EXPECT_EQ(zelprops({}), 2);
    EXPECT_TRUE(errors.startsWith("usage: zelprops DEVICE")) << errors.toStdString();
    EXPECT_EQ(zelprops({ "--help" }), 0);
    EXPECT_EQ(zelprops({ "--frame" }), 2);

    ::setenv("ZELCAM_SIMULATE", "22,1", 1);
    EXPECT_EQ(zelprops({ "--list" }), 0);
    // The list keeps the order of ZELCAM_SIMULATE, not that of the model numbers.
    EXPECT_EQ(output, "sim:22\tZelCam USB Camera\nsim:1\tZelCam USB Camera\n");
    EXPECT_EQ(zelprops({ "sim:99" }), 1);
    EXPECT_EQ(errors, "zelprops: the camera sim:99 cannot be opened (0x80070490); attached: sim:22 sim:1\n");

    // Not registered: said so, with how to mend it.
    EXPECT_EQ(zelprops({ "sim:22" }), 1);
    EXPECT_TRUE(errors.contains("not registered")) << errors.toStdString();

    {
        Server server;
        ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    }
    QString title, caption;
    QTimer::singleShot(0, [&] {
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(frame, nullptr);
        title = frame->windowTitle();
        caption = frame->findChild<QLabel*>("DeviceIDText")->text();
        frame->reject();
    });
    // Closing the frame by rejecting it is no error, so the status is 0.
    EXPECT_EQ(zelprops({ "sim:1" }), 0) << errors.toStdString();
    EXPECT_EQ(title, "ZelCam USB Camera Properties");
    // sim:1 is the second camera in the list, so this shows that the argument picks the camera,
    // not the first one attached.
    EXPECT_EQ(caption, "Device ID - AV4 Quad");
    ::unsetenv("ZELCAM_SIMULATE");
}
