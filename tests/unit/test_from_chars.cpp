// se::FromCharsByStrtod, the kit's from_chars where the standard library has
// none for floating point (libc++ 14, the WebAssembly build), compiled here
// by SE_FROM_CHARS_FALLBACK and compared with libstdc++'s std::from_chars:
// the same ptr, the same errc, and the same value bits, or the value left as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "se_sdk/FromChars.h"
#include "test_seed.h"

namespace {

constexpr std::chars_format kFormats[] = {std::chars_format::general, std::chars_format::fixed,
                                          std::chars_format::scientific, std::chars_format::hex};

const char* FormatName(std::chars_format format) {
    switch (format) {
        case std::chars_format::fixed: return "fixed";
        case std::chars_format::scientific: return "scientific";
        case std::chars_format::hex: return "hex";
        default: return "general";
    }
}

template <typename T>
uint64_t Bits(T value) {
    if constexpr (sizeof(T) == 8)
        return std::bit_cast<uint64_t>(value);
    else
        return std::bit_cast<uint32_t>(value);
}

// Both conversions of `text` in `format`, starting from a value whose bits
// show whether it was written.
template <typename T>
::testing::AssertionResult SameAsStd(const std::string& text, std::chars_format format) {
    const T sentinel = static_cast<T>(-12345.625);
    T expected = sentinel;
    T actual = sentinel;
    const char* first = text.data();
    const char* last = first + text.size();
    // libstdc++ 12 reads a hex exponent "p+-2" as "p-2"; the standard, as
    // strtod, takes no exponent there: the number ends before the "p".
    const char* std_last = last;
    if (format == std::chars_format::hex) {
        for (const char* marker : {"p+-", "P+-"}) {
            const size_t at = text.find(marker);
            if (at != std::string::npos) std_last = std::min(std_last, first + at);
        }
    }
    const auto want = std::from_chars(first, std_last, expected, format);
    const auto got = se::FromCharsByStrtod(first, last, actual, format);
    // A NaN's payload is the library's own; its sign is not, but in hex,
    // where libstdc++ 12 reads "-nan" as a positive NaN (payload 1), unlike
    // strtod and the C++ standard, which keep the sign.
    const bool nan = expected != expected && actual != actual &&
                     (std::signbit(expected) == std::signbit(actual) || format == std::chars_format::hex);
    if (want.ec == got.ec && want.ptr == got.ptr && (nan || Bits(expected) == Bits(actual)))
        return ::testing::AssertionSuccess();
    char shown[160];
    std::snprintf(shown, sizeof shown,
                  "std: ec %d, ptr +%td, bits %" PRIx64 "; FromCharsByStrtod: ec %d, ptr +%td, bits %" PRIx64,
                  static_cast<int>(want.ec), want.ptr - first, Bits(expected), static_cast<int>(got.ec),
                  got.ptr - first, Bits(actual));
    return ::testing::AssertionFailure() << (sizeof(T) == 8 ? "double" : "float") << " \"" << text.substr(0, 80)
                                         << "\" (" << FormatName(format) << "): " << shown;
}

TEST(FromChars, TrickyInputsAsStdInEveryFormat) {
    const std::string long_digits(800, '9');
    const std::string long_zeros = "0." + std::string(400, '0') + "1";
    const std::vector<std::string> inputs = {
        // Plain numbers, signs, points.
        "0", "-0", "+1", "1", "-1", "1.5", ".5", "5.", ".", "-.", "-", "", "00012.50", "-0.0",
        // Exponents, whole and cut.
        "1e5", "1E-5", "1e+5", "1e", "1e+", "1e-", "1ex", "2.5e3xyz", "1p3", "1.8p-2", "0x1p3", "0X1.8P1", "814P+-2f", "1p-+2",
        "e5", "-e5",
        // Whitespace is no part of a number.
        " 1", "\t1", "1 ",
        // Infinities and NaNs, any case, with or without a payload.
        "inf", "-inf", "INF", "Infinity", "-INFINITY", "infinit", "infx", "nan", "-nan", "NaN",
        "nan()", "nan(123)", "nan(abc_9)", "nan(1", "nan(-)", "-nan(x)", "in", "na",
        // Hex digits where only decimal ones count, and the reverse.
        "abc", "ff.8", "1a", "-f", "1.fp3",
        // The range's edges: largest, overflow, smallest normal, subnormals, underflow.
        "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e309", "2.2250738585072014e-308",
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-324",
        "-1e-400", "3.4028235e38", "3.4028236e38", "1e39", "1.17549435e-38", "1.4e-45", "7e-46",
        "1e-50", "0e999999", "0.0e-99999", "1e99999999999999999999", "1e-99999999999999999999",
        "1fffffffffffffp1000", "1p-1075", "1p-1074", "1p1024", "0.000001p-1060",
        // Halfway cases and long strings of digits.
        "9007199254740993", "9007199254740993.0000000000000000000001", "16777217", "16777217.000001",
        "0.1000000000000000055511151231257827021181583404541015625", long_digits, long_digits + "e-700",
        long_zeros, "-" + long_zeros + "e-10",
    };
    for (const std::string& input : inputs) {
        for (const std::chars_format format : kFormats) {
            EXPECT_TRUE(SameAsStd<double>(input, format));
            EXPECT_TRUE(SameAsStd<float>(input, format));
        }
    }
}

// Random texts of number-like characters, and random numbers written in
// each format, cut at random places.
TEST(FromChars, RandomTextsAsStd) {
    std::mt19937_64 random(unit::TestSeed());
    static constexpr char kAlphabet[] = "0123456789.eE+-pPxXabcdfinfINFnan()";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const auto length = static_cast<size_t>(random() % 24);
        for (size_t k = 0; k < length; ++k) text += kAlphabet[static_cast<size_t>(random() % (sizeof kAlphabet - 1))];
        for (const std::chars_format format : kFormats) {
            ASSERT_TRUE(SameAsStd<double>(text, format));
            ASSERT_TRUE(SameAsStd<float>(text, format));
        }
    }
    for (int round = 0; round < 3000; ++round) {
        const double value = std::bit_cast<double>(random());
        char text[64];
        for (const std::chars_format format : kFormats) {
            const char* end = std::to_chars(text, text + sizeof text, value, format).ptr;
            const std::string written(text, static_cast<size_t>(end - text));
            const std::string cut = written.substr(0, static_cast<size_t>(random() % (written.size() + 1)));
            ASSERT_TRUE(SameAsStd<double>(written, format));
            ASSERT_TRUE(SameAsStd<float>(written, format));
            ASSERT_TRUE(SameAsStd<double>(cut, format));
        }
    }
}

}  // namespace
