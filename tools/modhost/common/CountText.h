// Counts as the summaries print them, in agreement with their number:
// "1 check", "2 checks", "0 checks".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modhost {

inline std::string CountText(uint64_t count, std::string_view singular) {
    std::string text = std::to_string(count) + " ";
    text += singular;
    if (count != 1) text += 's';
    return text;
}

}  // namespace modhost
