#pragma once
// A window placed in the screen's centre the first time it shows (the
// platform's screen-centre position), which runs its FormShow handler each
// time it shows.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zelcam::vcl {

template <typename Base> class CentredWindow : public Base {
public:
    using Base::Base;

    virtual void FormShow() = 0;

protected:
    void showEvent(QShowEvent* event) override
    {
        if (!placed_) {
            placed_ = true;
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                this->move(screen->availableGeometry().center() - this->rect().center());
        }
        Base::showEvent(event);
        FormShow();
    }

private:
    bool placed_ = false;
};

} // namespace zelcam::vcl
