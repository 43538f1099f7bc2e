/*
 * Holds the building blocks for talking to the server's web API: checking host and port, building
 * addresses and requests, reading JSON answers and printing lines. An address comes from
 * requestAddress, goes into request together with the token, and is sent by a Transport; the
 * answer is then judged by answered and read by answerObject or a helper built on it. Bad input
 * gives an empty result and not an exception. Apart from the endpoint table and the shared
 * standard output, the functions keep no state.
 */
#include "KivoClientKit/ServerWebApi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "KivoClientKit/IPAddress.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"

namespace kivo {
namespace {

using Endpoint = ServerWebApi::Endpoint;
using EndpointInfo = ServerWebApi::EndpointInfo;

bool isDnsLabel(std::string_view label) {
    // The lambda takes unsigned char because isalnum is undefined for negative values, which bytes
    // above 127 can be in a plain char.
    return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
           std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// A host name of letters, digits and hyphens in dot-separated labels, or a dotted quad. A name
// whose last label is all digits would be read as a number address, so it must be a dotted quad.
bool isHost(const std::string& host) {
    if (IPAddress::validIpAddress(host)) {
        return true;
    }
    if (host.empty() || host.size() > 253) {
        return false;
    }
    // Cuts the name at each dot and checks every label. "nas.local" passes; "nas..local" and
    // "nas." fail on an empty label.
    std::size_t start = 0;
    std::string_view last;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view label = std::string_view(host).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!isDnsLabel(label)) {
            return false;
        }
        last = label;
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    // Reached only when the address check above has refused the text, so something like
    // "10.20.300" is turned down here for its last label, "300".
    return !std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isPort(const std::string& port) {
    // Limiting the length to five digits before the conversion keeps stoi from overflowing: the
    // largest value it can see is 99999. Refusing a leading zero rules out port 0 and spellings
    // such as "080".
    if (port.empty() || port.size() > 5 || port.front() == '0' ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    return std::stoi(port) <= 65535;
}

} // namespace

// Each endpoint needs a row here, because at() throws for one that has none. Login is the one row
// without a token, since it is the request that obtains it.
const EndpointInfo& ServerWebApi::info(Endpoint endpoint) {
    // Never destroyed: requests run on workers that may outlive static destruction.
    static const auto& table = *new const std::map<Endpoint, EndpointInfo>{
        {Endpoint::login, {"POST", "/auth/login", false, false}},
        {Endpoint::smbShares, {"GET", "/api/smbShares", true, true}},
        {Endpoint::nfsShares, {"GET", "/api/nfsShares", true, true}},
        {Endpoint::systemStats, {"GET", "/api/system/stats", true, true}},
        {Endpoint::cpuStats, {"GET", "/api/system/cpuStats", true, true}},
        {Endpoint::systemLogs, {"GET", "/api/system/logs", true, true}},
        {Endpoint::reboot, {"POST", "/api/system/reboot", true, true}},
    };
    return table.at(endpoint);
}

// Wraps the platform's client as a plain function value, so code that takes a Transport can be
// given another one.
ServerWebApi::Transport ServerWebApi::systemTransport() {
    return [](platform::HttpClient::Request request, platform::HttpClient::Completion completion) {
        platform::HttpClient::sendAsync(std::move(request), std::move(completion));
    };
}

std::string ServerWebApi::baseAddress(const std::string& host, const std::string& port) {
    return "http://" + host + ":" + port;
}

std::optional<std::string> ServerWebApi::requestAddress(const std::string& host, const std::string& port,
                                                        Endpoint endpoint) {
    if (!isHost(host) || !isPort(port)) {
        return std::nullopt;
    }
    const EndpointInfo& endpointInfo = info(endpoint);
    const std::string address =
        baseAddress(host, port) + std::string(endpointInfo.path) + (endpointInfo.hasQuery ? "?token=" : "");
    const auto parts = platform::HttpClient::parseUrl(address);
    // Proves that the parser sees the same host, port, path and query as were put in, with no
    // user, password or fragment. The host is compared without case because host names do not
    // depend on it.
    if (!parts || parts->scheme != "http" || parts->user || parts->password || !platform::Text::equalsIgnoringCase(parts->host, host) ||
        parts->port != port || parts->path != endpointInfo.path || parts->fragment ||
        parts->query != (endpointInfo.hasQuery ? std::optional<std::string>("token=") : std::nullopt)) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::string> ServerWebApi::requestAddress(const std::string& hostAndPort, Endpoint endpoint) {
    // Splits at the last colon; the overload above then checks both halves, so an empty host or
    // port is refused there.
    const auto colon = hostAndPort.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return requestAddress(hostAndPort.substr(0, colon), hostAndPort.substr(colon + 1), endpoint);
}

std::optional<std::string> ServerWebApi::shareListAddress(const std::string& text) {
    const auto parts = platform::HttpClient::parseUrl(text);
    if (!parts || parts->user || parts->password) {
        return std::nullopt;
    }
    // Returns the parser's form of the address, not the caller's text.
    return parts->url;
}

platform::HttpClient::Request ServerWebApi::request(Endpoint endpoint, std::string address, const std::string& token,
                                                    std::optional<std::string> body, std::chrono::milliseconds limit) {
    const EndpointInfo& endpointInfo = info(endpoint);
    platform::HttpClient::Request request;
    request.url = std::move(address);
    request.timeLimit = limit;
    // Needed because baseAddress builds http addresses.
    request.allowPlainHttp = true;
    // A redirect is not followed, so the token and the body go only to the address given here.
    request.followRedirects = false;
    request.method = std::string(endpointInfo.method);
    request.headers = {{"Accept", std::string(accept)}, {"Content-Type", std::string(contentType)}};
    if (endpointInfo.authorization) {
        request.headers.emplace_back("Authorization", "Bearer " + token);
    }
    request.body = std::move(body);
    return request;
}

std::optional<std::string> ServerWebApi::loginBody(const std::map<std::string, std::string>& parameters) {
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [key, value] : parameters) {
        // Checked first because the dump below would replace invalid bytes, and a name or password
        // would then be sent altered without notice.
        if (!platform::Text::isValidUtf8(key) || !platform::Text::isValidUtf8(value)) {
            return std::nullopt;
        }
        body[key] = value;
    }
    return body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Looks at the body and the transport error, not at the HTTP status, so a refusal that carries a
// body still counts as an answer.
bool ServerWebApi::answered(const platform::HttpResponse& response) {
    return response.body.has_value() && response.error.empty();
}

std::string ServerWebApi::failureText(const platform::HttpResponse& response) {
    // Meant for responses that answered turned down: without an error text, the missing body is
    // the reason.
    return response.error.empty() ? std::string("No data") : response.error;
}

std::optional<nlohmann::json> ServerWebApi::answerObject(std::string_view bytes) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either. So "{" and "[1]" both end in an empty result.
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ServerWebApi::loginToken(const nlohmann::json& object) {
    const auto it = object.find("token");
    // A token that is null or a number counts as no token.
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::shared_ptr<Volume> ServerWebApi::shareRecord(std::string_view bytes) {
    const auto object = answerObject(bytes);
    return object ? Volume::decode(*object) : nullptr;
}

// Hands back the member whatever its type, null included, so the caller must check that it is a
// list. It is a copy and does not depend on the object staying alive.
std::optional<nlohmann::json> ServerWebApi::sharesMember(const nlohmann::json& object) {
    const auto it = object.find("shares");
    if (it == object.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<nlohmann::json> ServerWebApi::allTextsObject(std::string_view bytes) {
    auto object = answerObject(bytes);
    // Iterating over an object visits its values. A single one that is not a text refuses the
    // whole answer, while an empty object passes.
    if (!object || !std::all_of(object->begin(), object->end(), [](const nlohmann::json& member) {
            return member.is_string();
        })) {
        return std::nullopt;
    }
    return object;
}

// Keeps a text on one output line by escaping control characters. Quotes and backslashes stay as
// they are, so the result is for reading and cannot be turned back without doubt.
std::string ServerWebApi::textLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        // In a signed char, the bytes of a non-ASCII letter would be negative and so fall below
        // 0x20; unsigned, they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\b':
            line += "\\b";
            break;
        case '\f':
            line += "\\f";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
                line += escaped;
            } else {
                line += c;
            }
        }
    }
    return line;
}

std::string ServerWebApi::valueLine(const nlohmann::json& value) {
    // The indent of -1 puts everything on one line, and the replace handler keeps invalid UTF-8
    // from throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ServerWebApi::Output::Output(Sink sink) : sink_(std::move(sink)) {}

std::shared_ptr<ServerWebApi::Output> ServerWebApi::Output::standardOutput() {
    // Kept for the life of the process: completions may still write while it ends.
    static const auto* output = new std::shared_ptr<Output>(std::make_shared<Output>([](const std::string& block) {
        std::fwrite(block.data(), 1, block.size(), stdout);
        // Output to a pipe or file is buffered, so without this a block could show up late.
        std::fflush(stdout);
    }));
    return *output;
}

void ServerWebApi::Output::write(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    // Lines are joined before the lock is taken and passed on in one call, so blocks from
    // different threads do not mix. The sink runs under the lock, so a slow one holds up other
    // writers.
    std::string block;
    for (const std::string& line : lines) {
        block += line;
        block += '\n';
    }
    std::lock_guard lock(mutex_);
    if (sink_) {
        sink_(block);
    }
}

} // namespace kivo
