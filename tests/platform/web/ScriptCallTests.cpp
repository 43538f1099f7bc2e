#include "Platform/web/ScriptCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef VESSAMONT_HAVE_JSC
#include "support/ReceivedByScript.h"
#endif

using platform::ScriptCall;

namespace {

#ifdef VESSAMONT_HAVE_JSC
std::string argumentReceivedBy(const std::string& call) { return testsupport::receivedByScript("f", call); }
#endif

const std::vector<std::string>& awkwardPayloads() {
    static const std::vector<std::string> payloads = {
        "",
        "plain",
        "it's Jo's share",
        "say \"hi\"",
        "C:\\path\\n not a newline",
        "trailing backslash\\",
        "line one\nline two\r\nthree",
        "sep\xE2\x80\xA8line\xE2\x80\xA9para",
        "');alert(1);('",
        "</script><b>x</b>",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 tab\there",
    };
    return payloads;
}

} // namespace

TEST(ScriptCall, EscapesForASingleQuotedString) {
    struct Case {
        std::string payload, escaped;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"it's", "it\\'s"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\'", "\\\\\\'"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"a\xE2\x80\xA9" "b", "a\\u2029b"},
        {"\xE2\x80\xA7 \xE2\x80", "\xE2\x80\xA7 \xE2\x80"}, // U+2027 and a cut-off sequence pass
        {"tab\there caf\xC3\xA9 <b>&", "tab\there caf\xC3\xA9 <b>&"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptCall::escapeForSingleQuotedString(c.payload), c.escaped) << c.payload;
    }
}

TEST(ScriptCall, BuildsTheCallTexts) {
    EXPECT_EQ(ScriptCall::withoutArgument("flushServiceData"), "flushServiceData();");
    EXPECT_EQ(ScriptCall::withString("hideAppLoader", ""), "hideAppLoader('');");
    EXPECT_EQ(ScriptCall::withString("onZeroTierDisconnectSuccess", "DISCONNECTED"),
              "onZeroTierDisconnectSuccess('DISCONNECTED');");
    EXPECT_EQ(ScriptCall::withBoolean("didFindServer", true), "didFindServer(true);");
    EXPECT_EQ(ScriptCall::withBoolean("onManualSetupComplete", false), "onManualSetupComplete(false);");
    EXPECT_EQ(ScriptCall::withString("setIsConnectedToInternet", "true"), "setIsConnectedToInternet('true');");
}

TEST(ScriptCall, JsonPayloadsAreCompactThenEscaped) {
    nlohmann::json logs = nlohmann::json::object();
    logs["logs"] = nlohmann::json::array({nlohmann::json::array({"2021-03-04T17:05:09.123+0100", "it's \"done\""}),
                                          nlohmann::json::array({"", ""})});
    EXPECT_EQ(ScriptCall::compactJson(logs),
              R"({"logs":[["2021-03-04T17:05:09.123+0100","it's \"done\""],["",""]]})");
    EXPECT_EQ(ScriptCall::withJson("setDebugLog", logs),
              R"(setDebugLog('{\"logs\":[[\"2021-03-04T17:05:09.123+0100\",\"it\'s \\\"done\\\"\"],[\"\",\"\"]]}');)");
    EXPECT_EQ(ScriptCall::compactJson(nlohmann::json::object()), "{}");
}

TEST(ScriptCall, InvalidUtf8InJsonIsReplacedNotThrown) {
    const nlohmann::json value = {{"name", std::string("bad\xC0 byte")}};
    std::string text;
    EXPECT_NO_THROW(text = ScriptCall::compactJson(value));
    EXPECT_EQ(text, "{\"name\":\"bad\xEF\xBF\xBD byte\"}");
}

#ifdef VESSAMONT_HAVE_JSC
TEST(ScriptCall, TheScriptFunctionReceivesExactlyThePayload) {
    for (const auto& payload : awkwardPayloads()) {
        EXPECT_EQ(argumentReceivedBy(ScriptCall::withString("f", payload)), payload) << payload;
    }
}

TEST(ScriptCall, AJsonPayloadParsesBackToTheSameValue) {
    nlohmann::json value = nlohmann::json::object();
    value["logs"] = nlohmann::json::array();
    for (const auto& payload : awkwardPayloads()) {
        value["logs"].push_back(nlohmann::json::array({payload, payload}));
    }
    const std::string received = argumentReceivedBy(ScriptCall::withJson("f", value));
    EXPECT_EQ(nlohmann::json::parse(received), value);
}
#endif
