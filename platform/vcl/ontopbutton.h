#pragma once
// The stay-on-top button of the programs' secondary windows:
// while it is down the window stays above the others.

#include <QToolButton>
#include <QWidget>

namespace zelcam::vcl {

inline QToolButton* makeOnTopButton(QWidget* form)
{
    auto* button = new QToolButton(form);
    button->setObjectName(QStringLiteral("OnTopBtn"));
    button->setCheckable(true);
    button->setText(QStringLiteral("⇑"));
    QObject::connect(button, &QToolButton::toggled, form, [form](bool down) {
        const bool shown = form->isVisible();
        form->setWindowFlag(Qt::WindowStaysOnTopHint, down);
        if (shown)
            form->show();
    });
    return button;
}

} // namespace zelcam::vcl
