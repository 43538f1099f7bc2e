// The script calls into the front end, evaluated by JavaScriptCore as the page would: the text a
// call carries (an input of valid UTF-8) and the JSON text of a call with a value. Promise: what
// the page's function receives is exactly what was sent.
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>

#include <glib.h>

#include "FuzzTarget.h"
#include "Platform/web/ScriptCall.h"

namespace {

JSCContext* context() {
    static JSCContext* const instance = [] {
        JSCContext* made = jsc_context_new(); // one for the run, as the page's
        const char* define = "var got = null; function receive(value) { got = value; }";
        g_object_unref(jsc_context_evaluate(made, define, -1));
        return made;
    }();
    return instance;
}

// What `receive` got from the call, as UTF-8 bytes; none when the call threw or passed no text.
std::optional<std::string> received(const std::string& call) {
    JSCContext* js = context();
    g_object_unref(jsc_context_evaluate(js, "got = null;", -1));
    JSCValue* result = jsc_context_evaluate(js, call.data(), static_cast<gssize>(call.size()));
    g_object_unref(result);
    if (JSCException* exception = jsc_context_get_exception(js)) {
        (void)exception;
        jsc_context_clear_exception(js);
        return std::nullopt;
    }
    JSCValue* got = jsc_context_get_value(js, "got");
    std::optional<std::string> text;
    if (jsc_value_is_string(got)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(got);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text = std::string(data != nullptr ? data : "", size);
        g_bytes_unref(bytes);
    }
    g_object_unref(got);
    return text;
}

} // namespace

VESSAMONT_FUZZ_TARGET(script_escaping) {
    using platform::ScriptCall;
    const std::string text(input);
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        fuzzing::promise(received(ScriptCall::withString("receive", text)) == text,
                         "an escaped text did not evaluate to itself");
    }
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        fuzzing::promise(received(ScriptCall::withJson("receive", value)) == ScriptCall::compactJson(value),
                         "a call's JSON text did not arrive whole");
    }
}
