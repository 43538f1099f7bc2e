// What the system-tool stand-ins read from their components: nmblookup's node-status answer (smbutil
// status), the media words networksetup is given, Tracker's folder list (mdutil) and iputils' ping
// output, line by line. The tools
// themselves are not run here: they change network settings, ping and look up names.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/tools/EthernetMedia.h"
#include "Platform/tools/MdutilTool.h"
#include "Platform/tools/PingTool.h"
#include "Platform/tools/SmbUtilTool.h"

VESSAMONT_FUZZ_TARGET(systool_readers) {
    (void)platform::tools::SmbUtilTool::statusFromNodeStatus(std::string(input));

    // The first line as networksetup's media arguments (word by word), the rest as Tracker's folder
    // list with the first of them as the share's folder.
    const auto lines = kivo::TextPieces::split(std::string(input), '\n');
    if (const auto media = platform::tools::EthernetMedia::parse(kivo::TextPieces::split(lines.front(), ' '))) {
        (void)platform::tools::EthernetMedia::text(*media);
    }
    if (lines.size() > 1) {
        const std::vector<std::string> folders(lines.begin() + 1, lines.end());
        (void)platform::tools::MdutilTool::isIndexed(folders.front(), folders);
    }
    platform::tools::PingTool::Tally tally;
    for (const auto& line : lines) {
        if (!platform::tools::PingTool::replyLine(line)) {
            platform::tools::PingTool::readSummary(line, tally);
        }
    }
}
