#pragma once
// Window messages posted to a form or control from any thread: the event
// loop of the receiver's thread delivers them in the order they were posted,
// as a WindowMessage event that the receiver handles in its event().
// A message to an object that is gone by then is dropped.

#include <QEvent>
#include <QObject>

#include <cstdint>

namespace zelcam::vcl {

inline constexpr uint32_t WM_USER = 0x0400;

class WindowMessage : public QEvent {
public:
    WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(eventType())
        , Msg(msg)
        , WParam(wParam)
        , LParam(lParam)
    {
    }
    // The event type every window message travels as.
    static QEvent::Type eventType();

    const uint32_t Msg;
    const uintptr_t WParam;
    const intptr_t LParam;
};

// Queues the message for the receiver; false when there is none.
bool PostMessage(QObject* receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam);

} // namespace zelcam::vcl
