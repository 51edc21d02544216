#pragma once
// Message boxes and the message beep, each through one replaceable hook, so
// that tests run without a display and can read every text a program shows.

#include <QString>

#include <functional>

class QWidget;

namespace zelcam::vcl {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

struct Message {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

using MessageHandler = std::function<MessageResult(QWidget* owner, const Message& message)>;
using BeepHandler = std::function<void()>;

// Shows a modal message box (or hands it to the hook) and returns the
// button pressed; closing the box counts as Cancel, or No without Cancel,
// or Ok for a box with OK alone.
MessageResult showMessage(QWidget* owner, const Message& message);
// The message beep.
void beep();

// Replace the hooks; an empty function restores the real box or beep. Each
// returns the hook it replaces.
MessageHandler setMessageHandler(MessageHandler handler);
BeepHandler setBeepHandler(BeepHandler handler);

} // namespace zelcam::vcl
