/*
 * Checks a request, runs it as one blocking curl transfer and reports either a body with its
 * status or an error text. Each call to send builds its own header list, handle and body sink, so
 * concurrent calls share only the one-time curl set-up. While curl_easy_perform runs, curl passes
 * the body piece by piece to appendBody. sendAsync runs send on a dispatch queue; parseUrl makes
 * no transfer and only takes an address apart with curl's parser.
 */
#include "Platform/web/HttpClient.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "Platform/runtime/Dispatch.h"

namespace platform {
namespace {

// Both send and parseUrl call this before any other curl function; call_once makes threads that
// arrive together wait until the set-up is finished.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
    std::string data;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t appendBody(char* bytes, std::size_t size, std::size_t count, void* context) {
    auto* sink = static_cast<BodySink*>(context);
    const std::size_t length = size * count;
    // Tested before appending, so data never grows past limit: with limit 10 and 8 bytes held, 2
    // more are kept, but 3 more would make 11 and end the transfer.
    if (sink->data.size() + length > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes curl end the transfer with a write error
    }
    sink->data.append(bytes, length);
    return length;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part the address lacks makes curl_url_get fail, which becomes none here. On success curl
// allocates the text, so it is copied and then released with curl_free.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

// The explicit length 3 keeps the NUL in the search set. CR or LF would start another header line,
// and NUL would cut the line short at c_str().
bool holdsLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

} // namespace

HttpResponse HttpClient::send(const Request& request) {
    initialiseCurlOnce();
    HttpResponse response;
    if (request.method.empty() ||
        request.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
        response.error = "invalid method";
        return response;
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || holdsLineBreak(name) || holdsLineBreak(value) || name.find(':') != std::string::npos) {
            response.error = "invalid header line";
            return response;
        }
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) {
            response.error = "cannot make a transfer";
            return response;
        }
        // curl_slist_append returns the head of the list, the same pointer once there is an entry.
        // Without the release, reset would free the list it is about to hold.
        headers.release();
        headers.reset(longer);
    }
    // A request with a body would otherwise wait for "100 Continue" first.
    if (curl_slist* longer = curl_slist_append(headers.get(), "Expect:"); longer != nullptr) {
        headers.release();
        headers.reset(longer);
    }

    // Declared after headers and so destroyed before it: the list outlives the handle that points
    // to it.
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = "cannot make a transfer";
        return response;
    }
    CURL* curl = handle.get();
    BodySink sink;
    sink.limit = request.maximumBodySize;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    const char* protocols = request.allowPlainHttp ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    // curl keeps a separate scheme list for redirects; without this line an https-only request
    // could be redirected to http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // safe on worker threads
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Both outlive the transfer (no static string: workers send while the process exits).
        const char* body = request.body ? request.body->c_str() : "";
        const std::size_t size = request.body ? request.body->size() : 0;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The explicit size lets a body contain NUL bytes; curl would otherwise measure it as a C
        // string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
        if (request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    const char* caFile = std::getenv("VESSAMONT_CA_FILE");
    if (caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
        // Clears the default certificate directory, so that only the authorities in the named file
        // count.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode result = curl_easy_perform(curl);
    // tooLarge is asked first because the stop in appendBody arrives here as a plain write error.
    // A status such as 404 is no failure: the result is still CURLE_OK and the body is returned.
    if (result != CURLE_OK || sink.tooLarge) {
        response.error = sink.tooLarge ? std::string("answer too large")
                                       : (errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.body = std::move(sink.data);
    return response;
}

std::optional<HttpClient::UrlParts> HttpClient::parseUrl(const std::string& text) {
    initialiseCurlOnce();
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // NUL is ruled out first because c_str() would hide what follows it. With no flags set, curl
    // guesses no scheme, so an address without one is refused.
    if (!url || text.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    const auto whole = urlPart(url.get(), CURLUPART_URL);
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!whole || !scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
        return std::nullopt;
    }
    parts.url = *whole;
    parts.scheme = *scheme;
    parts.host = *host;
    parts.user = urlPart(url.get(), CURLUPART_USER);
    parts.password = urlPart(url.get(), CURLUPART_PASSWORD);
    // Only a port the address names: an https address without one gives none, not 443.
    parts.port = urlPart(url.get(), CURLUPART_PORT);
    parts.path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
    parts.query = urlPart(url.get(), CURLUPART_QUERY);
    parts.fragment = urlPart(url.get(), CURLUPART_FRAGMENT);
    return parts;
}

void HttpClient::sendAsync(Request request, Completion completion) {
    DispatchQueue::global(QualityOfService::utility)
        ->async([request = std::move(request), completion = std::move(completion)] {
            // The lambda owns request and completion, so neither depends on the caller still being
            // there. The response lasts only until completion returns.
            const HttpResponse response = send(request);
            if (completion) {
                completion(response);
            }
        });
}

} // namespace platform
