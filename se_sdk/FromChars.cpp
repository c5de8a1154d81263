// FromCharsByStrtod: the characters std::from_chars would take are matched
// here, copied, and converted by strtod (strtof), which then reads exactly
// them.
#include "se_sdk/FromChars.h"

#if defined(SE_FROM_CHARS_FALLBACK)

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace se {

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) {
    return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [p, last) starts with `word` (lower case), in any case.
bool StartsWithWord(const char* p, const char* last, const char* word) {
    const size_t length = std::strlen(word);
    if (static_cast<size_t>(last - p) < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (Lower(p[i]) != word[i]) return false;
    }
    return true;
}

template <typename T>
T Convert(const char* text, char** end);

template <>
double Convert<double>(const char* text, char** end) {
    return std::strtod(text, end);
}

template <>
float Convert<float>(const char* text, char** end) {
    return std::strtof(text, end);
}

template <typename T>
std::from_chars_result Parse(const char* first, const char* last, T& value, std::chars_format format) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;

    // Infinity and NaN, in every format.
    if (StartsWithWord(p, last, "inf")) {
        p += StartsWithWord(p, last, "infinity") ? 8 : 3;
        value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return {p, std::errc()};
    }
    if (StartsWithWord(p, last, "nan")) {
        p += 3;
        if (p != last && *p == '(') {
            const char* q = p + 1;
            while (q != last && (IsDecimal(*q) || (Lower(*q) >= 'a' && Lower(*q) <= 'z') || *q == '_')) ++q;
            if (q != last && *q == ')') p = q + 1;
        }
        value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
        return {p, std::errc()};
    }

    const bool hex = format == std::chars_format::hex;
    auto digit = hex ? IsHex : IsDecimal;
    const char* const mantissa = p;
    bool nonzero = false;
    size_t digits = 0;
    while (p != last && digit(*p)) {
        nonzero = nonzero || *p != '0';
        ++p;
        ++digits;
    }
    if (p != last && *p == '.') {
        const char* q = p + 1;
        size_t decimals = 0;
        while (q != last && digit(*q)) {
            nonzero = nonzero || *q != '0';
            ++q;
            ++decimals;
        }
        // A point with no digit on either side is no number.
        if (digits + decimals > 0) p = q;
        digits += decimals;
    }
    if (digits == 0) return {first, std::errc::invalid_argument};

    // The exponent: required in scientific, not taken in fixed.
    const bool fixed_only = format == std::chars_format::fixed;
    const bool required = format == std::chars_format::scientific;
    const char marker = hex ? 'p' : 'e';
    bool exponent = false;
    if (!fixed_only && p != last && Lower(*p) == marker) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        if (q != last && IsDecimal(*q)) {
            while (q != last && IsDecimal(*q)) ++q;
            p = q;
            exponent = true;
        }
    }
    if (required && !exponent) return {first, std::errc::invalid_argument};

    // The characters matched, with "0x" after the sign for a hex number,
    // zero-terminated, so that strtod reads them and nothing after; on the
    // stack unless the number is long.
    char small[64];
    std::string large;
    const size_t needed = static_cast<size_t>(p - first) + 3;
    char* copy = small;
    if (needed > sizeof small) {
        large.resize(needed);
        copy = large.data();
    }
    size_t length = 0;
    if (negative) copy[length++] = '-';
    if (hex) {
        copy[length++] = '0';
        copy[length++] = 'x';
    }
    std::memcpy(copy + length, mantissa, static_cast<size_t>(p - mantissa));
    copy[length + static_cast<size_t>(p - mantissa)] = '\0';
    char* end = nullptr;
    const T converted = Convert<T>(copy, &end);
    // Beyond the largest finite value, or a nonzero number that rounds to 0.
    if (std::isinf(converted) || (converted == T(0) && nonzero)) return {p, std::errc::result_out_of_range};
    value = converted;
    return {p, std::errc()};
}

}  // namespace

std::from_chars_result FromCharsByStrtod(const char* first, const char* last, double& value,
                                         std::chars_format format) {
    return Parse(first, last, value, format);
}

std::from_chars_result FromCharsByStrtod(const char* first, const char* last, float& value,
                                         std::chars_format format) {
    return Parse(first, last, value, format);
}

}  // namespace se

#endif
