// A float as modhost shows it: the shortest text that reads back as the
// same float, eg: "0.1", "-0", "1e+30", "nan".
#pragma once

#include <charconv>
#include <string>

namespace modhost {

inline std::string FloatText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace modhost
