#pragma once
// A property page as a form: a widget that a property frame shows in one of
// its tabs, with the form events bound the way a page's form binds them:
//   OnCreate    once, after the page is made by its factory;
//   OnShow      each time the frame brings the page to front;
//   OnActivate  when the page comes to front again after its first show,
//               and when the frame's window is activated with the page in
//               front;
//   OnHide      when another page comes to front.
// UpdatePropertyPage runs when the frame binds objects to the page,
// UpdateObject when the frame applies it. A page calls Modified() to
// enable the frame's Apply.
//
// A server offers a page class with
//   server.addClass(clsid, "TMyPage property page", createPropertyPage<TMyPage>);

#include <QWidget>

#include <functional>
#include <vector>

#include "platform/com/comserver.h"
#include "platform/com/olectl.h"

namespace zelcam::vcl {

class PropertyPage : public QWidget, public IPropertyPage {
    Q_OBJECT

public:
    // caption is the tab's title, clientSize the page's size.
    PropertyPage(const QString& caption, QSize clientSize);
    ~PropertyPage() override;

    std::function<void()> OnCreate;
    std::function<void()> OnShow;
    std::function<void()> OnActivate;
    std::function<void()> OnHide;

    virtual void UpdatePropertyPage() { }
    virtual void UpdateObject() { }

    void Modified();
    // The objects the frame bound the page to, first the capture filter.
    const std::vector<IUnknown*>& OleObjects() const { return objects_; }

    void holdServer(com::ComServer::ModuleLock lock) { serverLock_ = std::move(lock); }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(const OLECHAR* helpDirectory) override;
    HRESULT TranslateAccelerator(MSG* message) override;

protected:
    bool event(QEvent* event) override;

private:
    void releaseObjects();

    QSize clientSize_;
    ULONG references_ = 1;
    IPropertyPageSite* site_ = nullptr;
    std::vector<IUnknown*> objects_;
    bool shownBefore_ = false;
    bool dirty_ = false;
    com::ComServer::ModuleLock serverLock_;
};

// Makes a page of class T for its server's factory and runs its OnCreate.
template <class T>
IUnknown* createPropertyPage(com::ComServer::ModuleLock lock)
{
    auto* page = new T();
    page->holdServer(std::move(lock));
    if (page->OnCreate)
        page->OnCreate();
    return static_cast<IPropertyPage*>(page);
}

} // namespace zelcam::vcl
