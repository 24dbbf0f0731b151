// The name part of a path.
#pragma once

#include <string_view>

namespace sys {

inline constexpr char Separator = '/';

// The text after the last separator: empty when the path ends in one, the
// whole path when it holds none.
constexpr std::string_view nameAfterLastSeparator(std::string_view path) {
    const auto slash = path.find_last_of(Separator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace sys
