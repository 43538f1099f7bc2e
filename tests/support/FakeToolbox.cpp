#include "support/FakeToolbox.h"

#include <filesystem>

#include "Platform/ShellQuote.h"
#include "support/TestEnvironment.h"

namespace testsupport {
namespace {

constexpr char kUnit = '\037';
constexpr char kRecord = '\036';

std::string joinedKey(const std::vector<std::string>& arguments) {
    std::string key;
    for (const auto& argument : arguments) {
        key += argument + kUnit;
    }
    return key;
}

} // namespace

FakeToolbox::FakeToolbox()
    : stateDir_(TestEnvironment::makeTempDir("tools-")), callLog_(stateDir_ + "/calls") {
    TestEnvironment::writeFile(callLog_, "");
}

FakeToolbox::~FakeToolbox() {
    std::error_code ec;
    for (const auto& path : installed_) {
        std::filesystem::remove(TestEnvironment::sysroot() + path, ec);
    }
}

void FakeToolbox::install(const std::string& systemPath, const std::vector<Rule>& rules, const Response& fallback) {
    using platform::ShellQuote;
    std::string script = "#!/bin/sh\n"
                         "state=" + ShellQuote::quote(stateDir_) + "\n"
                         "rec=$(printf '%s' " + ShellQuote::quote(systemPath) + "; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\036')\n"
                         "printf '%s' \"$rec\" >> \"$state/calls\"\n"
                         "key=$(for a in \"$@\"; do printf '%s\\037' \"$a\"; done)\n"
                         "respond() {\n"
                         "  n=$(cat \"$state/count$1\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$state/count$1\"\n"
                         "  i=$n; [ \"$i\" -ge \"$2\" ] && i=$(($2 - 1))\n"
                         "  d=$(cat \"$state/rule$1.$i.delay\"); [ \"$d\" = 0 ] || sleep \"$d\"\n"
                         "  cat \"$state/rule$1.$i.out\"; exit $(cat \"$state/rule$1.$i.status\")\n"
                         "}\n"
                         "case \"$key\" in\n";
    for (const auto& rule : rules) {
        const int id = nextRule_++;
        std::vector<Response> responses = rule.responses.empty() ? std::vector<Response>{Response{}} : rule.responses;
        for (std::size_t i = 0; i < responses.size(); ++i) {
            const std::string base = stateDir_ + "/rule" + std::to_string(id) + "." + std::to_string(i);
            TestEnvironment::writeFile(base + ".out", responses[i].output);
            TestEnvironment::writeFile(base + ".status", std::to_string(responses[i].status));
            TestEnvironment::writeFile(base + ".delay", responses[i].delaySeconds);
        }
        std::string pattern = ShellQuote::quote(joinedKey(rule.arguments));
        if (rule.prefix) {
            pattern += "*";
        }
        script += "  " + pattern + ") respond " + std::to_string(id) + " " + std::to_string(responses.size()) + ";;\n";
    }
    const std::string fallbackBase = stateDir_ + "/fallback" + std::to_string(nextRule_++);
    TestEnvironment::writeFile(fallbackBase + ".out", fallback.output);
    script += "esac\n"
              "cat " + ShellQuote::quote(fallbackBase + ".out") + "\n"
              "exit " + std::to_string(fallback.status) + "\n";
    TestEnvironment::installFakeTool(systemPath, script);
    installed_.push_back(systemPath);
}

void FakeToolbox::remove(const std::string& systemPath) {
    std::error_code ec;
    std::filesystem::remove(TestEnvironment::sysroot() + systemPath, ec);
}

std::vector<FakeToolbox::Call> FakeToolbox::calls() const {
    std::vector<Call> calls;
    const std::string log = TestEnvironment::readFile(callLog_);
    std::string::size_type start = 0;
    while (start < log.size()) {
        const auto end = log.find(kRecord, start);
        const std::string record = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Call call;
        std::string::size_type from = 0;
        bool first = true;
        for (;;) {
            const auto unit = record.find(kUnit, from);
            const std::string piece = record.substr(from, unit == std::string::npos ? std::string::npos : unit - from);
            if (first) {
                call.tool = piece;
                first = false;
            } else {
                call.arguments.push_back(piece);
            }
            if (unit == std::string::npos) {
                break;
            }
            from = unit + 1;
        }
        calls.push_back(std::move(call));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return calls;
}

std::vector<FakeToolbox::Call> FakeToolbox::calls(const std::string& tool) const {
    std::vector<Call> matching;
    for (auto& call : calls()) {
        if (call.tool == tool) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

void FakeToolbox::clearCalls() { TestEnvironment::writeFile(callLog_, ""); }

} // namespace testsupport
