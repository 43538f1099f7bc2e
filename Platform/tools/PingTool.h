#pragma once
// ping [-q] [-o] -c N -t T host: the target's forms over iputils' ping. The host is looked up
// (IPv4, the name services) within the deadline T, which covers the lookup too; then iputils
// probes the address until T. Exit 0 with a reply, 2 without, 68 for a host that does not resolve.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class PingTool {
public:
    static int run(const ToolCall& call);

    // The options of a call; none for a call outside the forms above (usage).
    struct Options {
        int count = 0; // 0: until the deadline
        double deadline = 0;
        bool quiet = false;
        bool firstReply = false; // -o
        std::string host;
    };
    static std::optional<Options> parse(const std::vector<std::string>& arguments);

    // Readers of iputils' output, one line at a time.
    struct Tally {
        int transmitted = 0;
        int received = 0;
        bool summarised = false;
    };
    // A reply line in the target's layout (its sequence counted from 0); none for any other line.
    static std::optional<std::string> replyLine(std::string_view line);
    // "2 packets transmitted, 1 received, …" sets the tally; other lines leave it alone.
    static void readSummary(std::string_view line, Tally& tally);
};

} // namespace platform::tools
