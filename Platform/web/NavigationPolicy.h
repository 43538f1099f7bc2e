#pragma once
// Where a hosted page may go: only to its own origin, in every frame. An http(s) address elsewhere
// that the user followed opens outside; anything else (other schemes, new windows, addresses with
// user info, loads the page started by itself) is refused.
#include <optional>
#include <string>

namespace platform {

struct Origin {
    std::string scheme; // lower case
    std::string host;   // lower case
    int port = -1;      // the scheme's default port when the address names none
    bool operator==(const Origin&) const = default;
};

class NavigationPolicy {
public:
    enum class Decision { allow, openExternally, refuse };

    // The origin of an absolute http(s) address without user info; none otherwise.
    static std::optional<Origin> originOf(const std::string& url);

    // `allowed`: the page's origin. `userGesture`: the user clicked or submitted. `newWindow`: the
    // page asked for a new window.
    static Decision decide(const std::string& url, const Origin& allowed, bool userGesture, bool newWindow);
};

} // namespace platform
