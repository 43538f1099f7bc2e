// The share stand-ins' printers and the share list's readers as a pair: whatever listing a server
// gives, smbutil view's table reads back as the same disk-share names and showmount's list as the
// same export paths, less only the entries the printers leave out (and say so).
//
// Input: entries split at NUL. An entry's first byte picks the SMB type (Disk, Printer, Pipe); the
// rest up to 0x1F is the name (and the export path), after it the comment (and the export's clients,
// split at 0x1E).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/Text.h"
#include "Platform/tools/ShowmountTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Vessamont_Connect/shares/Shares.h"

namespace {

using platform::Text;
using platform::tools::ShowmountTool;
using platform::tools::SmbUtilTool;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

struct Entry {
    std::string type;
    std::string name;
    std::string rest;
};

std::vector<Entry> entriesOf(std::string_view input) {
    static const char* const kTypes[] = {"Disk", "Printer", "Pipe"};
    std::vector<Entry> entries;
    if (input.empty()) {
        return entries;
    }
    for (const auto& piece : kivo::TextPieces::split(std::string(input), '\0')) {
        Entry entry;
        entry.type = piece.empty() ? "Disk" : kTypes[static_cast<unsigned char>(piece.front()) % 3];
        const std::string body = piece.empty() ? piece : piece.substr(1);
        const auto cut = body.find('\x1F');
        entry.name = body.substr(0, cut);
        entry.rest = cut == std::string::npos ? std::string() : body.substr(cut + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void smbPair(const std::vector<Entry>& entries) {
    std::vector<SmbUtilTool::ViewEntry> listing;
    std::vector<std::string> expected;
    std::size_t unprintable = 0;
    for (const auto& entry : entries) {
        listing.push_back({entry.name, entry.type, entry.rest});
        // Every name the table can carry comes back, control characters as "?".
        if (!Text::isValidUtf8(entry.name) || entry.name.ends_with(' ')) {
            ++unprintable;
            continue;
        }
        if (entry.type == "Disk") {
            std::string name = entry.name;
            std::replace_if(name.begin(), name.end(), isControl, '?');
            expected.push_back(name);
        }
    }
    const auto table = SmbUtilTool::viewTable(listing);
    fuzzing::promise(Text::isValidUtf8(table.text), "smbutil's table is not UTF-8");
    fuzzing::promise(vessamont::Shares::parseSmbView(table.text) == expected,
                     "the table reads back as other disk-share names");
    fuzzing::promise(table.leftOut.size() == unprintable, "a share left out of the table without a word");
}

void nfsPair(const std::vector<Entry>& entries) {
    std::vector<ShowmountTool::Export> exports;
    std::vector<std::string> whole;      // the paths that can stand in a line
    std::vector<std::string> mayBeHeader; // of those, the ones whose line could read as the header
    for (const auto& entry : entries) {
        ShowmountTool::Export item{entry.name, entry.rest.empty() ? std::vector<std::string>{}
                                                                  : kivo::TextPieces::split(entry.rest, '\x1E')};
        exports.push_back(item);
        const std::string& path = entry.name;
        if (path.empty() || !Text::isValidUtf8(path) ||
            std::any_of(path.begin(), path.end(), [](char c) { return c == ' ' || isControl(c); })) {
            continue;
        }
        const std::string stripped = path.starts_with("/mnt/") ? path.substr(5) : path;
        whole.push_back(stripped);
        std::string line = path;
        for (const auto& client : item.clients) {
            line += " " + client;
        }
        line = Text::lowercased(line);
        if (Text::contains(line, "exports") && Text::contains(line, "list")) {
            mayBeHeader.push_back(stripped);
        }
    }
    const auto list = ShowmountTool::exportList("fennestra", exports);
    fuzzing::promise(Text::isValidUtf8(list.text), "showmount's list is not UTF-8");
    const auto read = vessamont::Shares::parseExports(list.text);
    fuzzing::promise(read.size() + list.leftOut.size() == exports.size(), "an export lost or invented");
    // What comes back is the printable paths in order, less only ones that read like the header.
    std::size_t at = 0;
    for (const auto& path : whole) {
        if (at < read.size() && read[at] == path) {
            ++at;
        } else {
            fuzzing::promise(std::find(mayBeHeader.begin(), mayBeHeader.end(), path) != mayBeHeader.end(),
                             "an export path missing from the list");
        }
    }
    fuzzing::promise(at == read.size(), "the list reads back as other export paths");
}

} // namespace

VESSAMONT_FUZZ_TARGET(share_tool_text) {
    const auto entries = entriesOf(input);
    smbPair(entries);
    nfsPair(entries);
}
