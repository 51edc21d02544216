#pragma once
// The property frame: a modal dialog with one tab per property page, and
// OK, Cancel and Apply. Pages are created by class id, bound to the given
// objects, activated when their tab is first shown, shown and hidden as the
// tabs change, applied when they report changes and Apply or OK is
// pressed, and released when the frame closes; servers left without
// objects are then unloaded.

#include "platform/com/olectl.h"

// The frame's title is the caption followed by " Properties" ("Properties"
// alone without a caption); owner is a QWidget* or nullptr, and x, y place
// the frame in the owner's coordinates. Returns when the frame closes: S_OK,
// or the failure of the first page when no page could be created.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, const OLECHAR* caption, ULONG objectCount,
    IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD reserved, void* reservedPointer);
