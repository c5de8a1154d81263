// std::from_chars for float and double, on every target: the standard
// library's where it has one (libstdc++), else (libc++ 14, the WebAssembly
// build) FromCharsByStrtod, an exact equivalent: the same syntax for each
// chars_format, the same ptr, the same errc (result_out_of_range with the
// value left as it was), and the value that the C library's strtod, which
// rounds correctly, gives for exactly the characters matched, in the C
// locale.
#pragma once

#include <charconv>
#include <system_error>
#include <version>

// SE_FROM_CHARS_FALLBACK: FromCharsByStrtod is compiled, and FromChars is
// it, also where the library has its own (for the test that compares the
// two).
#if !defined(__cpp_lib_to_chars) && !defined(SE_FROM_CHARS_FALLBACK)
#define SE_FROM_CHARS_FALLBACK 1
#endif

namespace se {

std::from_chars_result FromCharsByStrtod(const char* first, const char* last, double& value,
                                         std::chars_format format = std::chars_format::general);
std::from_chars_result FromCharsByStrtod(const char* first, const char* last, float& value,
                                         std::chars_format format = std::chars_format::general);

#if defined(SE_FROM_CHARS_FALLBACK)
inline std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general) {
    return FromCharsByStrtod(first, last, value, format);
}
inline std::from_chars_result FromChars(const char* first, const char* last, float& value,
                                        std::chars_format format = std::chars_format::general) {
    return FromCharsByStrtod(first, last, value, format);
}
#else
inline std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general) {
    return std::from_chars(first, last, value, format);
}
inline std::from_chars_result FromChars(const char* first, const char* last, float& value,
                                        std::chars_format format = std::chars_format::general) {
    return std::from_chars(first, last, value, format);
}
#endif

}  // namespace se
