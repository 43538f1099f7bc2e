#pragma once
// POSIX shell quoting for the privileged scripts the system builds: 'text' with ' as '\''.
#include <string>
#include <string_view>

namespace platform {

class ShellQuote {
public:
    static std::string quote(std::string_view text);
};

} // namespace platform
