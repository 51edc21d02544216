#pragma once
// OnEnter as the forms bind it: a handler that runs when a control receives
// the focus from another control of its window (a click, the Tab key, code
// setting the focus). The window itself coming back to front gives the
// focus back to the control it had, which is no new entry and runs nothing.

#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace zelcam::vcl {

class EnterHandler final : public QObject {
public:
    EnterHandler(QWidget* control, std::function<void()> handler) : QObject(control), handler_(std::move(handler))
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && handler_) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                handler_();
        }
        return false;
    }

private:
    std::function<void()> handler_;
};

// Binds handler to control's OnEnter; the binding lives as long as the
// control.
inline void setOnEnter(QWidget* control, std::function<void()> handler)
{
    new EnterHandler(control, std::move(handler));
}

} // namespace zelcam::vcl
