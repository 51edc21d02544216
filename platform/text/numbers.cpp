/*
 * Turns extended-precision numbers into text and text into numbers, in the same way whatever
 * locale the process runs under. The formatters share one path: screen out NaN and infinity, clamp
 * the requested digits, break the value into decimal digits and an exponent, round those digits,
 * then lay them out. Parsing allows blanks at either end, but any other text that is not part of
 * the number gives no value.
 */
#include "platform/text/numbers.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace zelcam::text {

namespace {

locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// A value as decimal digits: value = 0.d1 d2 ... dn x 10^(exponent + 1),
// that is d1.d2...dn x 10^exponent. No digits means zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

constexpr int kExtendedDigits = 18;

// The value to 18 significant digits, correctly rounded.
Decimal toDecimal(Extended value)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    char buffer[64];
    // Scientific notation with one digit before the point; the point is
    // the locale's, so print under the C locale.
    locale_t old = ::uselocale(cLocale());
    // The format takes the digits after the point, hence one less than the significant digits.
    // 1500 prints as 1.50000000000000000e+03 and ends as digits "15" with exponent 3.
    std::snprintf(buffer, sizeof(buffer), "%.*Le", kExtendedDigits - 1, std::fabs(value));
    ::uselocale(old);
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits += *p;
    }
    d.exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Keeps `keep` significant digits, rounding half away from zero.
void roundDigits(Decimal& d, int keep)
{
    if (keep >= static_cast<int>(d.digits.size()))
        return;
    // The first digit lies too far below the rounding place to carry into it, as for 0.04 with no
    // decimals.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // With keep 0 the first digit alone decides: 0.6 with no decimals has digits "6" and exponent
    // -1, and becomes "1" with exponent 0.
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && d.digits[i] == '9'; --i)
            d.digits[i] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            // Every kept digit was 9: the value becomes one unit of the next place.
            d.digits.assign(1, '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

const char* nonFiniteText(Extended value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Indexes outside the stored digits give '0', which supplies both the stripped trailing zeros and
// the zeros between the point and the first digit of a small number.
char digitAt(const Decimal& d, int index)
{
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

// The integer and fraction digits of d in plain notation.
std::string plainText(const Decimal& d, int decimals)
{
    std::string text;
    if (d.negative && !d.digits.empty())
        text += '-';
    if (d.exponent < 0) {
        text += '0';
    } else {
        for (int i = 0; i <= d.exponent; ++i)
            text += digitAt(d, i);
    }
    if (decimals > 0) {
        text += '.';
        // Digit 0 has weight 10^exponent, so the i-th decimal is digit exponent + i. For 0.05,
        // with digits "5" and exponent -2, the indexes are -1 and 0, giving "05".
        for (int i = 1; i <= decimals; ++i)
            text += digitAt(d, d.exponent + i);
    }
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string formatGeneral(Extended value, int precision)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    precision = std::clamp(precision, 1, kExtendedDigits);
    Decimal d = toDecimal(value);
    roundDigits(d, precision);
    if (d.digits.empty())
        return "0";
    // 1200 has digits "12" and exponent 3, so it needs no decimals and plainText pads it; 0.0001
    // still prints plainly, while 0.00001 becomes "1E-5".
    if (d.exponent >= -4 && d.exponent < precision) {
        const int decimals = std::max(0, static_cast<int>(d.digits.size()) - 1 - d.exponent);
        return plainText(d, decimals);
    }
    std::string text = d.negative ? "-" : "";
    text += d.digits[0];
    if (d.digits.size() > 1) {
        text += '.';
        text.append(d.digits, 1);
    }
    text += 'E';
    text += std::to_string(d.exponent);
    return text;
}

std::string formatFixed(Extended value, int precision, int decimals)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    precision = std::clamp(precision, 1, kExtendedDigits);
    decimals = std::clamp(decimals, 0, kExtendedDigits);
    Decimal d = toDecimal(value);
    if (!d.digits.empty())
        roundDigits(d, std::min(precision, d.exponent + 1 + decimals));
    // Tested after rounding, since a carry can add an integer digit: 9999.6 at precision 4 with no
    // decimals becomes 10000, five digits, and prints as "1E4". The original value is passed on so
    // that it is rounded only once.
    if (!d.digits.empty() && d.exponent + 1 > precision)
        return formatGeneral(value, precision);
    return plainText(d, decimals);
}

std::string formatExponent(Extended value, int precision, int exponentDigits)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    precision = std::clamp(precision, 1, kExtendedDigits);
    exponentDigits = std::clamp(exponentDigits, 1, 4);
    Decimal d = toDecimal(value);
    roundDigits(d, precision);
    if (d.digits.empty())
        d.exponent = 0;
    std::string text = d.negative && !d.digits.empty() ? "-" : "";
    text += digitAt(d, 0);
    if (precision > 1) {
        text += '.';
        for (int i = 1; i < precision; ++i)
            text += digitAt(d, i);
    }
    text += 'E';
    text += d.exponent < 0 ? '-' : '+';
    // 12345 at precision 3 with two exponent digits gives "1.23E+04". The exponent width is a
    // minimum; a longer exponent is written in full.
    std::string exponent = std::to_string(std::abs(d.exponent));
    if (static_cast<int>(exponent.size()) < exponentDigits)
        exponent.insert(0, exponentDigits - exponent.size(), '0');
    text += exponent;
    return text;
}

std::optional<Extended> parseFloat(std::string_view text)
{
    text = trimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    int digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point count, so "5." and ".5" pass and "." does not.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        int exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // The copy supplies the terminating null that strtold_l needs. The checks above have kept out
    // the hexadecimal, "inf" and "nan" forms it would accept; a number too large, such as
    // "1E5000", comes back infinite and is refused below.
    const std::string checked(text);
    Extended value = ::strtold_l(checked.c_str(), nullptr, cLocale());
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInt64(std::string_view text)
{
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Gathered as a negative number, whose range reaches one further.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // This is value * 10 - digit >= kMin solved for value, so the test itself cannot overflow.
        // With value at -922337203685477580, digit 8 reaches kMin exactly and digit 9 is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // kMin has no positive counterpart, so 9223372036854775808 without a minus is refused
        // before the negation would overflow.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<int32_t> parseInt(std::string_view text)
{
    const auto value = parseInt64(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

// An integer out of range counts as no number: "2147483648" gives the fallback.
int32_t strToIntDef(std::string_view text, int32_t fallback) { return parseInt(text).value_or(fallback); }

} // namespace zelcam::text
