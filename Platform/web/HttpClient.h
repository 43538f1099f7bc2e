#pragma once
// HTTP(S) exchanges through libcurl: certificates and host names are verified, only the https
// scheme is fetched (redirects included) unless a request allows plain http, and every request has
// a time limit. VESSAMONT_CA_FILE names a file of certificate authorities trusted instead of the
// system's (tests use their own).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The three values an exchange ends with.
struct HttpResponse {
    std::optional<std::string> body; // none when no answer arrived (refused, unreachable, TLS, time limit)
    long statusCode = 0;             // the HTTP status when an answer arrived
    std::string error;               // transport error text when no answer arrived
};

class HttpClient {
public:
    struct Request {
        std::string url;
        std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
        std::size_t maximumBodySize = 4 * 1024 * 1024; // a larger body counts as no answer
        // Also fetch http (and follow redirects to it): for pages on the local network's servers.
        bool allowPlainHttp = false;
        std::string method = "GET"; // "GET", or any other method, sent with `body`
        // Header lines in the order sent. A name or value holding CR, LF or NUL fails the
        // request without sending it.
        std::vector<std::pair<std::string, std::string>> headers = {};
        std::optional<std::string> body = std::nullopt; // none: a request without a body (Content-Length 0 for POST)
        // False: a redirect is the answer (its status and body), not followed.
        bool followRedirects = true;
    };
    using Completion = std::function<void(const HttpResponse&)>;

    // An absolute address as the client reads it; a piece the address does not have is none.
    struct UrlParts {
        std::string url; // the whole address as the client would send it
        std::string scheme;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::string host;
        std::optional<std::string> port; // as written
        std::string path;
        std::optional<std::string> query;    // without "?"
        std::optional<std::string> fragment; // without "#"
    };
    // None when the text is no absolute http(s) address with a host.
    static std::optional<UrlParts> parseUrl(const std::string& text);

    // Runs the request on the calling thread.
    static HttpResponse send(const Request& request);
    // Returns at once; runs the request on a global queue and calls `completion` there.
    static void sendAsync(Request request, Completion completion);

    // The same exchanges, under the names of the fetches that use them.
    static HttpResponse get(const Request& request) { return send(request); }
    static void getAsync(Request request, Completion completion) {
        sendAsync(std::move(request), std::move(completion));
    }
};

} // namespace platform
