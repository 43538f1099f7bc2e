// Where the hosted page may go. An input is a flag byte (bit 0: the user's gesture, bit 1: a new
// window), the page's address, a line break and the address asked for.
// Promises: only the page's own origin (or an empty frame) loads in the view, never in a new window;
// only a followed http(s) link to elsewhere opens outside; an origin is http(s) with a lower-case
// host and a port.
#include <string>

#include "FuzzTarget.h"
#include "Platform/web/NavigationPolicy.h"

VESSAMONT_FUZZ_TARGET(navigation_policy) {
    using platform::NavigationPolicy;
    if (input.empty()) {
        return;
    }
    const bool gesture = (input[0] & 1) != 0;
    const bool newWindow = (input[0] & 2) != 0;
    input.remove_prefix(1);
    const auto lineBreak = input.find('\n');
    const std::string page(input.substr(0, lineBreak));
    const std::string url(lineBreak == std::string_view::npos ? input : input.substr(lineBreak + 1));

    for (const std::string& address : {page, url}) {
        if (const auto origin = NavigationPolicy::originOf(address)) {
            fuzzing::promise(origin->scheme == "http" || origin->scheme == "https", "an origin that is not http(s)");
            fuzzing::promise(!origin->host.empty(), "an origin without a host");
            for (const char c : origin->host) {
                fuzzing::promise(c < 'A' || c > 'Z', "an origin's host in upper case");
            }
            fuzzing::promise(origin->port >= 0 && origin->port <= 65535, "an origin without a port");
        }
    }
    const auto allowed = NavigationPolicy::originOf(page).value_or(platform::Origin{"http", "127.0.0.1", 8080});
    const auto target = NavigationPolicy::originOf(url);
    switch (NavigationPolicy::decide(url, allowed, gesture, newWindow)) {
    case NavigationPolicy::Decision::allow:
        fuzzing::promise(!newWindow, "a new window was allowed");
        fuzzing::promise(url == "about:blank" || (target && *target == allowed), "another origin loads in the view");
        break;
    case NavigationPolicy::Decision::openExternally:
        fuzzing::promise(gesture, "an address the user did not follow opens outside");
        fuzzing::promise(target && *target != allowed, "only other http(s) origins open outside");
        break;
    case NavigationPolicy::Decision::refuse:
        break;
    }
}
