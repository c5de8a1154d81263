// The text of the queue's data file, without any file access: composing it
// from the write index and the slots, and reading it back token by token.
//
// The file holds the write index and then every slot scaled by 10, written
// like "%f" with a '.' whatever the locale, ten values to a line:
//     5, 0.000000, 1.500000, ..., -2.000000\r\n
//     3.250000, 0.000000\r\n
// Every value is followed by ", " except the last of each line, which is
// followed by CR LF. A value form is '-' when the sign bit is set (also for
// -0.0), the integer part, '.' and six decimals rounded to nearest (ties to
// even), with these departures: "+INF"/"-INF" and "+NAN"/"-NAN"; digits after
// the 19th significant one written as 0 (rounded to nearest at the 19th); at
// most 40 digits, so an integer part of 35 to 39 digits gets 40 minus that
// many decimals and one of 40 digits neither decimals nor '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text of a queue of `length` slots with write index `write_index`. The
// text is built with one allocation whatever the values; std::bad_alloc
// escapes when that fails.
std::string ComposeQueueText(int32_t write_index, const float* slots, int32_t length);

// The longest value form: a sign and 40 digits with the '.' or 34 digits,
// the '.' and 6 decimals.
inline constexpr size_t kValueFormCapacity = 42;

// Writes the value form of one slot (its value times 10) at `out`, at most
// kValueFormCapacity bytes; answers the end of what it wrote.
char* WriteValueForm(float slot, char* out);

// Splits a loaded text into tokens at runs of ',', '\n', '\t', ' ' and '\r';
// no token is empty. A zero byte ends the text.
class QueueTokens {
public:
    explicit QueueTokens(std::string_view text);

    // The next token, or false when none is left.
    bool Next(std::string_view& token);

private:
    std::string_view m_rest;
};

// The write index a token reads as: leading white space, an optional sign,
// decimal digits up to the first other character; 0 without digits. A number
// beyond the 32-bit range reads as the nearest 32-bit number.
int32_t ParseWriteIndex(std::string_view token);

// A write index brought into 0 to length - 1: reduced modulo the length,
// negative numbers counted up from the end. `length` is at least 1.
int32_t WrapWriteIndex(int32_t index, int32_t length);

// The slot value a token reads as. A token starting with "+INF" or "-INF"
// reads as an infinity, one starting with "+NAN" or "-NAN" as a NaN of that
// sign (capitals, sign required). Otherwise the decimal number it starts with
// (after white space: an optional sign, digits with an optional '.', an
// optional exponent; 0.0 without a number; hexadecimal not recognised; beyond
// the double range an infinity of its sign) is multiplied, as a double, by
// the single-precision constant nearest 0.1 and rounded to single precision.
float ParseSlotValue(std::string_view token);
