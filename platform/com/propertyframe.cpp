/*
 * Runs a modal dialog that hosts COM property pages in tabs. OleCreatePropertyFrame creates each
 * page by class id and hands its reference to the dialog, which gives the page a site and the
 * objects, then activates it once its tab is shown. Word comes back the other way: a page calls
 * its site, the site calls the frame, and the frame enables the Apply button. The page list is
 * shared by showing, applying and releasing. Pages must be released before their sites go and
 * before unused libraries are unloaded.
 */
#include "platform/com/propertyframe.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "platform/com/inproc.h"

namespace {

// Counts UTF-16 units up to the terminator and copies them; a null pointer gives an empty string,
// which the frame treats as no caption.
QString fromOle(const OLECHAR* text)
{
    if (!text)
        return {};
    qsizetype length = 0;
    while (text[length])
        ++length;
    return QString::fromUtf16(text, length);
}

class PropertyFrame;

// Each page has a site of its own, so the frame knows who reports.
class PageSite final : public IPropertyPageSite {
public:
    explicit PageSite(PropertyFrame& frame) : frame_(frame) { }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
            *object = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The frame owns its sites; pages hold them only while the frame lives.
    ULONG AddRef() override { return 2; }
    // Both counts are constants, so no Release can destroy a site; the unique_ptr in Page does
    // that.
    ULONG Release() override { return 1; }
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID* locale) override
    {
        if (!locale)
            return E_POINTER;
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    PropertyFrame& frame_;
};

struct Page {
    // A counted reference, taken over from the creator and given back in releasePages.
    IPropertyPage* page = nullptr;
    // Held by pointer so the site's address, which the page was given, stays the same when the
    // vector grows and moves its entries.
    std::unique_ptr<PageSite> site;
    QWidget* holder = nullptr;
    // Set only when Activate succeeded; pages without it are neither asked for changes nor
    // deactivated.
    bool activated = false;
};

class PropertyFrame : public QDialog {
public:
    PropertyFrame(QWidget* owner, const QString& caption) : QDialog(owner)
    {
        setWindowTitle(caption.isEmpty() ? QStringLiteral("Properties") : caption + QStringLiteral(" Properties"));
        setObjectName(QStringLiteral("PropertyFrame"));
        auto* layout = new QVBoxLayout(this);
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(QStringLiteral("PageTabs"));
        layout->addWidget(tabs_);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
        buttons_->setObjectName(QStringLiteral("FrameButtons"));
        buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
        layout->addWidget(buttons_);
        connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
            applyChanges();
            accept();
        });
        connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
        connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { applyChanges(); });
    }

    ~PropertyFrame() override { releasePages(); }

    // Takes over the caller's reference to the page. The site is set before the objects, so a page
    // can already report while it receives them.
    void addPage(IPropertyPage* page, ULONG objectCount, IUnknown** objects)
    {
        Page entry;
        entry.page = page;
        entry.site = std::make_unique<PageSite>(*this);
        page->SetPageSite(entry.site.get());
        page->SetObjects(objectCount, objects);
        PROPPAGEINFO info {};
        info.cb = sizeof(info);
        QString title;
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            title = fromOle(info.pszTitle);
            // Grows to the largest width and height seen: pages of 300x200 and 250x400 give
            // 300x400.
            pageSize_ = pageSize_.expandedTo(QSize(info.size.cx, info.size.cy));
        }
        // The page allocated these strings for its caller to free; the title was copied above.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        entry.holder = new QWidget;
        entry.holder->setObjectName(QStringLiteral("PageHolder%1").arg(pages_.size()));
        tabs_->addTab(entry.holder, title);
        pages_.push_back(std::move(entry));
    }

    // Shows the first page, then follows the tabs.
    void start()
    {
        // Done here because the common size is known only after the last page was added.
        for (auto& page : pages_)
            page.holder->setMinimumSize(pageSize_);
        current_ = 0;
        showPage(0);
        // Connected only now: adding the first tab already emits currentChanged, at a time when
        // its page is not yet in pages_.
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            if (current_ >= 0)
                pages_[current_].page->Show(SW_HIDE);
            current_ = index;
            if (index >= 0)
                showPage(index);
        });
    }

    void pageChanged(DWORD flags)
    {
        if (flags & PROPPAGESTATUS_DIRTY)
            buttons_->button(QDialogButtonBox::Apply)->setEnabled(true);
    }

    void releasePages()
    {
        // The page lets go of its objects and site before its last call, and clear() destroys the
        // sites only after that. A second call finds an empty list and does nothing.
        for (auto& page : pages_) {
            if (page.activated)
                page.page->Deactivate();
            page.page->SetObjects(0, nullptr);
            page.page->SetPageSite(nullptr);
            page.page->Release();
        }
        pages_.clear();
    }

private:
    void showPage(int index)
    {
        Page& page = pages_[index];
        if (!page.activated) {
            const RECT rect { 0, 0, pageSize_.width(), pageSize_.height() };
            // A failed activation leaves the flag false, so it is tried again the next time the
            // tab is shown.
            page.activated = SUCCEEDED(page.page->Activate(reinterpret_cast<HWND>(page.holder), &rect, TRUE));
        }
        page.page->Show(SW_SHOW);
    }

    void applyChanges()
    {
        bool dirty = false;
        for (auto& page : pages_) {
            if (page.activated && page.page->IsPageDirty() == S_OK)
                page.page->Apply();
            // Asked again after Apply: a page that is still dirty, for instance because its Apply
            // failed, keeps the button enabled.
            dirty = dirty || (page.activated && page.page->IsPageDirty() == S_OK);
        }
        buttons_->button(QDialogButtonBox::Apply)->setEnabled(dirty);
    }

    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::vector<Page> pages_;
    QSize pageSize_;
    int current_ = -1;
};

HRESULT PageSite::OnStatusChange(DWORD flags)
{
    frame_.pageChanged(flags);
    return S_OK;
}

} // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, const OLECHAR* caption, ULONG objectCount,
    IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID, DWORD, void*)
{
    if ((pageCount && !pages) || (objectCount && !objects))
        return E_POINTER;
    auto* ownerWidget = reinterpret_cast<QWidget*>(owner);
    HRESULT firstFailure = S_OK;
    {
        PropertyFrame frame(ownerWidget, fromOle(caption));
        int created = 0;
        for (ULONG i = 0; i < pageCount; ++i) {
            IPropertyPage* page = nullptr;
            const HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                reinterpret_cast<void**>(&page));
            if (FAILED(hr) || !page) {
                // Only the first failure is kept, and it is dropped once any page exists: with
                // three classes of which one fails, the frame shows two tabs and the result is
                // S_OK.
                if (SUCCEEDED(firstFailure))
                    firstFailure = FAILED(hr) ? hr : E_FAIL;
                continue;
            }
            frame.addPage(page, objectCount, objects);
            ++created;
        }
        if (created > 0) {
            firstFailure = S_OK;
            const QPoint origin(static_cast<int>(x), static_cast<int>(y));
            frame.move(ownerWidget ? ownerWidget->mapToGlobal(origin) : origin);
            frame.start();
            frame.exec();
        }
        frame.releasePages();
    }
    // Runs after the block above, when the frame and its page references are gone; a page still
    // held would keep its library loaded.
    CoFreeUnusedLibraries();
    return pageCount == 0 ? S_OK : firstFailure;
}
