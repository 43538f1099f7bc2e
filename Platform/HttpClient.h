#pragma once
// HTTPS GET through libcurl: certificates and host names are verified, only the https scheme is
// fetched (redirects included) unless a request allows plain http, and every request has a time
// limit. VESSAMONT_CA_FILE names a
// file of certificate authorities trusted instead of the system's (tests use their own).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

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
    };
    using Completion = std::function<void(const HttpResponse&)>;

    // Runs the request on the calling thread.
    static HttpResponse get(const Request& request);
    // Returns at once; runs the request on a global queue and calls `completion` there.
    static void getAsync(Request request, Completion completion);
};

} // namespace platform
