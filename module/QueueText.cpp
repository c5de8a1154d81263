#include "module/QueueText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "se_sdk/FromChars.h"
#include "se_sdk/OutOfMemory.h"

namespace {

constexpr size_t kWriteIndexCapacity = 11;  // "-2147483648"

char* Append(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Upper bound of a value form's length, from the slot's binary exponent
// alone: |slot| < 2^(e - 126), so the scaled value is below 2^(e - 122) and
// its integer part has at most p * log10(2) + 1 digits for p = e - 122;
// 78/256 is just above log10(2), and one more digit covers rounding up.
size_t ValueFormBound(float slot) {
    const uint32_t exponent = (std::bit_cast<uint32_t>(slot) >> 23) & 0xFFu;
    if (exponent == 0xFFu) return 4;
    const uint32_t p = exponent > 122 ? exponent - 122 : 0;
    const size_t digits = p * 78 / 256 + 2;
    return std::min(kValueFormCapacity, 1 + digits + 7);
}

// The form of a scaled magnitude of 10^19 or more, an integer: the first 19
// significant digits rounded to nearest, zeros after them, and as many
// decimals (all 0) as the 40-digit cap leaves, up to six.
char* WriteLongMagnitude(double magnitude, char* out) {
    // "d.dddddddddddddddddde+XX": 19 significant digits and the exponent.
    char scientific[32];
    const char* end =
        std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                      std::chars_format::scientific, 18)
            .ptr;
    int exponent = 0;
    std::from_chars(scientific + 22, end, exponent);
    const int integer_digits = exponent + 1;  // 20 to 40 for a float times 10

    *out++ = scientific[0];
    out = Append(out, std::string_view(scientific + 2, 18));
    out = std::fill_n(out, integer_digits - 19, '0');
    const int decimals = std::min(6, 40 - integer_digits);
    if (decimals > 0) {
        *out++ = '.';
        out = std::fill_n(out, decimals, '0');
    }
    return out;
}

// The form of |slot| * 10 for slots below 2^40, from exact integers: with
// |slot| = m * 2^e, the value times 10^6 is m * 5^7 * 2^(e + 7), rounded to
// an integer to nearest, ties to even, as the fixed conversion rounds. Twice
// as fast as that conversion, which matters for long queues. Answers null
// for larger slots.
char* WriteMagnitudeBelow2To40(uint32_t magnitude_bits, char* out) {
    const uint32_t exponent_field = magnitude_bits >> 23;
    uint64_t mantissa = magnitude_bits & 0x7FFFFFu;
    int exponent = -149;
    if (exponent_field != 0) {
        mantissa |= 0x800000u;
        exponent = static_cast<int>(exponent_field) - 150;
    }
    const int shift = exponent + 7;
    if (shift > 23) return nullptr;  // 2^41 * 2^23 would pass 2^64

    const uint64_t scaled = mantissa * 78125u;  // below 2^41
    uint64_t millionths = 0;
    if (shift >= 0) {
        millionths = scaled << shift;
    } else if (shift > -64) {
        const int drop = -shift;
        const uint64_t whole = scaled >> drop;
        const uint64_t rest = scaled & ((uint64_t{1} << drop) - 1);
        const uint64_t half = uint64_t{1} << (drop - 1);
        millionths = whole + ((rest > half || (rest == half && (whole & 1u) != 0)) ? 1u : 0u);
    }  // else below 2^-23: rounds to 0

    out = std::to_chars(out, out + 16, millionths / 1000000u).ptr;
    *out++ = '.';
    // 1000000 + the decimals gives their six digits with leading zeros.
    char decimals[8];
    std::to_chars(decimals, decimals + sizeof decimals, millionths % 1000000u + 1000000u);
    return Append(out, std::string_view(decimals + 1, 6));
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipSpace(std::string_view token) {
    size_t i = 0;
    while (i < token.size() && IsCSpace(token[i])) ++i;
    return token.substr(i);
}

// For a number that std::from_chars found outside the double range: whether
// it lies above the range (rather than below it). `number` is the unsigned
// text from_chars matched. Its size is 10^(lead + exponent) within a factor of
// ten, where lead is the decimal place of its first non-zero digit; a number
// out of range is either at least 10^308 or below 10^-323.
bool AboveDoubleRange(std::string_view number) {
    size_t i = 0;
    while (i < number.size() && number[i] == '0') ++i;
    const size_t integer_start = i;
    while (i < number.size() && IsDigit(number[i])) ++i;
    int64_t lead = static_cast<int64_t>(i - integer_start) - 1;
    if (i < number.size() && number[i] == '.') {
        ++i;
        const size_t fraction_start = i;
        while (i < number.size() && number[i] == '0') ++i;
        if (lead < 0) lead = -static_cast<int64_t>(i - fraction_start) - 1;
        while (i < number.size() && IsDigit(number[i])) ++i;
    }
    int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        // Far beyond any double, and still far from overflowing the sum.
        constexpr int64_t kHuge = int64_t{1} << 40;
        int64_t magnitude = 0;
        const auto parsed = std::from_chars(number.data() + i, number.data() + number.size(),
                                            magnitude);
        if (parsed.ec == std::errc::result_out_of_range || magnitude > kHuge) magnitude = kHuge;
        exponent = negative ? -magnitude : magnitude;
    }
    return lead + exponent >= 0;
}

// A double read from the file, as a slot: times the float nearest 0.1 as a
// double product, then rounded to float. From the midpoint between FLT_MAX
// and 2^128 on, IEEE rounding gives an infinity; the conversion itself is
// only defined within the float range, so that case is taken here.
float ScaleToSlot(double number) {
    const double product = number * static_cast<double>(0.1f);
    constexpr double kFloatOverflow = 0x1.ffffffp127;
    if (std::fabs(product) >= kFloatOverflow) {
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        return std::signbit(product) ? -kInfinity : kInfinity;
    }
    return static_cast<float>(product);
}

}  // namespace

char* WriteValueForm(float slot, char* out) {
    if (std::isnan(slot)) return Append(out, std::signbit(slot) ? "-NAN" : "+NAN");
    if (std::isinf(slot)) return Append(out, slot < 0.0f ? "-INF" : "+INF");

    if (std::signbit(slot)) *out++ = '-';
    if (char* end = WriteMagnitudeBelow2To40(std::bit_cast<uint32_t>(slot) & 0x7FFFFFFFu, out))
        return end;

    // Exact: 24 significant bits times 10 need at most 28.
    const double magnitude = std::fabs(static_cast<double>(slot) * 10.0);
    // Below 10^19 the fixed form has at most 19 significant digits that are
    // not 0: from 2^53 on the value is an integer, and below that it has too
    // few binary places to fill six decimals beyond the 19th digit.
    if (magnitude < 1e19)
        return std::to_chars(out, out + kValueFormCapacity, magnitude, std::chars_format::fixed, 6)
            .ptr;
    return WriteLongMagnitude(magnitude, out);
}

std::string ComposeQueueText(int32_t write_index, const float* slots, int32_t length) {
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;

    uint64_t bound = kWriteIndexCapacity + 2;
    for (size_t i = 0; i < count; ++i) bound += ValueFormBound(slots[i]) + 2;

    std::string text;
    if (bound > text.max_size()) se::OutOfMemory();
    text.resize(static_cast<size_t>(bound));

    char* const begin = text.data();
    char* out = std::to_chars(begin, begin + kWriteIndexCapacity, write_index).ptr;
    out = Append(out, ", ");
    int in_line = 0;
    for (size_t i = 0; i < count; ++i) {
        out = WriteValueForm(slots[i], out);
        if (++in_line == 10) {
            out = Append(out, "\r\n");
            in_line = 0;
        } else {
            out = Append(out, ", ");
        }
    }
    // The text always ends with CR LF: after the last value of a short last
    // line its ", " becomes CR LF (a full line already ends so).
    out[-2] = '\r';
    out[-1] = '\n';

    text.resize(static_cast<size_t>(out - begin));
    return text;
}

QueueTokens::QueueTokens(std::string_view text) : m_rest(text.substr(0, text.find('\0'))) {}

namespace {

// The delimiters ",\n\t \r" as a table: one lookup a character, where a
// search over the set would scan the set for every character.
struct DelimiterTable {
    bool is_delimiter[256] = {};
    constexpr DelimiterTable() {
        for (unsigned char c : {',', '\n', '\t', ' ', '\r'}) is_delimiter[c] = true;
    }
    bool operator()(char c) const { return is_delimiter[static_cast<unsigned char>(c)]; }
};
constexpr DelimiterTable kIsDelimiter;

}  // namespace

bool QueueTokens::Next(std::string_view& token) {
    const char* p = m_rest.data();
    const char* const end = p + m_rest.size();
    while (p != end && kIsDelimiter(*p)) ++p;
    if (p == end) {
        m_rest = {};
        return false;
    }
    const char* const start = p;
    while (p != end && !kIsDelimiter(*p)) ++p;
    token = std::string_view(start, static_cast<size_t>(p - start));
    m_rest = std::string_view(p, static_cast<size_t>(end - p));
    return true;
}

int32_t ParseWriteIndex(std::string_view token) {
    std::string_view rest = SkipSpace(token);
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || !IsDigit(rest[0])) return 0;

    uint64_t magnitude = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), magnitude).ec ==
        std::errc::result_out_of_range)
        magnitude = std::numeric_limits<uint64_t>::max();
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    const int64_t value = static_cast<int64_t>(std::min(magnitude, limit));
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t WrapWriteIndex(int32_t index, int32_t length) {
    const int32_t remainder = index % length;
    return remainder < 0 ? remainder + length : remainder;
}

namespace {

// A token that is nothing but a plain decimal, "[-]digits[.digits]", whose
// digits form an integer m of at most 2^53: the common case, as the file is
// written. With k decimals (at most 22) the value is m / 10^k, where both are
// exact doubles, so the one correctly rounded division gives exactly the
// double std::from_chars would (the exact fast path of decimal conversion).
// Any other token answers false and takes the general path.
bool ParsePlainDecimal(std::string_view token, double& value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // At most 19 digits are taken, so that m cannot overflow 64 bits.
    const char* const digits_start = p;
    const char* const digits_limit = end - p > 20 ? p + 20 : end;
    uint64_t m = 0;
    while (p != digits_limit && IsDigit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
    const ptrdiff_t integer_digits = p - digits_start;
    ptrdiff_t decimals = 0;
    if (p != digits_limit && *p == '.') {
        const char* const decimals_start = ++p;
        while (p != digits_limit && IsDigit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
        decimals = p - decimals_start;
    }
    if (p != end || integer_digits + decimals == 0 || integer_digits + decimals > 19 ||
        m > (uint64_t{1} << 53) || decimals > 22)
        return false;
    value = static_cast<double>(m) / kPowersOfTen[decimals];
    if (negative) value = -value;
    return true;
}

}  // namespace

float ParseSlotValue(std::string_view token) {
    double plain = 0.0;
    if (ParsePlainDecimal(token, plain)) return ScaleToSlot(plain);

    std::string_view rest = SkipSpace(token);
    if (rest.starts_with("+INF")) return std::numeric_limits<float>::infinity();
    if (rest.starts_with("-INF")) return -std::numeric_limits<float>::infinity();
    if (rest.starts_with("+NAN")) return std::numeric_limits<float>::quiet_NaN();
    if (rest.starts_with("-NAN")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f);

    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // from_chars would take a second sign, "inf" or "nan"; none of them is a
    // number here.
    if (rest.empty() || !(IsDigit(rest[0]) || rest[0] == '.')) return 0.0f;

    double number = 0.0;
    const auto parsed = se::from_chars(rest.data(), rest.data() + rest.size(), number,
                                      std::chars_format::general);
    if (parsed.ec == std::errc::invalid_argument) return 0.0f;
    if (parsed.ec == std::errc::result_out_of_range) {
        const size_t matched = static_cast<size_t>(parsed.ptr - rest.data());
        number = AboveDoubleRange(rest.substr(0, matched)) ? std::numeric_limits<double>::infinity()
                                                           : 0.0;
    }
    return ScaleToSlot(negative ? -number : number);
}
