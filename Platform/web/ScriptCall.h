#pragma once
// The one builder of calls into the front end: name, "(", argument, ");".
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

class ScriptCall {
public:
    // Escapes a payload for a single-quoted script string: backslash, ' and " get a backslash;
    // LF -> \n, CR -> \r, U+2028 -> \u2028, U+2029 -> \u2029; everything else unchanged.
    static std::string escapeForSingleQuotedString(std::string_view payload);
    // "name();"
    static std::string withoutArgument(std::string_view function);
    // "name(true);" / "name(false);"
    static std::string withBoolean(std::string_view function, bool value);
    // "name('<escaped text>');"
    static std::string withString(std::string_view function, std::string_view payload);
    // "name('<escaped compact JSON>');"
    static std::string withJson(std::string_view function, const nlohmann::json& value);
    // Compact JSON text as the platform serialiser writes it (invalid UTF-8 replaced).
    static std::string compactJson(const nlohmann::json& value);
};

} // namespace platform
