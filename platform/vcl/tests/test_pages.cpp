// A property-page server of two pages, built like the camera's pages: form
// events bound in the constructor, the bound object asked for an interface
// when the page is shown.
#include <QCheckBox>

#include <string>

#include "platform/vcl/propertypage.h"
#include "platform/vcl/tests/test_log.h"

namespace {

using zelcam::com::ComServer;
using zelcam::vcl::PropertyPage;

// Base of both pages. It reports each call from the frame to the first bound object as page name
// and event, such as "one:show", so the test can compare the order of calls.
class TestPage : public PropertyPage {
public:
    TestPage(const char* name, const QString& caption, QSize size) : PropertyPage(caption, size), name_(name)
    {
        setObjectName(QString::fromLatin1(name));
        OnShow = [this] { note("show"); };
        OnHide = [this] { note("hide"); };
        OnActivate = [this] { note("activate"); };
    }
    void UpdatePropertyPage() override { note("bind"); }
    void UpdateObject() override { note("apply"); }

protected:
    void note(const char* event)
    {
        // Without a bound object there is nobody to tell, so the event is dropped.
        if (OleObjects().empty())
            return;
        ITestLog* log = nullptr;
        if (OleObjects()[0]->QueryInterface(IID_ITestLog, reinterpret_cast<void**>(&log)) != S_OK)
            return;
        log->note((name_ + ":" + event).c_str());
        // Gives back the reference QueryInterface() added; the test expects the recorder's count
        // to return to 1.
        log->Release();
    }

private:
    std::string name_;
};

class TTestPageOne final : public TestPage {
public:
    TTestPageOne() : TestPage("one", QStringLiteral("Test Page One"), QSize(300, 200))
    {
        auto* option = new QCheckBox(QStringLiteral("Option"), this);
        option->setObjectName(QStringLiteral("OptionCheck"));
        // Modified() tells the frame of the change, and the test then expects Apply to be enabled.
        connect(option, &QCheckBox::toggled, this, [this] { Modified(); });
    }
};

class TTestPageTwo final : public TestPage {
public:
    // Smaller than page one in both directions, so the frame's page size comes from page one.
    TTestPageTwo() : TestPage("two", QStringLiteral("Test Page Two"), QSize(250, 150)) { }
};

// Ties each class id to the factory that creates its page.
struct TestPages : ComServer {
    TestPages()
    {
        addClass(CLSID_TestPageOne, "TTestPageOne property page", zelcam::vcl::createPropertyPage<TTestPageOne>);
        addClass(CLSID_TestPageTwo, "TTestPageTwo property page", zelcam::vcl::createPropertyPage<TTestPageTwo>);
    }
};

ComServer& server()
{
    // Built on the first call and shared by later ones.
    static TestPages instance;
    return instance;
}

} // namespace

ZELCAM_COM_SERVER_EXPORTS(server())
