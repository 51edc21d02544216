/*
 * Packs colours into integers and converts them to and from QColor. The named constants use the
 * same layout as RGB, so either can be passed to toQColor.
 */
#pragma once
// Colours as the forms and files store them: 0x00BBGGRR, red in the low
// byte (the opposite of Qt's QRgb).

#include <QColor>

#include <cstdint>

namespace zelcam::vcl {

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

// Keeps the low eight bits of each part without clamping: 256 becomes 0. RGB(255, 128, 0) gives
// 0x0080FF.
inline constexpr TColor RGB(int red, int green, int blue)
{
    return static_cast<TColor>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

// The top byte is ignored and the result is opaque.
inline QColor toQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Alpha is dropped, so a translucent colour does not survive a round trip.
inline TColor fromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

} // namespace zelcam::vcl
