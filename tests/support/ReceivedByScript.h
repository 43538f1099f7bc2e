#pragma once
// Evaluates a call in a real script engine and gives back the text the named function received
// ("<exception>" and the message when the call throws). One context serves the whole process:
// tearing the engine down trips the undefined-behaviour sanitizer inside the engine's own library,
// which is built without type information. Only for test programs linked with the script engine.
#include <jsc/jsc.h>

#include <string>

namespace testsupport {

inline std::string receivedByScript(const std::string& function, const std::string& call) {
    static JSCContext* const context = jsc_context_new();
    const std::string prelude = "var received = null; function " + function + "(x) { received = x; }\n";
    g_object_unref(jsc_context_evaluate(context, (prelude + call).c_str(), -1));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        std::string text = std::string("<exception>") + jsc_exception_get_message(exception);
        jsc_context_clear_exception(context);
        return text;
    }
    JSCValue* value = jsc_context_get_value(context, "received");
    char* s = jsc_value_to_string(value);
    std::string text = s;
    g_free(s);
    g_object_unref(value);
    return text;
}

} // namespace testsupport
