// The data file's text: the exact bytes composed from a queue, and every rule
// by which a loaded text is split and read back.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module/QueueText.h"
#include "test_seed.h"

namespace {

float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The string takes its extent from what WriteValueForm returns, so the form needs no terminating
// zero.
std::string ValueForm(float slot) {
    char form[kValueFormCapacity];
    return std::string(form, WriteValueForm(slot, form));
}

// Equal bit patterns, or both NaN with the same sign (a loaded NaN keeps no
// payload).
::testing::AssertionResult SameSlot(float expected, float actual) {
    // Comparing bits tells -0.0 from 0.0, which an ordinary comparison would call equal. NaN is
    // the exception: 0x7fc00000 and 0x7f800001 count as the same slot, while 0xffc00000 does not,
    // as its sign differs. An expected number against a loaded NaN fails through the bits.
    const bool same = std::isnan(expected)
                          ? std::isnan(actual) && std::signbit(actual) == std::signbit(expected)
                          : std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected);
    if (same) return ::testing::AssertionSuccess();
    // The message shows the bits beside the value, because two different slots, such as NaNs of
    // unlike sign, may not be told apart by their decimals. Nine significant digits are enough to
    // distinguish any two finite floats.
    char text[96];
    std::snprintf(text, sizeof text, "expected %08" PRIx32 " (%.9g), got %08" PRIx32 " (%.9g)",
                  std::bit_cast<uint32_t>(expected), static_cast<double>(expected),
                  std::bit_cast<uint32_t>(actual), static_cast<double>(actual));
    return ::testing::AssertionFailure() << text;
}

// The slot is given as bits so that the row names one exact float, with no rounding of a decimal
// literal in between. The form is that of ten times the slot: 0x3e800000 is 0.25 and is written as
// 2.500000.
struct ValueFormCase {
    const char* name;
    uint32_t slot_bits;
    const char* form;
};

// Expected forms are the exact decimal expansions of the slot times 10,
// worked out apart from the code under test.
const ValueFormCase kValueForms[] = {
    {"zero", 0x00000000, "0.000000"},
    {"negative zero keeps its sign", 0x80000000, "-0.000000"},
    {"a quarter is scaled by ten", 0x3e800000, "2.500000"},
    {"negative value", 0xbfc00000, "-15.000000"},
    {"tiny negative shows as a negative zero", 0xb089705f, "-0.000000"},
    {"smallest subnormal", 0x00000001, "0.000000"},
    {"six decimals rounded to nearest", 0x3dfcd6ea, "1.234568"},
    {"just below one", 0x3f7fffff, "9.999999"},
    {"a millionth", 0x358637bd, "0.000010"},
    {"a tie rounds to the even digit below", 0x3b800000, "0.039062"},  // 1/256: 0.0390625
    {"a tie rounds to the even digit above", 0x3c400000, "0.117188"},  // 3/256: 0.1171875
    {"just below 2^40", 0x537fffff, "10995115622400.000000"},
    {"2^40", 0x53800000, "10995116277760.000000"},
    {"19 digits below 10^19 stay whole", 0x5d5e0b6b, "9999999843067494400.000000"},
    {"the 20th digit rounds down at the 19th", 0x5f4e5a38, "148692586923682693100.000000"},
    {"the 20th digit rounds up at the 19th", 0x5f7328a8, "175214390682383810600.000000"},
    {"34 integer digits keep six decimals", 0x756ca884,
     "2999999906115929404000000000000000.000000"},
    {"35 integer digits get five decimals", 0x7713e953,
     "30000000608584343150000000000000000.00000"},
    {"36 integer digits get four decimals", 0x78b8e3a8,
     "300000012275543627900000000000000000.0000"},
    {"39 integer digits get one decimal", 0x7db48e52,
     "300000010690980377600000000000000000000.0"},
    {"40 integer digits get no point", 0x7f61b1e6, "3000000005497755758000000000000000000000"},
    {"largest float", 0x7f7fffff, "3402823466385288598000000000000000000000"},
    {"largest negative float", 0xff7fffff, "-3402823466385288598000000000000000000000"},
    {"positive infinity", 0x7f800000, "+INF"},
    {"negative infinity", 0xff800000, "-INF"},
    {"quiet NaN", 0x7fc00000, "+NAN"},
    {"negative NaN", 0xffc00000, "-NAN"},
    {"signalling NaN with a payload", 0x7f800001, "+NAN"},
    {"negative NaN with a payload", 0xff812345, "-NAN"},
};

// Two things set long forms apart from plain six-decimal output. After 19 significant digits the
// rest are zeros, with the 19th rounded. From 35 integer digits on, decimals give way so that the
// form without its sign stays within 41 characters: 34 + 1 + 6, 35 + 1 + 5, 39 + 1 + 1, and at 40
// digits the point goes as well. Infinity and NaN always carry a sign, and a NaN's payload is not
// written.
TEST(QueueTextFormat, ValueFormsFollowTheFixedFormAndItsDepartures) {
    for (const ValueFormCase& c : kValueForms) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueForm(FromBits(c.slot_bits)), c.form);
    }
}

// Below 10^19 a value form is what "%.6f" of the slot times 10 gives; the
// C library's conversion is exact on every target, so it is the reference.
TEST(QueueTextFormat, FormsBelowTenToTheNineteenMatchTheCLibraryConversion) {
    const unsigned seed = unit::TestSeed();
    // The trace puts the seed into each failure message, so a failing set of slots can be traced
    // to the numbers it was drawn from.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    std::vector<float> slots;
    while (slots.size() < 2000) {
        // Random bits, unlike a uniform range of values, reach all exponents, tiny and subnormal
        // slots included. Patterns that are infinite, NaN or too large are drawn again, so the
        // loop ends with exactly 2000 usable slots.
        const float slot = FromBits(static_cast<uint32_t>(random()));
        if (std::isfinite(slot) && std::fabs(static_cast<double>(slot) * 10.0) < 1e19)
            slots.push_back(slot);
    }
    std::string expected = "7, ";
    for (size_t i = 0; i < slots.size(); ++i) {
        char form[64];
        // Ten times a float is exact in double, as 24 significant bits grow to at most 28, so the
        // library rounds just once, at the sixth decimal. Below 10^19 the text needs at most 27
        // characters, sign and point included.
        std::snprintf(form, sizeof form, "%.6f", static_cast<double>(slots[i]) * 10.0);
        expected += form;
        // Ten values fill a line. The last value also ends its line, and when it is the tenth as
        // well, the line break is still written once.
        expected += i % 10 == 9 || i + 1 == slots.size() ? "\r\n" : ", ";
    }
    // All slots go through one call, so the line breaks and the total size are checked along with
    // the forms.
    EXPECT_EQ(ComposeQueueText(7, slots.data(), static_cast<int32_t>(slots.size())), expected);
}

struct ComposeCase {
    const char* name;
    int32_t write_index;
    std::vector<float> slots;
    std::string text;
};

// Slot i holds i and is written as ten times that, so a text shows its order at a glance: slot 11
// appears as 110.000000.
std::vector<float> Counting(int n) {
    std::vector<float> slots;
    for (int i = 0; i < n; ++i) slots.push_back(static_cast<float>(i));
    return slots;
}

// The write index opens the first line but does not count toward its ten values. An eleventh slot
// therefore starts a second line, while exactly ten leave no empty line behind. The two zeros of a
// new queue take 3 + 8 + 2 + 8 + 2 = 23 bytes, line break included. The index is written as it
// stands, even when negative.
TEST(QueueTextFormat, ComposesTheWholeTextLineByLine) {
    const std::string ten =
        "0.000000, 10.000000, 20.000000, 30.000000, 40.000000, 50.000000, 60.000000, "
        "70.000000, 80.000000, 90.000000\r\n";
    const ComposeCase cases[] = {
        {"a new queue of two zeros is 23 bytes", 0, {0.0f, 0.0f}, "0, 0.000000, 0.000000\r\n"},
        {"three values", 1, {0.25f, -1.5f, 2.0f}, "1, 2.500000, -15.000000, 20.000000\r\n"},
        {"one infinite slot", 0, {std::numeric_limits<float>::infinity()}, "0, +INF\r\n"},
        {"one slot", 0, {-0.0f}, "0, -0.000000\r\n"},
        {"ten slots make one line", 9, Counting(10), "9, " + ten},
        {"eleven slots put one on a second line", 3, Counting(11), "3, " + ten + "100.000000\r\n"},
        {"twelve slots", 5, Counting(12), "5, " + ten + "100.000000, 110.000000\r\n"},
        {"twenty slots make two full lines", 19, Counting(20),
         "19, " + ten +
             "100.000000, 110.000000, 120.000000, 130.000000, 140.000000, 150.000000, "
             "160.000000, 170.000000, 180.000000, 190.000000\r\n"},
        {"a negative write index", -12, {1.0f}, "-12, 10.000000\r\n"},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComposeQueueText(c.write_index, c.slots.data(),
                                   static_cast<int32_t>(c.slots.size())),
                  c.text);
    }
}

// The text is sized from the values before it is written: a queue of the
// longest forms must come out whole.
TEST(QueueTextFormat, ComposesQueuesOfTheLongestForms) {
    // The largest float with a minus sign gives 41 characters, far more than the 8 of a zero, and
    // the smallest 32-bit index adds the longest index text. A size reckoned from typical values
    // would be too small. With 25 slots the text has two full lines and one of five values.
    const float widest = -std::numeric_limits<float>::max();
    const std::vector<float> slots(25, widest);
    const std::string text = ComposeQueueText(std::numeric_limits<int32_t>::min(), slots.data(),
                                              static_cast<int32_t>(slots.size()));
    const std::string form = "-3402823466385288598000000000000000000000";
    std::string expected = "-2147483648, ";
    for (size_t i = 0; i < slots.size(); ++i)
        expected += form + (i % 10 == 9 || i + 1 == slots.size() ? "\r\n" : ", ");
    EXPECT_EQ(text, expected);
}

struct TokenCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

// Comma, space, tab, carriage return and line feed separate tokens, and a run of them counts as
// one, so no empty token is ever found. Vertical tab and form feed do not separate; they stay in
// the token, and the number readers skip them when they lead it.
TEST(QueueTextTokens, SplitAtRunsOfDelimitersAndStopAtAZeroByte) {
    // The two texts with a zero byte are built with an explicit length, since a plain literal
    // would be cut at the zero before the splitter saw it. In the second, \000 takes up all three
    // octal digits, so the 4 after it is a character of its own, which must not join 23.
    const TokenCase cases[] = {
        {"a saved file", "2, 1.000000, -3.500000\r\n", {"2", "1.000000", "-3.500000"}},
        {"every delimiter alone", "a,b\nc\td e\rf", {"a", "b", "c", "d", "e", "f"}},
        {"runs and ends are skipped", ",,\r\n 2\t\t1 ,\r\n", {"2", "1"}},
        {"other white space belongs to the token", "\v5\f 6", {"\v5\f", "6"}},
        {"a zero byte ends the text", std::string("1, 2\0, 3", 8), {"1", "2"}},
        {"a zero byte inside a token", std::string("1, 23\0004", 7), {"1", "23"}},
        {"no text", "", {}},
        {"delimiters only", " ,\r\n\t", {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        QueueTokens tokens(c.text);
        std::vector<std::string> found;
        std::string_view token;
        while (tokens.Next(token)) found.emplace_back(token);
        EXPECT_EQ(found, c.tokens);
        // Asking again after the end must answer false again, so a caller may test for a missing
        // token more than once without reading past the text.
        EXPECT_FALSE(tokens.Next(token)) << "a finished split stays finished";
    }
}

struct WriteIndexCase {
    const char* name;
    const char* token;
    int32_t index;
};

// Leading white space, then one optional sign, then digits; reading stops at the first other
// character. That is why 0x10 gives 0 and 12abc gives 12. With no digit after the sign the result
// is 0. A number outside 32 bits takes the nearest limit instead of wrapping, so 2147483648
// becomes 2147483647.
TEST(QueueTextParse, WriteIndexReadsLeadingDecimalDigits) {
    const WriteIndexCase cases[] = {
        {"plain", "7", 7},
        {"leading zeros", "007", 7},
        {"trailing characters ignored", "12abc", 12},
        {"a decimal point ends the number", "3.9", 3},
        {"no digits", "abc", 0},
        {"plus sign", "+7", 7},
        {"minus sign", "-3", -3},
        {"leading white space", "\v\f9", 9},
        {"two signs", "+-5", 0},
        {"a sign alone", "-", 0},
        {"hexadecimal is not recognised", "0x10", 0},
        {"largest 32-bit number", "2147483647", 2147483647},
        {"beyond the range", "2147483648", 2147483647},
        {"smallest 32-bit number", "-2147483648", std::numeric_limits<int32_t>::min()},
        {"far below the range", "-99999999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const WriteIndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseWriteIndex(c.token), c.index);
    }
}

// The remainder must not be negative, while the % operator keeps the sign of its left side: -9 % 4
// is -1, which has to become 3. The smallest number at length 3 leaves -2 and so gives 1. The
// largest at length 2 would overflow if the length were added before the remainder is taken.
TEST(QueueTextParse, WriteIndexWrapsIntoTheQueue) {
    const struct {
        int32_t index, length, wrapped;
    } cases[] = {
        {0, 4, 0},  {3, 4, 3},  {4, 4, 0},  {9, 4, 1}, {-1, 4, 3}, {-9, 4, 3},
        {5, 1, 0},  {-5, 1, 0}, {std::numeric_limits<int32_t>::min(), 3, 1},
        {std::numeric_limits<int32_t>::max(), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at length " << c.length);
        EXPECT_EQ(WrapWriteIndex(c.index, c.length), c.wrapped);
    }
}

// The token is a string, not a literal, because two rows are built at run time with hundreds of
// zeros.
struct SlotValueCase {
    const char* name;
    std::string token;
    uint32_t slot_bits;
};

// Expected slots are the double number times the float nearest 0.1, rounded
// to float, worked out apart from the code under test.
TEST(QueueTextParse, SlotValuesFollowTheNumberRules) {
    // Long enough to leave the double range against the sign of the exponent: a 1 with 330 zeros
    // and e-5 is 10^325 and must give infinity, while 330 zeros after the point, a 1 and e2 make
    // 10^-329 and must give zero. The exponent's sign alone does not tell which way a number falls
    // out of range.
    const std::string zeros(330, '0');
    const SlotValueCase cases[] = {
        {"a saved value", "20.000000", 0x40000000},
        {"a negative saved value", "-15.000000", 0xbfc00000},
        {"seven decimals come back", "1.234568", 0x3dfcd6eb},
        {"scaled by the product, not divided by ten", "9", 0x3f666667},
        {"negative zero", "-0.000000", 0x80000000},
        {"trailing characters ignored", "12abc", 0x3f99999a},
        {"plus sign", "+2", 0x3e4ccccd},
        {"leading white space", "\v2", 0x3e4ccccd},
        {"no integer digits", ".5", 0x3d4ccccd},
        {"a sign, then no integer digits", "+.5", 0x3d4ccccd},
        {"no integer digits, an exponent", ".5e1", 0x3f000000},
        {"a minus, no integer digits, an exponent", "-.5e1", 0xbf000000},
        {"no decimals", "5.", 0x3f000000},
        {"exponent", "2e1", 0x40000000},
        {"an incomplete exponent is left out", "1.5e+", 0x3e19999a},
        {"a point alone", ".", 0x00000000},
        {"two signs", "+-2", 0x00000000},
        {"a sign alone", "-", 0x00000000},
        {"no number", "abc", 0x00000000},
        {"hexadecimal is not recognised", "0x10", 0x00000000},
        {"+INF", "+INF", 0x7f800000},
        {"-INF", "-INF", 0xff800000},
        {"INF needs its sign", "INF", 0x00000000},
        {"small letters are no infinity", "+inf", 0x00000000},
        {"a word for the C library is no infinity", "infinity", 0x00000000},
        {"mixed case", "+Inf", 0x00000000},
        {"+NAN", "+NAN", 0x7fc00000},
        {"-NAN", "-NAN", 0xffc00000},
        {"NAN needs its sign", "NAN", 0x00000000},
        {"small letters are no NaN", "-nan", 0x00000000},
        {"largest float survives the scaling", "3.4028235e39", 0x7f7fffff},
        {"just beyond the float range", "3.4028236e39", 0x7f800000},
        {"beyond the float range after scaling", "1e40", 0x7f800000},
        {"negative beyond the float range", "-1e40", 0xff800000},
        {"beyond the double range", "1e400", 0x7f800000},
        {"negative beyond the double range", "-1e400", 0xff800000},
        {"a huge exponent", "1e99999999999999999999999", 0x7f800000},
        {"above the range with a negative exponent", "1" + zeros + "e-5", 0x7f800000},
        {"below the double range", "1e-400", 0x00000000},
        {"negative below the double range", "-1e-400", 0x80000000},
        {"a tiny exponent", "-1e-99999999999999999999999", 0x80000000},
        {"below the range with a positive exponent", "0." + zeros + "1e2", 0x00000000},
        {"below the range after leading zeros", "0.001e-322", 0x00000000},
        {"a subnormal double", "1e-310", 0x00000000},
    };
    for (const SlotValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameSlot(FromBits(c.slot_bits), ParseSlotValue(c.token)));
    }
}

// A saved form reads back as the slot to seven decimals (six decimals of ten
// times the value), within the float's own precision.
TEST(QueueTextParse, SavedFormsReadBackWithinSevenDecimals) {
    const unsigned seed = unit::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-1000.0f, 1000.0f);
    for (int i = 0; i < 1000; ++i) {
        const float slot = values(random);
        const float loaded = ParseSlotValue(ValueForm(slot));
        // Six decimals of ten times the slot put the text at most 5e-8 from the slot, which the
        // fixed part covers with a little to spare. The part that grows with the slot covers
        // rounding to float, about 6e-8 of the value, and the excess of the float 0.1 over a
        // tenth, about 1.5e-8 of it.
        ASSERT_NEAR(loaded, slot, 5.01e-8 + 1e-7 * std::fabs(slot)) << ValueForm(slot);
    }
}


// Plain decimal tokens, as the file holds them, read exactly as the general
// conversion reads them: the double std::from_chars gives, scaled by the
// float nearest 0.1 and rounded to float.
TEST(QueueTextParse, PlainDecimalsReadAsTheGeneralConversion) {
    const unsigned seed = unit::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Up to 17 digits on each side of the point give tokens of 1 to 34 digits, both short ones and
    // ones with more digits than a double or a 64-bit integer can hold exactly. The coin has four
    // sides: a quarter of the tokens are negative and three quarters have decimals.
    std::uniform_int_distribution<int> digit(0, 9), length(1, 17), coin(0, 3);
    for (int i = 0; i < 20000; ++i) {
        std::string token = coin(random) == 0 ? "-" : "";
        const int integer_digits = length(random);
        // Leading zeros are allowed to occur, so the number of digits written and the number that
        // matter can differ.
        for (int d = 0; d < integer_digits; ++d) token += static_cast<char>('0' + digit(random));
        if (coin(random) != 0) {
            token += '.';
            const int decimals = length(random);
            for (int d = 0; d < decimals; ++d) token += static_cast<char>('0' + digit(random));
        }
        // The sign is set aside and put back after the conversion. Negating keeps a minus on a
        // token of zeros alone, and SameSlot would notice if the parser lost it.
        const char* number = token.data() + (token[0] == '-' ? 1 : 0);
        double expected = 0.0;
        std::from_chars(number, token.data() + token.size(), expected);
        if (token[0] == '-') expected = -expected;
        // The factor must be the float 0.1 widened to double, and the product is rounded once, on
        // the way to float. With the double 0.1 the results would differ in the last bit for some
        // tokens, 9 among them.
        const float slot = static_cast<float>(expected * static_cast<double>(0.1f));
        // A fatal check, so the first token that differs ends the loop and is printed, instead of
        // thousands of similar failures.
        ASSERT_TRUE(SameSlot(slot, ParseSlotValue(token))) << token;
    }
}

}  // namespace
