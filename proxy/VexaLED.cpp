/*
 * Keeps a lamp's shape and look and draws them into a cached image, which painting merely copies
 * to the screen. Setters that go through write store the value, then rebuild in a fixed order:
 * size and outlines first if the geometry changed, then the image, which is drawn from those
 * outlines. A resize arrives in sizeChanged, which either derives a new lens size from it or puts
 * the old size back. The glow is a sibling widget under the same parent, and placeHalo creates,
 * moves, shows and hides it to follow the lamp.
 */
#include "proxy/VexaLED.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <numbers>
#include <random>

using zelcam::vcl::TColor;

// The glow: a widget over the lamp and the area around it, in the lamp's
// parent, that adds the glow to whatever is drawn beneath it. It takes no
// input, so the parent's controls under it stay usable.
class TVexaLED::Halo final : public QWidget {
public:
    // The parent is the lamp's parent, not the lamp, because a child would be clipped to the
    // lamp's own rectangle and mask.
    explicit Halo(TVexaLED* lamp) : QWidget(lamp->parentWidget()), lamp_(lamp)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(lamp->objectName() + QStringLiteral("Halo"));
    }

    void refresh()
    {
        // The image is made for the current widget size, so the geometry must be set before this
        // is called. Comparing with the old image avoids a repaint when nothing changed.
        const QImage glow = LedHaloImage(size(), lamp_->LedPlasticColor(), lamp_->GaloIntensity());
        if (glow != glow_) {
            glow_ = glow;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Plus adds the channels, so the black parts of the glow image leave what lies beneath
        // unchanged.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.drawImage(0, 0, glow_);
    }

private:
    // Not owned. The lamp's destructor deletes the halo, so this pointer does not outlive the
    // lamp.
    TVexaLED* lamp_;
    QImage glow_;
};

namespace {

// The noise of a lamp when nothing else is asked for.
LedRandom defaultRandom()
{
    // Copies of the returned function share one engine through the pointer and so continue one
    // sequence. The fixed seed makes that sequence start the same way for each lamp.
    auto engine = std::make_shared<std::minstd_rand>(0x5EED);
    return [engine](int n) { return std::uniform_int_distribution<int>(0, std::max(n, 1) - 1)(*engine); };
}

} // namespace

TVexaLED::TVexaLED(QWidget* parent) : QWidget(parent), random_(defaultRandom())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(24, 14);
    requested_ = QSize(24, 14);
    rebuildOutlines();
    rebuildImage();
}

// The halo belongs to the lamp's parent, so Qt would not delete it along with the lamp. If the
// parent has already deleted it, the QPointer is null and the delete does nothing.
TVexaLED::~TVexaLED() { delete halo_.data(); }

template <class T>
void TVexaLED::write(T& field, T value, bool geometry)
{
    if (field == value)
        return;
    // The field must be stored before the rebuilds, which read shape_ and look_ rather than the
    // argument.
    field = value;
    if (geometry)
        geometryChanged();
    rebuildImage();
    update();
    if (halo_)
        halo_->refresh();
}

void TVexaLED::setWidth(int width)
{
    if (!IsRightLedAngle(shape_.angle) || width == this->width())
        return;
    // Stored before resize, because a visible widget gets its resize event inside that call and
    // sizeChanged compares against requested_.
    requested_.setWidth(width);
    resize(width, height());
    sizeChanged();
}

void TVexaLED::setHeight(int height)
{
    if (!IsRightLedAngle(shape_.angle) || height == this->height())
        return;
    requested_.setHeight(height);
    resize(width(), height);
    sizeChanged();
}

void TVexaLED::setLedClass(TVXLedClass value) { write(shape_.ledClass, value, true); }

void TVexaLED::setAngle(int value) { write(shape_.angle, NormaliseLedAngle(value), true); }

void TVexaLED::setBorderColor(TColor value) { write(look_.borderColor, value, false); }

void TVexaLED::setGap(int value)
{
    if (value >= 0)
        write(shape_.gap, value, true);
}

void TVexaLED::setInnerBorderDepth(int value)
{
    if (value >= 0)
        write(shape_.innerBorderDepth, value, true);
}

void TVexaLED::setInnerBorderStyle(TVXBorderLedStyle value) { write(shape_.innerBorderStyle, value, true); }

void TVexaLED::setGapColor(TColor value) { write(look_.gapColor, value, false); }

void TVexaLED::setLedPlasticColor(TColor value) { write(look_.ledPlasticColor, value, false); }

void TVexaLED::setLedPlasticDepth(int value)
{
    if (value >= 1 && value <= 10)
        write(look_.ledPlasticDepth, value, false);
}

void TVexaLED::setOuterBorderDepth(int value)
{
    if (value >= 0)
        write(shape_.outerBorderDepth, value, true);
}

void TVexaLED::setOuterBorderStyle(TVXBorderLedStyle value) { write(shape_.outerBorderStyle, value, true); }

void TVexaLED::setLedOn(bool value)
{
    write(look_.ledOn, value, false);
    // Lighting the lamp changes whether the halo should exist at all, which the refresh inside
    // write does not decide.
    placeHalo();
}

void TVexaLED::setLedHeight(int value)
{
    if (value >= 0)
        write(shape_.ledHeight, value, true);
}

void TVexaLED::setLedWidth(int value)
{
    if (value >= 0)
        write(shape_.ledWidth, value, true);
}

void TVexaLED::setLedPlasticSubsMode(TVXglSubstanceMode value) { write(look_.ledPlasticSubsMode, value, false); }

void TVexaLED::setBorderSubsMode(TVXglSubstanceMode value) { write(look_.borderSubsMode, value, false); }

void TVexaLED::setGaloON(bool value)
{
    if (value == galoOn_)
        return;
    galoOn_ = value;
    placeHalo();
}

void TVexaLED::setGaloSize(int value)
{
    if (value < 0 || value > 49 || value == galoSize_)
        return;
    galoSize_ = value;
    placeHalo();
}

void TVexaLED::setGaloIntensity(int value)
{
    if (value < 1 || value > 10 || value == galoIntensity_)
        return;
    galoIntensity_ = value;
    if (halo_)
        halo_->refresh();
}

void TVexaLED::setBorderSubstance(const QImage& picture)
{
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0)
        look_.borderSubstance = picture.convertToFormat(QImage::Format_RGB32);
    else
        look_.borderSubstance = QImage();
    // The lighter and darker copies are what the borders are painted with, so they must be renewed
    // before the image. A null picture clears them, and the borders fall back to the plain colour.
    LedBorderCopies(look_.borderSubstance, look_.borderLighter, look_.borderDarker);
    rebuildImage();
    update();
}

void TVexaLED::setLedPlasticSubstance(const QImage& picture)
{
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0)
        look_.ledPlasticSubstance = picture.convertToFormat(QImage::Format_RGB32);
    else
        look_.ledPlasticSubstance = QImage();
    rebuildImage();
    update();
}

void TVexaLED::setRandom(LedRandom random)
{
    random_ = random ? std::move(random) : defaultRandom();
    rebuildImage();
    update();
}

QWidget* TVexaLED::halo() const { return halo_ && !halo_->isHidden() ? halo_.data() : nullptr; }

void TVexaLED::geometryChanged()
{
    requested_ = LedRequestedSize(shape_);
    if (size() != requested_)
        resize(requested_); // a shown control hears of it at once, a hidden one when shown
    rebuildOutlines();
}

void TVexaLED::rebuildOutlines()
{
    outlines_ = LedBuildOutlines(shape_, size());
    // The mask follows the rounded outer outline, so clicks and painting outside the lamp's shape
    // go to whatever lies behind it.
    setMask(QRegion(outlines_.outerI, Qt::OddEvenFill));
}

void TVexaLED::rebuildImage() { image_ = LedBuildImage(shape_, look_, outlines_, size(), random_); }

void TVexaLED::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

void TVexaLED::resizeEvent(QResizeEvent*) { sizeChanged(); }

// What a new size means: at right angles a new lens size, at others a size
// to put back. A hidden control hears of its resize only when shown, so the
// writers call this themselves too.
void TVexaLED::sizeChanged()
{
    const QSize now = size();
    if (IsRightLedAngle(shape_.angle)) {
        const int m = LedMargin(shape_);
        // The cosine is near 1 or -1 at 0 and 180 degrees, where the lens width runs along the
        // control's width. At 90 degrees the two sides swap.
        const bool upright = std::fabs(std::fabs(std::cos(shape_.angle * std::numbers::pi / 1800)) - 1) < 0.0001;
        const int across = upright ? now.width() : now.height();
        const int down = upright ? now.height() : now.width();
        // With a margin of 2, an upright 24 by 14 control gives a 20 by 10 lens. A control smaller
        // than its margins gives 0, not a negative size.
        shape_.ledWidth = std::max(across - 2 * m, 0);
        shape_.ledHeight = std::max(down - 2 * m, 0);
        requested_ = now;
    } else if (now != requested_) {
        // At a slanted angle one box size does not lead back to a single lens size, so the change
        // is undone. The resize event this causes finds the sizes equal and does the rebuild.
        resize(requested_);
        return;
    }
    rebuildOutlines();
    rebuildImage();
    placeHalo();
}

void TVexaLED::moveEvent(QMoveEvent*) { placeHalo(); }

bool TVexaLED::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        placeHalo();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The glow shows over a lit lamp with its halo on, around the lamp.
void TVexaLED::placeHalo()
{
    const bool glowing = parentWidget() && look_.ledOn && galoOn_ && galoSize_ > 0 && !isHidden();
    if (!glowing) {
        if (halo_)
            halo_->hide();
        return;
    }
    // After a change of parent the old halo still sits in the former parent, so it is dropped and
    // made anew under the current one.
    if (halo_ && halo_->parentWidget() != parentWidget()) {
        delete halo_.data();
        halo_ = nullptr;
    }
    if (!halo_)
        halo_ = new Halo(this);
    // A 24 by 14 lamp at (50, 40) with a halo size of 10 gets a 44 by 34 glow at (40, 30).
    halo_->setGeometry(geometry().adjusted(-galoSize_, -galoSize_, galoSize_, galoSize_));
    halo_->refresh();
    halo_->show();
    // Raising puts the glow above its siblings, including the lamp, whose pixels it has to
    // brighten.
    halo_->raise();
}
