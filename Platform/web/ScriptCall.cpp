#include "Platform/web/ScriptCall.h"

namespace platform {

std::string ScriptCall::escapeForSingleQuotedString(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + payload.size() / 8 + 2);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const char c = payload[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside a script string literal.
            if (c == '\xE2' && i + 2 < payload.size() && payload[i + 1] == '\x80' &&
                (payload[i + 2] == '\xA8' || payload[i + 2] == '\xA9')) {
                out += payload[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string ScriptCall::withoutArgument(std::string_view function) {
    return std::string(function) + "();";
}

std::string ScriptCall::withBoolean(std::string_view function, bool value) {
    return std::string(function) + (value ? "(true);" : "(false);");
}

std::string ScriptCall::withString(std::string_view function, std::string_view payload) {
    return std::string(function) + "('" + escapeForSingleQuotedString(payload) + "');";
}

std::string ScriptCall::withJson(std::string_view function, const nlohmann::json& value) {
    return withString(function, compactJson(value));
}

std::string ScriptCall::compactJson(const nlohmann::json& value) {
    // The key order is the platform serialiser's own: nlohmann::json keeps object keys sorted.
    // Invalid UTF-8 in a text becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace platform
