// What every page does when it is shown: bind to the filter, read the
// camera model and name it, or name an error and leave everything alone.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <functional>

#include "platform/vcl/radiogroup.h"
#include "proxy/AdditionalOptionPage1.h"
#include "proxy/AdditionalOptionPage2.h"
#include "proxy/ControlOptionPage1.h"
#include "proxy/VideoPocAmpOptionPage1.h"
#include "proxy/VideoPocAmpOptionPage2.h"
#include "proxy/tests/page_fixture.h"

using namespace testing_proxy;

namespace {

// Every page class, made by the fixture.
struct PageKind {
    // Also steers the tests: they look at how it begins ("video", "control", "additional") to
    // choose the expected caption and the interfaces a page needs, so a new kind must keep to
    // these prefixes.
    const char* name;
    // Takes the fixture as an argument, so that one table entry can make a fresh page for every
    // case.
    std::function<ZelPropertyPage*(PageTest&)> make;
};

class BindingTest : public PageTest {
protected:
    template <class P>
    static PageKind kind(const char* name)
    {
        // The downcast holds because every caller passes *this from a BindingTest.
        return { name, [](PageTest& test) -> ZelPropertyPage* { return static_cast<BindingTest&>(test).makePage<P>(); } };
    }
    std::vector<PageKind> kinds()
    {
        return {
            kind<TCustomPropertyPageVideoProcAmp1>("video page 1"),
            kind<TCustomPropertyPageVideoProcAmp2>("video page 2"),
            kind<TCustomPropertyPageControl1>("control page"),
            kind<TCustomPropertyPageAdditional1>("additional page 1"),
            kind<TCustomPropertyPageAdditional2>("additional page 2"),
        };
    }

    // SetObjects just hands over the object; the model is read and the caption set on Show, so the
    // two must come in this order.
    static void bindAndShow(ZelPropertyPage* page, IUnknown* object)
    {
        page->SetObjects(1, &object);
        page->Show(SW_SHOW);
    }

    // Controls of the page a user could work, shown and enabled, besides
    // those every page's form leaves usable (the model's caption, "Default",
    // the colour standard, the state button and the frame delay).
    static QStringList enabledControls(QWidget* page)
    {
        static const QStringList kAlwaysUsable { QStringLiteral("Button1"), QStringLiteral("SecamCheck"),
            QStringLiteral("GetStateButton"), QStringLiteral("DelaySlider"), QStringLiteral("DelayEdit") };
        QStringList names;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child)
                || qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractSpinBox*>(child)
                || qobject_cast<QListWidget*>(child) || qobject_cast<zelcam::vcl::RadioGroup*>(child);
            // isVisibleTo(page) asks whether the child would show if the page did, so the result
            // does not depend on a window being on screen. Children without a name are passed
            // over, as are those with "_Item" in it, so a new control needs an object name to be
            // checked here.
            if (control && child->isEnabled() && child->isVisibleTo(page) && !child->objectName().isEmpty()
                && !child->objectName().contains(QStringLiteral("_Item")) && !kAlwaysUsable.contains(child->objectName()))
                names << child->objectName();
        }
        return names;
    }
};

} // namespace

TEST_F(BindingTest, EveryPageNamesTheModelItReads)
{
    // Models 0 to 27 are accepted, even where the caption is "Unknown" as for 0. 28 is the first
    // value past the range, and -1 and 255 lie well outside it. The condition below repeats these
    // bounds and has to change with them.
    const struct {
        LONG model;
        const char* caption;
    } cases[] = {
        { 3, "Device ID - OV9630" },
        { 1, "Device ID - AV4 Quad" },
        { 0, "Device ID - Unknown" },
        { 17, "Device ID - Analog" },
        { 28, "Device ID - Error!" },
        { 29, "Device ID - Error!" },
        { -1, "Device ID - Error!" },
        { 255, "Device ID - Error!" },
    };
    for (const PageKind& kind : kinds()) {
        for (const auto& c : cases) {
            auto camera = std::make_shared<ScriptedCamera>(c.model);
            RecordingFilter* filter = onScript(camera);
            ZelPropertyPage* page = kind.make(*this);
            // Before Show the form still has its placeholder caption, which proves that the name
            // comes from the binding.
            EXPECT_EQ(page->DeviceIDText->text(), "Camera Type") << kind.name;
            bindAndShow(page, filter->unknown());
            EXPECT_EQ(page->DeviceIDText->text(), c.caption) << kind.name << ", model " << c.model;
            if (c.model < 0 || c.model >= 28) {
                // For a model out of range the model request is the last one: no setup follows,
                // and no control is left for the user to work.
                EXPECT_EQ(filter->log(), (Log { "KS.Get 0" })) << kind.name << ", model " << c.model;
                EXPECT_TRUE(enabledControls(page).isEmpty()) << kind.name << ": " << enabledControls(page).join(' ').toStdString();
            }
        }
    }
}

TEST_F(BindingTest, AnObjectThatIsNoCameraOfOursShowsAnErrorAndIsNotAsked)
{
    // The interfaces each page needs: the additional pages do without
    // camera control.
    const struct {
        const char* what;
        std::vector<IID> withheld;
        // Whether the additional pages fail too; the video and control pages fail in every one of
        // these cases.
        bool failsAdditionalPages;
    } cases[] = {
        { "no Kernel Streaming object", { IID_IKsObject }, true },
        { "no video proc-amp", { IID_IAMVideoProcAmp }, true },
        { "no camera control", { IID_IAMCameraControl }, false },
    };
    for (const PageKind& kind : kinds()) {
        const bool additional = std::string(kind.name).starts_with("additional");
        for (const auto& c : cases) {
            RecordingFilter* filter = onScript(std::make_shared<ScriptedCamera>(3));
            for (const IID& iid : c.withheld)
                filter->withhold(iid);
            ZelPropertyPage* page = kind.make(*this);
            bindAndShow(page, filter->unknown());
            // For "no camera control" on additional page 1 this is false || false, so that page
            // must still name the OV9630, while the control page must show the error.
            const bool fails = c.failsAdditionalPages || !additional;
            EXPECT_EQ(page->DeviceIDText->text(), fails ? "Device ID - Error!" : "Device ID - OV9630")
                << kind.name << ": " << c.what;
            if (fails) {
                // The log is empty, without even "KS.Get 0": a missing interface is noticed before
                // the camera is asked anything.
                EXPECT_TRUE(filter->log().empty()) << kind.name << ": " << c.what;
                EXPECT_TRUE(enabledControls(page).isEmpty()) << kind.name << ": " << c.what;
            }
        }

        // Another maker's filter, and no object at all.
        PlainObject plain;
        ZelPropertyPage* page = kind.make(*this);
        bindAndShow(page, &plain);
        EXPECT_EQ(page->DeviceIDText->text(), "Device ID - Error!") << kind.name;
        EXPECT_TRUE(enabledControls(page).isEmpty()) << kind.name;
        page->SetObjects(0, nullptr);
        // The one reference left is the test's own. The object lives on the stack, so a page that
        // still held it would be left with a dangling pointer after this pass of the loop.
        EXPECT_EQ(plain.references, 1u) << kind.name; // let go of
        // SetObjects is not called on this page at all, so Show has to cope with having no object.
        ZelPropertyPage* unbound = kind.make(*this);
        unbound->Show(SW_SHOW);
        EXPECT_EQ(unbound->DeviceIDText->text(), "Device ID - Error!") << kind.name;

        // A camera that does not tell its model.
        auto camera = std::make_shared<ScriptedCamera>(3);
        // Here all the interfaces are present and the request is really sent, but it fails. That
        // is why the log holds "KS.Get 0", unlike in the cases above.
        camera->refuseModel = true;
        RecordingFilter* filter = onScript(camera);
        ZelPropertyPage* silent = kind.make(*this);
        bindAndShow(silent, filter->unknown());
        EXPECT_EQ(silent->DeviceIDText->text(), "Device ID - Error!") << kind.name;
        EXPECT_EQ(filter->take(), (Log { "KS.Get 0" })) << kind.name;
        EXPECT_TRUE(enabledControls(silent).isEmpty()) << kind.name;
    }
}

TEST_F(BindingTest, PagesLetGoOfTheFilterWhenTheyGo)
{
    RecordingFilter* filter = onScript(std::make_shared<ScriptedCamera>(22));
    // The count is taken before any page exists and compared again once the page is gone, so both
    // a leaked reference and one released too often would show.
    const ULONG before = filter->references();
    {
        // Made without the fixture's makePage, so that the test owns the reference and its Release
        // below ends the page inside this scope.
        IUnknown* made = zelcam::vcl::createPropertyPage<TCustomPropertyPageVideoProcAmp1>(
            zelcam::com::ComServer::ModuleLock {});
        auto* page = static_cast<IPropertyPage*>(made);
        IUnknown* object = filter->unknown();
        page->SetObjects(1, &object);
        page->Show(SW_SHOW);
        page->Show(SW_SHOW); // binding again lets go of the first binding
        // Without this check the final comparison would also pass for a page that had taken no
        // reference at all.
        EXPECT_GT(filter->references(), before);
        page->SetObjects(0, nullptr);
        page->Release();
    }
    EXPECT_EQ(filter->references(), before);
}

TEST_F(BindingTest, ThePagesOnARealCameraReadItsModel)
{
    RecordingFilter* filter = onModel(22);
    ASSERT_NE(filter, nullptr);
    for (const PageKind& kind : kinds()) {
        ZelPropertyPage* page = kind.make(*this);
        bindAndShow(page, filter->unknown());
        EXPECT_EQ(page->DeviceIDText->text(), "Device ID - OV5642") << kind.name;
        // Each page's form: caption and client size.
        PROPPAGEINFO info {};
        // GetPageInfo hands the title over in memory the caller must free. QString::fromUtf16
        // copies it first, so the string stays valid after CoTaskMemFree.
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        const QString title = QString::fromUtf16(info.pszTitle);
        CoTaskMemFree(info.pszTitle);
        const std::string name(kind.name);
        // Any name that begins with neither "video" nor "control" is taken as an additional page.
        const char* caption = name.starts_with("video") ? "Zel Video Option"
            : name.starts_with("control")                ? "Zel Control Options"
                                                          : "Zel Additional Options";
        EXPECT_EQ(title, caption) << kind.name;
    }
}
