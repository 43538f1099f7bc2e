/*
 * Decides whether a page load may proceed by comparing origins. decide hands the address to
 * originOf, which reduces it to scheme, host and port in one normal form, so that plain equality
 * with the page's origin settles the case. Neither keeps any state.
 */
#include "Platform/runtime/Text.h"
#include "Platform/web/NavigationPolicy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

} // namespace

std::optional<Origin> NavigationPolicy::originOf(const std::string& url) {
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                      &g_uri_unref);
    if (!uri) {
        return std::nullopt;
    }
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    // An address such as about:blank has no host and ends here, which leaves it to the special
    // case in decide.
    if (scheme == nullptr || host == nullptr || *host == '\0' || g_uri_get_userinfo(uri.get()) != nullptr) {
        return std::nullopt;
    }
    Origin origin{Text::lowercased(scheme), Text::lowercased(host), g_uri_get_port(uri.get())};
    if (origin.scheme != "http" && origin.scheme != "https") {
        return std::nullopt;
    }
    // GLib reports a missing port as -1; filling it in makes an https address without a port equal
    // to one that names 443.
    if (origin.port == -1) {
        origin.port = origin.scheme == "https" ? 443 : 80;
    }
    return origin;
}

NavigationPolicy::Decision NavigationPolicy::decide(const std::string& url, const Origin& allowed, bool userGesture,
                                                    bool newWindow) {
    const auto origin = originOf(url);
    if (!origin) {
        // A frame the page makes without an address holds nothing from elsewhere.
        return url == "about:blank" && !newWindow ? Decision::allow : Decision::refuse;
    }
    if (*origin == allowed && !newWindow) {
        return Decision::allow;
    }
    if (*origin != allowed && userGesture) {
        return Decision::openExternally;
    }
    // Reached by new windows on the page's own origin and by loads elsewhere without a user
    // gesture.
    return Decision::refuse;
}

} // namespace platform
