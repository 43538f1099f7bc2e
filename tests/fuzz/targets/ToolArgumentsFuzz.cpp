// The stand-ins' arguments: the input is an argv, one word per NUL-separated piece (a word of a real
// argv never holds a NUL). The multi-call dispatch runs with recording tools, then every tool's reader
// of its arguments reads the words after the program's name: ping's options, networksetup's forms
// and its address, mask, MTU and media words, mdutil's forms and Tracker's folder names, smbutil
// view's guest target, showmount's host; sysctl runs whole (it only reads). The tools' actions
// (NetworkManager, pings, look-ups, Tracker's settings, SMB and NFS) are never reached from here.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "Platform/tools/EthernetMedia.h"
#include "Platform/tools/MdutilTool.h"
#include "Platform/tools/NetworkSetupTool.h"
#include "Platform/tools/PingTool.h"
#include "Platform/tools/ShowmountTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Platform/tools/SysctlTool.h"
#include "Platform/tools/ToolDispatch.h"

namespace {

using namespace platform::tools;

// A reader that breaks what it promises is a finding, like a crash.
void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<std::string> wordsOf(std::string_view input) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        words.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// What the dispatched tool was handed.
struct Recorded {
    std::string_view tool;
    std::vector<std::string> arguments;
    int calls = 0;
};
Recorded recorded;

template <std::size_t N>
struct Literal {
    constexpr Literal(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

template <Literal name>
int recording(const ToolCall& call) {
    recorded.tool = name.value;
    recorded.arguments = call.arguments;
    ++recorded.calls;
    return 0;
}

constexpr ToolDispatch::Tool kTools[] = {
    {"networksetup", &recording<"networksetup">}, {"ping", &recording<"ping">},
    {"sysctl", &recording<"sysctl">},             {"dscacheutil", &recording<"dscacheutil">},
    {"mdutil", &recording<"mdutil">},             {"smbutil", &recording<"smbutil">},
    {"showmount", &recording<"showmount">},
};

class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

void dispatch(const std::vector<std::string>& argv) {
    const auto choice = ToolDispatch::choose(argv, kTools);
    recorded = {};
    // The usage line goes to standard error: kept out of the fuzzer's log.
    Discard discard;
    std::streambuf* before = std::cerr.rdbuf(&discard);
    const int status = ToolDispatch::run(argv, kTools, "usage");
    std::cerr.rdbuf(before);
    if (choice.name.empty()) {
        check(status == kExitUsage && recorded.calls == 0);
        return;
    }
    check(status == 0 && recorded.calls == 1 && recorded.tool == choice.name);
    check(recorded.arguments == choice.arguments);
    // Only the program's name, or that and the tool's name, are taken off.
    const std::size_t taken = argv.size() - recorded.arguments.size();
    check(taken == 1 || (taken == 2 && argv[1] == choice.name));
    check(std::equal(recorded.arguments.begin(), recorded.arguments.end(), argv.end() - recorded.arguments.size()));
}

void ping(const std::vector<std::string>& arguments) {
    if (const auto options = PingTool::parse(arguments)) {
        check(options->deadline > 0 && options->count >= 0);
        check(!arguments.empty() && options->host == arguments.back());
    }
}

void networksetup(const std::vector<std::string>& arguments) {
    const bool form = NetworkSetupTool::isForm(arguments);
    check(!form || (!arguments.empty() && arguments.front().starts_with('-')));
    for (const auto& word : arguments) {
        const auto quad = NetworkSetupTool::dottedQuad(word);
        if (const auto prefix = NetworkSetupTool::prefixOfMask(word)) {
            check(quad && *prefix <= 32);
            // The prefix's mask is the word's mask.
            const std::uint32_t mask = *prefix == 0 ? 0 : 0xffffffffU << (32 - *prefix);
            check(*quad == mask);
        }
        if (const auto mtu = NetworkSetupTool::positive(word)) {
            check(*mtu > 0 && !word.empty() && word.find_first_not_of("0123456789") == std::string::npos);
        }
    }
    // -setMedia <device> <words…>: what it takes, it prints back as "Current:" and takes again.
    if (arguments.size() >= 2) {
        const std::vector<std::string> words(arguments.begin() + 2, arguments.end());
        if (const auto setting = NetworkSetupTool::mediaSetting(words); setting && !setting->autoselect) {
            const std::string text = EthernetMedia::text(setting->media);
            const auto space = text.find(' ');
            check(EthernetMedia::parse({text.substr(0, space), text.substr(space + 1)}) == setting->media);
        }
    }
}

void mdutil(const std::vector<std::string>& arguments) {
    const auto asked = MdutilTool::request(arguments);
    if (asked.form != MdutilTool::Form::usage) {
        check(arguments.size() == 2 || arguments.size() == 3);
        check(asked.path == arguments.back() || (asked.form == MdutilTool::Form::status && asked.path == arguments[0]));
    }
    for (const auto& word : arguments) {
        const std::string folder = MdutilTool::withoutTrailingSlash(MdutilTool::expanded(word));
        check(folder.size() <= 1 || folder.back() != '/');
    }
}

void shareTools(const std::vector<std::string>& arguments) {
    for (const auto& word : arguments) {
        if (const auto host = SmbUtilTool::viewHost(word)) {
            check(!host->empty() && host->find_first_of("/@") == std::string::npos && "//@" + *host == word);
        }
    }
    if (const auto host = ShowmountTool::exportsHost(arguments)) {
        check(!host->empty() && host->front() != '-');
    }
}

void sysctl(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = SysctlTool::run(ToolCall{arguments, out, err});
    check(status == kExitSuccess || status == kExitFailure || status == kExitUsage);
    check(status != kExitUsage || out.str().empty());
}

} // namespace

VESSAMONT_FUZZ_TARGET(tool_arguments) {
    fuzzing::ensurePrivateRoot(); // Tracker's "$HOME" and "&DESKTOP" names resolve in a private home
    const auto argv = wordsOf(input);
    dispatch(argv);
    const std::vector<std::string> arguments(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
    ping(arguments);
    networksetup(arguments);
    mdutil(arguments);
    shareTools(arguments);
    sysctl(arguments);
}
