#pragma once
// Number texts, the same on every machine: '.' is the decimal separator
// whatever the process locale says, and rounding follows the platform the
// programs were written for rather than the C library. A value is first
// taken to 18 significant decimal digits (what the platform's extended type
// holds), then rounded half away from zero at the digit the form asks for:
// 100.25 in four digits is 100.3, where printf would give 100.2.
//
// Reals are long double, the platform's 80-bit extended type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelcam::text {

using Extended = long double;

// The general form with at most `precision` significant digits (1 to 18):
// fixed notation for decimal exponents -4 to precision - 1, otherwise the
// exponent form with no '+' and no leading zeros; no trailing zeros in
// either. 0.5 -> "0.5", 1e20 -> "1E20", 2.5e-7 -> "2.5E-7".
std::string formatGeneral(Extended value, int precision = 15);

// `precision` significant digits shown with exactly `decimals` digits after
// the point (0 to 18), rounded at whichever of the two is coarser:
// (0.125, 4, 2) -> "0.13", (863.71, 4, 2) -> "863.70". A value that needs
// more than `precision` integer digits is written in the general form with
// that precision: (12345, 4, 2) -> "1.235E4".
std::string formatFixed(Extended value, int precision, int decimals);

// One digit, the point, precision - 1 digits, "E", a sign and at least
// `exponentDigits` exponent digits: (128, 4, 4) -> "1.280E+0002".
std::string formatExponent(Extended value, int precision, int exponentDigits);

// Non-finite values are written "NAN", "INF" and "-INF" in every form; a
// value that rounds to zero has no sign.

// A real number: optional blanks, an optional sign, digits with at most one
// '.' (at least one digit in all), an optional exponent ('E' or 'e', an
// optional sign, digits), optional blanks. Anything else, and a value beyond
// the range of Extended, is no number.
std::optional<Extended> parseFloat(std::string_view text);

// A decimal integer: optional blanks, an optional sign, digits, optional
// blanks; no number when anything else is there or the value does not fit.
std::optional<int64_t> parseInt64(std::string_view text);
std::optional<int32_t> parseInt(std::string_view text);
// The integer, or fallback when the text is no 32-bit decimal integer.
int32_t strToIntDef(std::string_view text, int32_t fallback);

} // namespace zelcam::text
