#include "support/FakeToolbox.h"

#include <filesystem>

#include "Platform/system/ShellQuote.h"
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

void writeOutput(const std::string& base, const std::string& output) {
    TestEnvironment::writeFile(base + ".out", output);
    if (output.find('\0') != std::string::npos) {
        TestEnvironment::writeFile(base + ".binary", "");
    }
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
    // Only shell builtins, so a call costs one process: the long polling tests make hundreds of
    // calls. The read loop gives back every byte but NUL, and a last line without its line feed;
    // an output holding NUL is copied by cat instead.
    std::string script = "#!/bin/sh\n"
                         "state=" + ShellQuote::quote(stateDir_) + "\n"
                         "us='\037'\n"
                         "rec=" + ShellQuote::quote(systemPath) + "\n"
                         "key=\n"
                         "for a in \"$@\"; do rec=\"$rec$us$a\"; key=\"$key$a$us\"; done\n"
                         "printf '%s\\036' \"$rec\" >> \"$state/calls\"\n"
                         "answer() {\n"
                         "  read d < \"$1.delay\"; [ \"$d\" = 0 ] || sleep \"$d\"\n"
                         "  if [ -e \"$1.binary\" ]; then cat \"$1.out\"\n"
                         "  elif [ -s \"$1.out\" ]; then\n"
                         "    while IFS= read -r l; do printf '%s\\n' \"$l\"; done < \"$1.out\"\n"
                         "    printf '%s' \"$l\"\n"
                         "  fi\n"
                         "  read st < \"$1.status\"; exit \"$st\"\n"
                         "}\n"
                         "respond() {\n"
                         // A run that overlaps another can find the count file just
                         // truncated: it counts from the start then.
                         "  n=0; [ -f \"$state/count$1\" ] && read n < \"$state/count$1\"\n"
                         "  case \"$n\" in ''|*[!0-9]*) n=0;; esac\n"
                         "  echo $((n + 1)) > \"$state/count$1\"\n"
                         "  i=$n; [ \"$i\" -ge \"$2\" ] && i=$(($2 - 1))\n"
                         "  answer \"$state/rule$1.$i\"\n"
                         "}\n"
                         "case \"$key\" in\n";
    for (const auto& rule : rules) {
        const int id = nextRule_++;
        std::vector<Response> responses = rule.responses.empty() ? std::vector<Response>{Response{}} : rule.responses;
        for (std::size_t i = 0; i < responses.size(); ++i) {
            const std::string base = stateDir_ + "/rule" + std::to_string(id) + "." + std::to_string(i);
            writeOutput(base, responses[i].output);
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
    writeOutput(fallbackBase, fallback.output);
    TestEnvironment::writeFile(fallbackBase + ".status", std::to_string(fallback.status));
    TestEnvironment::writeFile(fallbackBase + ".delay", fallback.delaySeconds);
    script += "esac\n"
              "answer " + ShellQuote::quote(fallbackBase) + "\n";
    TestEnvironment::installFakeTool(systemPath, script);
    installed_.push_back(systemPath);
}

void FakeToolbox::install(const std::string& systemPath, const std::vector<Rule>& rules) {
    install(systemPath, rules, Response{});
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
