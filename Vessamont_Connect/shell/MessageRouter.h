#pragma once
// The 40 front-end messages: their names in registration order, the kind of body each expects, and
// the routing of a received message to the handler plugged in under its name. A body of another
// kind drops the message without a trace. A name whose handler is not part of this build is logged
// once as not available and answered at once through the not-available answer (the front end lowers
// its overlay and shows the error), so the page never waits for an answer that cannot come.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vessamont {

enum class MessageBody {
    none,      // not read; any value
    any,       // only written into a log line, in its text form
    text,
    boolean,
    object,
    networkId, // an object holding "networkId" as a text
};

struct FrontEndMessage {
    std::string_view name;
    MessageBody body;
};

class MessageRouter {
public:
    using Body = nlohmann::json;
    using Handler = std::function<void(const Body& body)>;
    using LogLine = std::function<void(const std::string& line)>;
    using UnavailableAnswer = std::function<void(std::string_view name)>;

    static constexpr std::size_t kMessageCount = 40;
    static const std::array<FrontEndMessage, kMessageCount>& messages();
    static std::optional<MessageBody> bodyKind(std::string_view name);
    static bool accepts(MessageBody kind, const Body& body);
    // A text body unchanged; any other body as compact JSON.
    static std::string bodyText(const Body& body);

    // `debugLog` receives the not-available lines (the debug log by default).
    explicit MessageRouter(LogLine debugLog = {});

    // `name` must be one of the 40 names; a later call replaces the earlier handler.
    void setHandler(std::string_view name, Handler handler);
    // Answers every message whose handler is not part of this build.
    void setUnavailableAnswer(UnavailableAnswer answer) { unavailableAnswer_ = std::move(answer); }
    bool hasHandler(std::string_view name) const;

    // Main thread, one message after the other.
    void route(std::string_view name, const Body& body);
    // Writes once per process run of this router that `what` is not part of this build.
    void reportUnavailable(std::string_view what);

private:
    LogLine debugLog_;
    UnavailableAnswer unavailableAnswer_;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::set<std::string, std::less<>> reportedUnavailable_;
};

} // namespace vessamont
