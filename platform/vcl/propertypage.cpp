/*
 * Implements a property page as a reference-counted widget: the count starts at one, and the page
 * deletes itself when the last reference goes. The frame hands over a site and the objects to
 * edit, and the page holds a reference on each until it is replaced or the page ends. Modified()
 * sets the dirty flag and tells the site, IsPageDirty() reports it, and Apply() clears it.
 */
#include "platform/vcl/propertypage.h"

#include <QEvent>

#include <cstring>

namespace zelcam::vcl {

PropertyPage::PropertyPage(const QString& caption, QSize clientSize) : clientSize_(clientSize)
{
    setWindowTitle(caption);
    resize(clientSize);
}

PropertyPage::~PropertyPage()
{
    releaseObjects();
    if (site_)
        site_->Release();
}

void PropertyPage::Modified()
{
    dirty_ = true;
    if (site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

HRESULT PropertyPage::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
        *object = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG PropertyPage::AddRef() { return ++references_; }

ULONG PropertyPage::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT PropertyPage::SetPageSite(IPropertyPageSite* site)
{
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between.
    if (site)
        site->AddRef();
    if (site_)
        site_->Release();
    site_ = site;
    return S_OK;
}

HRESULT PropertyPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    hide();
    setParent(reinterpret_cast<QWidget*>(parent));
    if (rect)
        Move(rect);
    return S_OK;
}

HRESULT PropertyPage::Deactivate()
{
    hide();
    // A Qt parent deletes its children, so the page is detached here to live until its reference
    // count ends it.
    setParent(nullptr);
    return S_OK;
}

HRESULT PropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    const QString title = windowTitle();
    // The extra unit holds the terminating zero that utf16() supplies: a title of 5 units copies
    // 6. The caller frees the block.
    const size_t bytes = (static_cast<size_t>(title.size()) + 1) * sizeof(OLECHAR);
    auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
    if (!text)
        return E_OUTOFMEMORY;
    std::memcpy(text, title.utf16(), bytes);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = text;
    info->size = SIZE { clientSize_.width(), clientSize_.height() };
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT PropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count && !objects)
        return E_POINTER;
    releaseObjects();
    for (ULONG i = 0; i < count; ++i) {
        // Null entries are skipped, so positions in the kept list can differ from those passed in.
        if (objects[i]) {
            objects[i]->AddRef();
            objects_.push_back(objects[i]);
        }
    }
    if (!objects_.empty())
        UpdatePropertyPage();
    return S_OK;
}

HRESULT PropertyPage::Show(UINT command)
{
    if (command == SW_HIDE) {
        hide();
        if (OnHide)
            OnHide();
        return S_OK;
    }
    show();
    // The flag changes only after show(), so an activation arriving during the first show() does
    // not run OnActivate. The first call runs OnShow alone, the next one OnShow and then
    // OnActivate.
    const bool again = shownBefore_;
    shownBefore_ = true;
    if (OnShow)
        OnShow();
    if (again && OnActivate)
        OnActivate();
    return S_OK;
}

HRESULT PropertyPage::Move(const RECT* rect)
{
    if (!rect)
        return E_POINTER;
    setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return S_OK;
}

HRESULT PropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT PropertyPage::Apply()
{
    UpdateObject();
    dirty_ = false;
    return S_OK;
}

HRESULT PropertyPage::Help(const OLECHAR*) { return E_NOTIMPL; }

HRESULT PropertyPage::TranslateAccelerator(MSG*) { return S_FALSE; }

bool PropertyPage::event(QEvent* event)
{
    // The frame's window gaining focus, while this page is the one in front.
    if (event->type() == QEvent::WindowActivate && shownBefore_ && isVisible() && OnActivate)
        OnActivate();
    return QWidget::event(event);
}

void PropertyPage::releaseObjects()
{
    for (IUnknown* object : objects_)
        object->Release();
    objects_.clear();
}

} // namespace zelcam::vcl
