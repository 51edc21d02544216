#pragma once
// TVexaLED: one indicator lamp. A lens of one of six shapes, with an
// optional gap ring and inner and outer bevelled borders, turned by any
// angle, shaded to look domed, lit or dimmed; the control is cut to the
// lamp's outline. A lit lamp may glow (the halo): a lighter area of its
// colour over its parent around it, drawn by a companion widget that lies
// over the lamp and lets every click through.
//
// Each writer ignores a value equal to the current one or outside its
// range. The picture comes from the plain functions of VexaLEDImage.h.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "proxy/VexaLEDImage.h"

class TVexaLED : public QWidget {
public:
    explicit TVexaLED(QWidget* parent = nullptr);
    ~TVexaLED() override;

    // Width and Height are accepted only at right angles.
    void setWidth(int width);
    void setHeight(int height);
    int Width() const { return width(); }
    int Height() const { return height(); }

    void setLedClass(TVXLedClass value);
    void setAngle(int value);
    void setBorderColor(zelcam::vcl::TColor value);
    void setGap(int value);
    void setInnerBorderDepth(int value);
    void setInnerBorderStyle(TVXBorderLedStyle value);
    void setGapColor(zelcam::vcl::TColor value);
    void setLedPlasticColor(zelcam::vcl::TColor value);
    void setLedPlasticDepth(int value);
    void setOuterBorderDepth(int value);
    void setOuterBorderStyle(TVXBorderLedStyle value);
    void setLedOn(bool value);
    void setLedHeight(int value);
    void setLedWidth(int value);
    void setLedPlasticSubsMode(TVXglSubstanceMode value);
    void setBorderSubsMode(TVXglSubstanceMode value);
    void setGaloON(bool value);
    void setGaloSize(int value);
    void setGaloIntensity(int value);
    void setBorderSubstance(const QImage& picture);
    void setLedPlasticSubstance(const QImage& picture);

    TVXLedClass LedClass() const { return shape_.ledClass; }
    int Angle() const { return shape_.angle; }
    zelcam::vcl::TColor BorderColor() const { return look_.borderColor; }
    int Gap() const { return shape_.gap; }
    int InnerBorderDepth() const { return shape_.innerBorderDepth; }
    TVXBorderLedStyle InnerBorderStyle() const { return shape_.innerBorderStyle; }
    zelcam::vcl::TColor GapColor() const { return look_.gapColor; }
    zelcam::vcl::TColor LedPlasticColor() const { return look_.ledPlasticColor; }
    int LedPlasticDepth() const { return look_.ledPlasticDepth; }
    int OuterBorderDepth() const { return shape_.outerBorderDepth; }
    TVXBorderLedStyle OuterBorderStyle() const { return shape_.outerBorderStyle; }
    bool LedOn() const { return look_.ledOn; }
    int LedHeight() const { return shape_.ledHeight; }
    int LedWidth() const { return shape_.ledWidth; }
    TVXglSubstanceMode LedPlasticSubsMode() const { return look_.ledPlasticSubsMode; }
    TVXglSubstanceMode BorderSubsMode() const { return look_.borderSubsMode; }
    bool GaloON() const { return galoOn_; }
    int GaloSize() const { return galoSize_; }
    int GaloIntensity() const { return galoIntensity_; }
    const QImage& BorderSubstance() const { return look_.borderSubstance; }
    const QImage& LedPlasticSubstance() const { return look_.ledPlasticSubstance; }

    // What the control shows and where it lets input through.
    const QImage& image() const { return image_; }
    const LedOutlines& outlines() const { return outlines_; }
    QSize requestedSize() const { return requested_; }
    // The random source of the lens noise; the next picture uses it.
    void setRandom(LedRandom random);
    // The glow's widget while the lamp glows, else nullptr.
    QWidget* halo() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Halo;

    // Resize to the turned lamp's box, then outlines.
    void geometryChanged();
    void sizeChanged();
    void rebuildOutlines();
    void rebuildImage();
    void placeHalo();
    template <class T>
    void write(T& field, T value, bool geometry);

    LedShape shape_;
    LedLook look_;
    LedOutlines outlines_;
    QImage image_;
    QSize requested_ { 24, 14 };
    bool galoOn_ = false;
    int galoSize_ = 10;
    int galoIntensity_ = 5;
    LedRandom random_;
    QPointer<Halo> halo_;
};
