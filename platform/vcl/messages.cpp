#include "platform/vcl/messages.h"

#include <QCoreApplication>

namespace zelcam::vcl {

QEvent::Type WindowMessage::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostMessage(QObject* receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    if (!receiver)
        return false;
    // Qt removes the events still queued for an object when it is deleted.
    QCoreApplication::postEvent(receiver, new WindowMessage(msg, wParam, lParam));
    return true;
}

} // namespace zelcam::vcl
