/*
 * Performs a GET with a fresh curl handle, collecting the body in a size-limited sink, and offers
 * the same call on a global queue. The outcome is either a body with a status code or an error
 * text without a body.
 */
#include "Platform/HttpClient.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "Platform/Dispatch.h"

namespace platform {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // Threads may make their first requests at the same time; the flag lets one initialise curl
    // while the others wait.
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
    // Checked before appending, so the sink never exceeds the limit: with 90 of 100 bytes held, 10
    // more fit but 11 end the transfer.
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

} // namespace

HttpResponse HttpClient::get(const Request& request) {
    initialiseCurlOnce();
    HttpResponse response;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = "cannot make a transfer";
        return response;
    }
    CURL* curl = handle.get();
    BodySink sink;
    sink.limit = request.maximumBodySize;
    // Curl writes into this buffer during the transfer, so it must outlive the perform call. It
    // starts empty so that an unfilled buffer can be recognised below.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    const char* protocols = request.allowPlainHttp ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // safe on worker threads
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const char* caFile = std::getenv("VESSAMONT_CA_FILE");
    // An empty value counts as unset and leaves curl's default authorities in place.
    if (caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
        // Clears the default certificate directory, which could otherwise supply authorities
        // beside the named file.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode result = curl_easy_perform(curl);
    // HTTP statuses such as 404 are not curl errors here; they go on to return their status and
    // body.
    if (result != CURLE_OK || sink.tooLarge) {
        response.error = sink.tooLarge ? std::string("answer too large")
                                       : (errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    // Set even when no bytes came, so an empty answer stays distinct from no answer.
    response.body = std::move(sink.data);
    return response;
}

void HttpClient::getAsync(Request request, Completion completion) {
    DispatchQueue::global(QualityOfService::utility)
        ->async([request = std::move(request), completion = std::move(completion)] {
            // Both the request and the completion run on the queue's thread, so a completion must
            // not assume the caller's thread.
            const HttpResponse response = get(request);
            if (completion) {
                completion(response);
            }
        });
}

} // namespace platform
