#pragma once
// The storage server's own HTTP API as the library's clients speak it: the endpoints, the address
// form, the headers, the login body, how answers are read, and the one writer of the lines the
// clients show. Plain http, JSON answers, a bearer token from a login.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/Volume.h"
#include "Platform/web/HttpClient.h"

namespace kivo {

class ServerWebApi {
public:
    enum class Endpoint { login, smbShares, nfsShares, systemStats, cpuStats, systemLogs, reboot };
    struct EndpointInfo {
        std::string_view method;
        std::string_view path;
        bool hasQuery;      // "?token=" follows the path
        bool authorization; // sends "Authorization"
    };
    static const EndpointInfo& info(Endpoint endpoint);

    static constexpr std::string_view userName = "main";
    static constexpr std::string_view accept = "application/json, text/plain, */*";
    static constexpr std::string_view contentType = "application/json;charset=UTF-8";
    static constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(60);

    // Sends a request and calls the completion later, on a global queue.
    using Transport = std::function<void(platform::HttpClient::Request, platform::HttpClient::Completion)>;
    static Transport systemTransport();

    // "http://" + host + ":" + port, as given.
    static std::string baseAddress(const std::string& host, const std::string& port);
    // The endpoint's address on that server: the base address, the path and, where the endpoint
    // has one, "?token=" with an empty value (a token never goes into an address). None unless the
    // host is a DNS name or a dotted quad, the port a number from 1 to 65535, and the address reads
    // back as exactly those pieces.
    static std::optional<std::string> requestAddress(const std::string& host, const std::string& port,
                                                     Endpoint endpoint);
    // The same for a "host:port" setting.
    static std::optional<std::string> requestAddress(const std::string& hostAndPort, Endpoint endpoint);
    // A share-list address: an http or https address with a host and without a user name or
    // password; none otherwise.
    static std::optional<std::string> shareListAddress(const std::string& text);

    // The endpoint's request to `address`: its method, "Accept", "Content-Type", "Authorization"
    // ("Bearer " + the token) where the endpoint sends it, the body; plain http, no redirect followed.
    static platform::HttpClient::Request request(Endpoint endpoint, std::string address, const std::string& token,
                                                 std::optional<std::string> body,
                                                 std::chrono::milliseconds limit = timeLimit);

    // The login body: the parameters as indented JSON. None when a text is not UTF-8.
    static std::optional<std::string> loginBody(const std::map<std::string, std::string>& parameters);

    // An answer counts when bytes came and no error was reported.
    static bool answered(const platform::HttpResponse& response);
    // The error's text, or "No data" when there is none.
    static std::string failureText(const platform::HttpResponse& response);
    // The bytes as a JSON object; none for anything else (a parse error, an array, a plain value).
    static std::optional<nlohmann::json> answerObject(std::string_view bytes);
    // A string "token" member; none for a missing one or one of another type.
    static std::optional<std::string> loginToken(const nlohmann::json& object);
    // The whole answer decoded as one share record.
    static std::shared_ptr<Volume> shareRecord(std::string_view bytes);
    // The "shares" member of an answer object.
    static std::optional<nlohmann::json> sharesMember(const nlohmann::json& object);
    // The bytes as a JSON object whose members are all strings.
    static std::optional<nlohmann::json> allTextsObject(std::string_view bytes);

    // One line per value: a text as it is (control characters escaped as in JSON, so it stays one
    // line); a JSON value compact, keys sorted, invalid text replaced.
    static std::string textLine(std::string_view text);
    static std::string valueLine(const nlohmann::json& value);

    // The writer the clients share: the lines of one write stay together, whatever other threads
    // write at the same time.
    class Output {
    public:
        // Receives the lines of one write, each ended by "\n".
        using Sink = std::function<void(const std::string& block)>;
        explicit Output(Sink sink);
        // Standard output.
        static std::shared_ptr<Output> standardOutput();

        void write(const std::vector<std::string>& lines);

    private:
        std::mutex mutex_;
        Sink sink_;
    };
};

} // namespace kivo
