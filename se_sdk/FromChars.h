// std::from_chars for float and double, on every target, as se::from_chars:
// the standard library's where it has one (libstdc++: se::from_chars is
// std::from_chars), else (libc++ 14, the WebAssembly build)
// FromCharsByStrtod, an exact equivalent: the same syntax for each
// chars_format, the same ptr, the same errc (result_out_of_range with the
// value left as it was), and the value that the C library's strtod, which
// rounds correctly, gives for exactly the characters matched, in the C
// locale.
#pragma once

#include <charconv>
#include <system_error>
#include <version>

// FromCharsByStrtod is compiled where the library has no floating-point
// from_chars, and with SE_FROM_CHARS_FALLBACK also where it has (for the
// test that compares the two).
#if !defined(__cpp_lib_to_chars) && !defined(SE_FROM_CHARS_FALLBACK)
#define SE_FROM_CHARS_FALLBACK 1
#endif

namespace se {

std::from_chars_result FromCharsByStrtod(const char* first, const char* last, double& value,
                                         std::chars_format format = std::chars_format::general);
std::from_chars_result FromCharsByStrtod(const char* first, const char* last, float& value,
                                         std::chars_format format = std::chars_format::general);

// se::from_chars: std::from_chars itself, and where the library has none
// for floating point, these two beside its integer forms.
using std::from_chars;
#if !defined(__cpp_lib_to_chars)
inline std::from_chars_result from_chars(const char* first, const char* last, double& value,
                                         std::chars_format format = std::chars_format::general) {
    return FromCharsByStrtod(first, last, value, format);
}
inline std::from_chars_result from_chars(const char* first, const char* last, float& value,
                                         std::chars_format format = std::chars_format::general) {
    return FromCharsByStrtod(first, last, value, format);
}
#endif

}  // namespace se
