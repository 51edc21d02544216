// Number texts against the examples the programs' files and windows are
// known by, and against a plain reference that takes each value to its
// exact decimal expansion with big integers (no C library formatting) and
// rounds that by hand.
#include <gtest/gtest.h>

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/text/numbers.h"

using namespace zelcam::text;

namespace {

// ---- the reference -------------------------------------------------------

// A non-negative big integer in base 10^9, lowest limb first.
using Big = std::vector<uint64_t>;

// Schoolbook multiplication, lowest limb first. Limbs stay below 10^9, and the factors used here
// are at most 5^12 = 244140625, so limb * factor + carry stays below 2.5e17 and fits 64 bits. For
// example {999999999} times 2 leaves 999999998 with carry 1, giving {999999998, 1}.
void multiply(Big& n, uint64_t factor)
{
    uint64_t carry = 0;
    for (auto& limb : n) {
        const uint64_t product = limb * factor + carry;
        limb = product % 1000000000u;
        carry = product / 1000000000u;
    }
    // What is left of the carry becomes new highest limbs; without this the number would lose its
    // leading digits.
    while (carry) {
        n.push_back(carry % 1000000000u);
        carry /= 1000000000u;
    }
}

// Needs at least one limb. The highest is written as it is, and the lower ones are padded to nine
// places, or their zeros would vanish: {5, 1} is "1000000005", not "15".
std::string decimalDigits(const Big& n)
{
    std::string text = std::to_string(n.back());
    for (size_t i = n.size() - 1; i-- > 0;) {
        std::string limb = std::to_string(n[i]);
        text += std::string(9 - limb.size(), '0') + limb;
    }
    return text;
}

// |value| = 0.digits x 10^point, digits without leading or trailing zeros.
struct Exact {
    // Kept even for a negative zero; sign() decides whether it shows.
    bool negative = false;
    // Empty means zero, both for a zero value and for one rounded away.
    std::string digits;
    // 12.5 is digits "125" with point 2; 0.001 is "1" with point -2.
    int point = 0;
};

// Takes the value apart into an integer mantissa and a power of two, multiplies that out in big
// integers and places the decimal point, so no rounding happens here. For 1 the mantissa is 2^63
// and shift is -63; multiplying by 5^63 gives 10^63, which has 64 digits, so point is 64 - 63 = 1
// and digits is "1".
Exact exactDecimal(long double value)
{
    Exact e;
    e.negative = std::signbit(value);
    value = std::fabs(value);
    if (value == 0)
        return e;
    int exponent = 0;
    const long double fraction = std::frexp(value, &exponent);
    // frexp gives a fraction from 0.5 up to but not including 1, so this lies between 2^63 and
    // 2^64 - 1. The extended type has a 64-bit mantissa, so the cast drops nothing.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    int shift = exponent - 64; // |value| = mantissa x 2^shift
    // Three base-10^9 limbs hold any 64-bit number; the highest is at most 18.
    Big n = { mantissa % 1000000000u, mantissa / 1000000000u % 1000000000u, mantissa / 1000000000000000000u };
    while (n.size() > 1 && n.back() == 0)
        n.pop_back();
    int fractionDigits = 0;
    if (shift >= 0) {
        // Twenty bits at a time keep each product in multiply within 64 bits; the line after the
        // loop applies the 0 to 19 bits that remain.
        for (; shift >= 20; shift -= 20)
            multiply(n, 1u << 20);
        multiply(n, uint64_t(1) << shift);
    } else {
        // m x 2^-k = m x 5^k / 10^k
        fractionDigits = -shift;
        // Twelve fives at a time, then the rest: k = 63 takes five steps of 5^12 and one of 5^3 =
        // 125. The last power is at most 5^11 = 48828125, which a double holds exactly.
        for (int k = -shift; k > 0; k -= 12)
            multiply(n, k >= 12 ? 244140625u : static_cast<uint64_t>(std::pow(5.0, k)));
    }
    e.digits = decimalDigits(n);
    // Must come before the trailing zeros are dropped, because it counts the digits of the full
    // product.
    e.point = static_cast<int>(e.digits.size()) - fractionDigits;
    while (!e.digits.empty() && e.digits.back() == '0')
        e.digits.pop_back();
    return e;
}

// Cuts to n digits (n may be 0 or less) and adds one unit in the last kept
// place when `up`; the carry may lengthen the digits by one place.
void cutAndMaybeAdd(Exact& e, int n, bool up)
{
    // The rounding place lies more than one position left of the first digit, so the value is less
    // than a tenth of a unit there and becomes zero.
    if (n < 0) {
        e.digits.clear();
        return;
    }
    // Callers return early when there are n digits or fewer, so this only ever shortens; growing
    // the string would add zero characters that are not digits.
    e.digits.resize(static_cast<size_t>(n));
    if (!up) {
        while (!e.digits.empty() && e.digits.back() == '0')
            e.digits.pop_back();
        return;
    }
    std::string sum = e.digits;
    int carry = 1;
    // Adds from the right for as long as there is a carry. With n = 0 the loop does not run and
    // the carry alone makes the digit: 0.005 to two decimals is "5" with point -2, cut to nothing,
    // then "1" with point -1, which is 0.01.
    for (int i = n - 1; i >= 0 && carry; --i) {
        int d = sum[i] - '0' + carry;
        carry = d / 10;
        sum[i] = static_cast<char>('0' + d % 10);
    }
    // The digits were all nines or there were none. 9.9996 in four digits is "9999" plus one, so
    // "10000" with point 2 instead of 1, and then "1" once the zeros go.
    if (carry) {
        sum.insert(sum.begin(), '1');
        e.point += 1;
    }
    e.digits = sum;
    while (!e.digits.empty() && e.digits.back() == '0')
        e.digits.pop_back();
}

// Round to nearest, ties to even: what any correct conversion to 18 digits does.
void roundEven(Exact& e, int n)
{
    if (static_cast<int>(e.digits.size()) <= n)
        return;
    const char next = e.digits[n];
    // Any nonzero digit past the next one puts the value above the halfway point, so it is no tie.
    const bool rest = e.digits.find_first_not_of('0', n + 1) != std::string::npos;
    // Matters only for an exact tie: at two digits 1.25 stays 1.2 because 2 is even, and 3.75
    // becomes 3.8 because 7 is odd.
    const bool lastOdd = n > 0 && (e.digits[n - 1] - '0') % 2 == 1;
    cutAndMaybeAdd(e, n, next > '5' || (next == '5' && (rest || lastOdd)));
}

// Ties away from zero, looking only at the next digit.
void roundHalfUp(Exact& e, int n)
{
    if (n >= static_cast<int>(e.digits.size()))
        return;
    // The test for n >= 0 guards the index; a negative n passes false and cutAndMaybeAdd clears
    // the digits. Digits after the next one need no look, since 5 or more is already half a unit.
    cutAndMaybeAdd(e, n, n >= 0 && e.digits[n] >= '5');
}

// The first of two roundings, and the reference forms all start from it. The second sees only
// these 18 digits, so 1.0005L, stored slightly below that number, arrives as "10005" and then goes
// up to 1.001. Rounding the exact digits once would give 1.000.
Exact eighteen(long double value)
{
    Exact e = exactDecimal(value);
    roundEven(e, 18);
    return e;
}

// Positions outside the digits read as '0' on both sides: after the last digit for padding, and at
// negative positions for the zeros between the point and the first digit.
char digit(const Exact& e, int i) { return i >= 0 && i < static_cast<int>(e.digits.size()) ? e.digits[i] : '0'; }

// Has to be called after rounding, so that a negative value that rounds to zero loses its sign.
std::string sign(const Exact& e) { return e.negative && !e.digits.empty() ? "-" : ""; }

std::string referenceExponent(long double value, int precision, int exponentDigits)
{
    Exact e = eighteen(value);
    roundHalfUp(e, precision);
    // One less than point, because this form has a digit before the point: 128 is "128" with point
    // 3, so the exponent is 2. Read after rounding, since a carry may have raised point. Zero has
    // no leading digit and takes exponent 0.
    int exponent = e.digits.empty() ? 0 : e.point - 1;
    std::string text = sign(e) + digit(e, 0);
    if (precision > 1)
        text += ".";
    for (int i = 1; i < precision; ++i)
        text += digit(e, i);
    std::string number = std::to_string(std::abs(exponent));
    // Pads only; an exponent with more digits than asked for is written in full.
    while (static_cast<int>(number.size()) < exponentDigits)
        number = "0" + number;
    return text + "E" + (exponent < 0 ? "-" : "+") + number;
}

std::string referenceGeneral(long double value, int precision)
{
    Exact e = eighteen(value);
    roundHalfUp(e, precision);
    if (e.digits.empty())
        return "0";
    // Taken after rounding, so a value can change notation through its carry: 999999999999999.5 in
    // 15 digits becomes 1 with exponent 15 and is written "1E15".
    const int exponent = e.point - 1;
    if (exponent < -4 || exponent >= precision) {
        std::string text = sign(e) + e.digits.substr(0, 1);
        if (e.digits.size() > 1)
            text += "." + e.digits.substr(1);
        return text + "E" + std::to_string(exponent);
    }
    std::string whole;
    // Digits run out before the point in round numbers, and digit() fills in zeros: 800 is "8"
    // with point 3.
    for (int i = 0; i < e.point; ++i)
        whole += digit(e, i);
    if (whole.empty())
        whole = "0";
    std::string fraction;
    for (int i = std::max(e.point, 0); i < static_cast<int>(e.digits.size()); ++i)
        fraction += digit(e, i);
    // Zeros between the point and the first digit: 0.0001 is "1" with point -3, so "000" goes in
    // front of the "1".
    if (e.point < 0)
        fraction = std::string(static_cast<size_t>(-e.point), '0') + fraction;
    return sign(e) + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string referenceFixed(long double value, int precision, int decimals)
{
    Exact e = eighteen(value);
    const int bySignificance = precision;
    // Falls as the value gets smaller and may be zero or negative. For 863.71 with two decimals it
    // is 3 + 2 = 5, so a precision of 4 wins and the result is 863.70; for 0.125 it is 0 + 2 = 2,
    // which wins and gives 0.13.
    const int byDecimals = e.point + decimals; // digits up to the last decimal
    roundHalfUp(e, std::min(bySignificance, byDecimals));
    // Checked after rounding: 9999.5 in four digits carries to point 5 and moves to the general
    // form as "1E4", while 9999.4 stays "9999.00". The general form starts again from the value
    // itself, not from digits already cut for the decimals.
    if (!e.digits.empty() && e.point > precision)
        return referenceGeneral(value, precision);
    std::string whole;
    for (int i = 0; i < e.point; ++i)
        whole += digit(e, i);
    if (whole.empty())
        whole = "0";
    std::string fraction;
    // The index is negative while the decimals still lie before the first digit; digit() then
    // gives '0'.
    for (int i = 0; i < decimals; ++i)
        fraction += digit(e, e.point + i);
    return sign(e) + whole + (decimals ? "." + fraction : "");
}

// ---- the values ------------------------------------------------------------

std::vector<long double> testValues()
{
    // Zeros of both signs, values that carry into a new digit, values on either side of the switch
    // between notations, and the ends of the double and extended ranges. 0.1 and 0.1L are
    // different numbers here: the first is only as close as a double comes.
    std::vector<long double> values = { 0.0L, -0.0L, 1, -1, 0.5L, 0.125L, 100.25L, 12345, 9999.5L, 9.9996L,
        1.0005L, 2.345L, -2.345L, 0.1, 0.1L, 1.0L / 3, 2.0L / 3, 1e14L, 1e15L, 99999999999999.95L,
        999999999999999.5L, 0.0001L, 0.00001L, 0.000099995L, 123456789012345678.0L, 1e-4931L,
        std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
        std::numeric_limits<long double>::denorm_min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), 4294967295.0L, 9223372036854775807.0L, 1000000000000000005.0L };
    // Binary fractions put exact ties at every place.
    for (int i = -400; i <= 400; ++i)
        values.push_back(static_cast<long double>(i) / 16);
    // Halfway between thousandths with alternating sign, -0.0005, 0.0015 and so on. 0.0015 is a
    // tie at one significant digit and -0.0125 at two.
    for (int i = 0; i < 300; ++i)
        values.push_back((i + 0.5L) / 1000 * (i % 2 ? 1 : -1));
    // Decimal ties as near as the type comes to them, at many scales.
    for (int scale = -12; scale <= 20; ++scale) {
        for (long double mantissa : { 1.0005L, 1.2345L, 9.9995L, 5.0005L, 1.25L, 8.875L })
            values.push_back(mantissa * std::pow(10.0L, scale));
    }
    // The seed is fixed and the standard defines this generator's sequence, so a failure comes
    // back on the next run.
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 1500; ++i) {
        // Dividing by 2^64 gives a fraction below 1 with up to 64 random bits; adding 0.5 below
        // keeps the scaled value away from zero.
        const long double fraction = static_cast<long double>(random()) / 18446744073709551616.0L;
        const int exponent = static_cast<int>(random() % 160) - 80;
        values.push_back((random() % 2 ? -1 : 1) * std::ldexp(fraction + 0.5L, exponent));
    }
    return values;
}

} // namespace

TEST(NumberFormatTest, ExponentFormOfTheMeasurementsAndTheParameterFile)
{
    const struct {
        long double value;
        const char* text;
    } cases[] = {
        { 1, "1.000E+0000" }, { 10, "1.000E+0001" }, { -0.25L, "-2.500E-0001" }, { 128, "1.280E+0002" },
        { 0, "0.000E+0000" }, { -0.0L, "0.000E+0000" }, { 20, "2.000E+0001" }, { 9.9996L, "1.000E+0001" },
        { 100.25L, "1.003E+0002" }, // a tie goes up, where printf would go to the even 1.002
        { 12345, "1.235E+0004" }, { 0.5L, "5.000E-0001" }, { 1.23456L, "1.235E+0000" },
        { 1.0005L, "1.001E+0000" }, // 1.000499999... is 1.00050000000000000 in 18 digits
        { -2.345L, "-2.345E+0000" }, { 1e-5L, "1.000E-0005" },
        { std::numeric_limits<long double>::max(), "1.190E+4932" },
        { std::numeric_limits<long double>::denorm_min(), "3.645E-4951" },
        { NAN, "NAN" }, { INFINITY, "INF" }, { -INFINITY, "-INF" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatExponent(c.value, 4, 4), c.text) << static_cast<double>(c.value);
    // The exponent is padded to two digits here and one below; with a precision of 1 there is no
    // decimal point either.
    EXPECT_EQ(formatExponent(123456, 6, 2), "1.23456E+05");
    EXPECT_EQ(formatExponent(5, 1, 1), "5E+0");
}

TEST(NumberFormatTest, GeneralFormOfEditsAndFloatFields)
{
    // 0.0001 and 0.00001 stand on the two sides of the small limit, 1e14 and 1e15 on those of the
    // large one at the default 15 digits.
    const struct {
        long double value;
        const char* text;
    } cases[] = {
        { 1, "1" }, { 0.5L, "0.5" }, { 2.5e-7L, "2.5E-7" }, { 1e20L, "1E20" }, { 10, "10" }, { 9.5L, "9.5" },
        { 0, "0" }, { -0.0L, "0" }, { -1.5L, "-1.5" }, { 0.0001L, "0.0001" }, { 0.00001L, "1E-5" },
        { 0.00012345L, "0.00012345" }, { 1e14L, "100000000000000" }, { 1e15L, "1E15" },
        { 123456789012345.0L, "123456789012345" }, { 1234567890123456.0L, "1.23456789012346E15" },
        { 0.1, "0.1" }, // the double nearest 0.1, 0.1000000000000000055...
        { 1.0L / 3, "0.333333333333333" }, { 2.0L / 3, "0.666666666666667" }, { 800, "800" },
        { 999999999999999.5L, "1E15" }, { -1e-300L, "-1E-300" }, { NAN, "NAN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGeneral(c.value), c.text) << static_cast<double>(c.value);
    EXPECT_EQ(formatGeneral(12345, 4), "1.235E4");
    EXPECT_EQ(formatGeneral(1234, 4), "1234");
}

TEST(NumberFormatTest, FixedFormOfPanelsPresetsAndKernelCells)
{
    // Where the precision is the coarser limit, zeros fill the decimals: 123.456 is rounded to
    // 123.5 and shown as "123.50". 29.9975 is cut by its two decimals instead and carries through
    // to "30.00".
    const struct {
        long double value;
        int precision;
        int decimals;
        const char* text;
    } cases[] = {
        { 0.125L, 4, 2, "0.13" }, { 123.456L, 4, 2, "123.50" }, { 0, 4, 2, "0.00" }, { 863.71L, 4, 2, "863.70" },
        { 49.75L, 4, 2, "49.75" }, { 12.3456L, 4, 4, "12.3500" }, { 0.125L, 4, 4, "0.1250" }, { 1.5L, 4, 1, "1.5" },
        { 100, 4, 2, "100.00" }, { 9999.4L, 4, 2, "9999.00" }, { 9999.5L, 4, 2, "1E4" }, { 12345, 4, 2, "1.235E4" },
        { -0.001L, 4, 2, "0.00" }, { -0.005L, 4, 2, "-0.01" }, { -2.345L, 4, 2, "-2.35" }, { 0.004999L, 4, 2, "0.00" },
        { 29.9975L, 5, 2, "30.00" }, { 7, 4, 0, "7" }, { 0.5L, 4, 0, "1" }, { 0.4L, 4, 0, "0" }, { INFINITY, 4, 2, "INF" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.precision, c.decimals), c.text)
            << static_cast<double>(c.value) << " " << c.precision << " " << c.decimals;
}

TEST(NumberFormatTest, EveryFormAgreesWithTheExactReference)
{
    for (long double value : testValues()) {
        // At 18 digits the second rounding has nothing left to do, so that case tests the
        // conversion to decimal alone; the smaller ones test both steps together.
        for (int precision : { 1, 2, 4, 5, 15, 18 }) {
            EXPECT_EQ(formatGeneral(value, precision), referenceGeneral(value, precision))
                << static_cast<double>(value) << " p" << precision;
            EXPECT_EQ(formatExponent(value, precision, 4), referenceExponent(value, precision, 4))
                << static_cast<double>(value) << " p" << precision;
            for (int decimals : { 0, 1, 2, 4 }) {
                EXPECT_EQ(formatFixed(value, precision, decimals), referenceFixed(value, precision, decimals))
                    << static_cast<double>(value) << " p" << precision << " d" << decimals;
            }
        }
    }
}

TEST(NumberFormatTest, TheProcessLocaleChangesNothing)
{
    const char* saved = ::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text that saved points to.
    const std::string savedLocale = saved ? saved : "C";
    bool found = false;
    // Stops at the first locale that can be set, since || skips the call once found is true. A
    // failed call leaves the locale as it was.
    for (const char* name : { "ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.CP1251" })
        found = found || ::setlocale(LC_ALL, name) != nullptr;
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the locale.
    EXPECT_EQ(formatExponent(0.5L, 4, 4), "5.000E-0001");
    EXPECT_EQ(formatGeneral(2.5L), "2.5");
    EXPECT_EQ(formatFixed(2.5L, 4, 2), "2.50");
    EXPECT_EQ(parseFloat("2.5"), 2.5L);
    EXPECT_FALSE(parseFloat("2,5"));
    ::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(NumberParseTest, RealNumbers)
{
    // An empty optional marks text that must be refused. The two ends of the range differ: 1e5000
    // is no number, but 1e-5000 is zero.
    const struct {
        const char* text;
        std::optional<long double> value;
    } cases[] = {
        { "1.5", 1.5L }, { " 2 ", 2 }, { "-0.25", -0.25L }, { "+3", 3 }, { ".5", 0.5L }, { "5.", 5 },
        { "1e3", 1000 }, { "1E-3", 0.001L }, { "2.5E+2", 250 }, { "\t7\t", 7 }, { "1.000E+0000", 1 },
        { "0.1", 0.1L }, { "1e-5000", 0 }, // below the smallest value: zero, as the platform reads it
        { "", {} }, { " ", {} }, { ".", {} }, { "-", {} }, { "-.", {} }, { "1e", {} }, { "1e+", {} }, { "1,5", {} },
        { "1.5.", {} }, { "0x10", {} }, { "inf", {} }, { "nan", {} }, { "INF", {} }, { "1e5000", {} },
        { "1 2", {} }, { "--1", {} }, { "e5", {} }, { "1.5x", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFloat(c.text), c.value) << "'" << c.text << "'";
    // Reading what the writer wrote gives the value back to its digits.
    for (long double value : testValues()) {
        // The largest value rounds up past the top of the range in 18 digits.
        if (value == std::numeric_limits<long double>::max())
            continue;
        // Texts are compared, not values: 18 digits do not tell all neighbouring extended values
        // apart, but an 18-digit text survives being read and written again.
        const auto back = parseFloat(formatGeneral(value, 18));
        ASSERT_TRUE(back.has_value()) << formatGeneral(value, 18);
        EXPECT_EQ(formatGeneral(*back, 18), formatGeneral(value, 18));
    }
}

TEST(NumberParseTest, IntegersLikeStrToIntDef)
{
    // Leading zeros do not mean octal, and neither "0x" nor "$" starts a hexadecimal number.
    // 2147483648 would fit 64 bits, so parseInt has to check the narrower range as well.
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        { "0", 0 }, { "-0", 0 }, { "+7", 7 }, { " 12 ", 12 }, { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int32_t>::min() }, { "007", 7 }, { "2147483648", {} },
        { "-2147483649", {} }, { "12a", {} }, { "", {} }, { "-", {} }, { "1 2", {} }, { "0x1F", {} }, { "$1F", {} },
        { "1.0", {} }, { "99999999999999999999", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInt(c.text), c.value) << "'" << c.text << "'";
    // Both ends of the range are accepted and one step beyond is refused, not clamped or wrapped
    // around.
    EXPECT_EQ(parseInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(parseInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(parseInt64("9223372036854775808"));
    EXPECT_FALSE(parseInt64("-9223372036854775809"));
    EXPECT_EQ(strToIntDef("x", 35), 35);
    EXPECT_EQ(strToIntDef(" -3", 35), -3);
}
