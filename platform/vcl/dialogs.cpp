/*
 * Shows message boxes and sounds the beep, passing each call to an installed handler if there is
 * one and to Qt otherwise. The two handlers live in function-local statics that the setters swap
 * and showMessage and beep read on each call.
 */
#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace zelcam::vcl {

namespace {

// Returned by reference, so that the setter can exchange the stored handler in place. An empty
// function means the real box.
MessageHandler& messageHook()
{
    static MessageHandler hook;
    return hook;
}

BeepHandler& beepHook()
{
    static BeepHandler hook;
    return hook;
}

MessageResult realBox(QWidget* owner, const Message& message)
{
    QMessageBox box(owner);
    box.setWindowTitle(message.caption);
    box.setText(message.text);
    switch (message.icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (message.buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return MessageResult::Ok;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    // Cancel and a box ended without a listed button arrive here. The answer is one the caller's
    // button set allows: Ok for Ok alone, No for YesNo, Cancel for the two sets that have it.
    default:
        if (message.buttons == MessageButtons::Ok)
            return MessageResult::Ok;
        return message.buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
}

} // namespace

MessageResult showMessage(QWidget* owner, const Message& message)
{
    // A copy, so that a handler which installs another one while it runs does not destroy itself.
    const MessageHandler hook = messageHook();
    return hook ? hook(owner, message) : realBox(owner, message);
}

void beep()
{
    const BeepHandler hook = beepHook();
    if (hook)
        hook();
    else
        QApplication::beep();
}

MessageHandler setMessageHandler(MessageHandler handler) { return std::exchange(messageHook(), std::move(handler)); }

BeepHandler setBeepHandler(BeepHandler handler) { return std::exchange(beepHook(), std::move(handler)); }

} // namespace zelcam::vcl
