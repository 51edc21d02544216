#pragma once
// Property pages: the interfaces between a property frame and the pages it
// shows (IPropertyPage, IPropertyPageSite), and the one through which an
// object names its pages (ISpecifyPropertyPages). A window handle is the
// frame's widget that holds the page, passed through as an opaque pointer.

#include "platform/com/com.h"

struct HWND__;
using HWND = HWND__*;
struct MSG;
using LCID = DWORD;

inline constexpr IID IID_IPropertyPage = zelcam::ks::GuidFromText("B196B28D-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IPropertyPageSite = zelcam::ks::GuidFromText("B196B28C-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_ISpecifyPropertyPages = zelcam::ks::GuidFromText("B196B28B-BAB4-101A-B69C-00AA00341D07");

// What a page tells its frame: the tab title and the page's size. The
// strings are task memory that the frame frees.
struct PROPPAGEINFO {
    ULONG cb;
    OLECHAR* pszTitle;
    SIZE size;
    OLECHAR* pszDocString;
    OLECHAR* pszHelpFile;
    DWORD dwHelpContext;
};

// A counted list of GUIDs in task memory, freed by the receiver.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOW = 5;

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
};

struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Creates the page's window inside parent at rect; modal tells whether
    // the frame is modal.
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(const OLECHAR* helpDirectory) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};
