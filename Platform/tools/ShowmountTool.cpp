/*
 * Asks an NFS server for its exports and prints them as a list that a line-based reader can take
 * apart again. The run method checks the arguments, arms a time limit, resolves the host, copies
 * libnfs's linked list into Export values and hands these to exportList. That method touches no
 * network: it returns the text plus a note for each export it had to drop. Notes go to standard
 * error and do not change the exit code.
 */
#include "Platform/tools/ShowmountTool.h"

#include <algorithm>
#include <csignal>
#include <string>

#include <unistd.h>

extern "C" {
#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw-mount.h>
}

#include "Platform/network/HostNameLookup.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Text.h"

namespace platform::tools {
namespace {

constexpr unsigned kLimitSeconds = 15;
constexpr std::size_t kPathWidth = 35;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as below 0x20.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A client's name as one word of the clients column.
std::string clientWord(const std::string& name) {
    // Repairing the UTF-8 first leaves multi-byte characters whole, since the replacement below
    // touches only bytes under 0x80.
    std::string word = Text::validUtf8(name);
    std::replace_if(word.begin(), word.end(), [](char c) { return isControl(c) || c == ' '; }, '?');
    return word;
}

// Gives the reason a path cannot be printed, or none when it can. The empty test comes first so
// that the later ones have bytes to judge.
std::optional<std::string> whyLeftOut(const std::string& path) {
    if (path.empty()) {
        return "it has no path";
    }
    if (!Text::isValidUtf8(path)) {
        return "its path is not UTF-8";
    }
    if (std::any_of(path.begin(), path.end(), [](char c) { return c == ' ' || isControl(c); })) {
        return "its path holds a blank or a control character";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ShowmountTool::exportsHost(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "-e" || arguments[1].empty() || arguments[1].front() == '-') {
        return std::nullopt;
    }
    return arguments[1];
}

ShowmountTool::ExportList ShowmountTool::exportList(const std::string& host, const std::vector<Export>& exports) {
    ExportList list;
    list.text = "Exports list on " + host + ":\n";
    for (const auto& entry : exports) {
        std::optional<std::string> why = whyLeftOut(entry.path);
        std::string line;
        if (!why) {
            // The blank is added before the padding, so even a long path stays apart from its
            // clients. "/data" becomes 6 bytes and gets 29 more to reach 35; a path of 40 bytes
            // keeps its single blank.
            line = entry.path + ' ';
            if (line.size() < kPathWidth) {
                line.append(kPathWidth - line.size(), ' ');
            }
            std::string clients;
            for (const auto& client : entry.clients) {
                clients += (clients.empty() ? "" : " ") + clientWord(client);
            }
            line += clients.empty() || clients == "*" ? "Everyone" : clients;
            // This needs the finished line, because the words can meet across entries: the clients
            // "exports" and "list" join to "exports list" though neither is a problem alone.
            if (Text::contains(Text::lowercased(line), "exports list")) {
                why = "its line would read as the list's header";
            }
        }
        if (why) {
            list.leftOut.push_back("leaving out the export \"" +
                                   PrintableText::escapeControlCharacters(Text::validUtf8(entry.path)) + "\": " + *why);
            continue;
        }
        list.text += line + "\n";
    }
    return list;
}

int ShowmountTool::run(const ToolCall& call) {
    const auto exportsOf = exportsHost(call.arguments);
    if (!exportsOf) {
        call.err << "usage: showmount -e host\n";
        return kExitUsage;
    }
    const std::string& host = *exportsOf;
    // libnfs waits on an unanswering server without a limit of its own: the call gets one.
    struct sigaction action {};
    // The handler may interrupt library code at any point, so it calls _exit, which is allowed in
    // a signal handler and runs no destructors. The alarm is set before the lookup, so the 15
    // seconds cover both the lookup and the server's answer.
    action.sa_handler = [](int) { ::_exit(1); };
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(kLimitSeconds);

    // The address the system's name service gives, as for smbutil.
    const auto address = HostNameLookup::ipv4Address(host);
    if (!address) {
        call.err << "showmount: Cannot retrieve info from host: " << host << ": unknown host\n";
        return kExitFailure;
    }
    exportnode* exports = mount_getexports(address->c_str());
    ::alarm(0);
    if (!exports) {
        // An empty list and an unreachable server look alike here; the target fails both.
        call.err << "showmount: Cannot retrieve info from host: " << host << "\n";
        return kExitFailure;
    }
    // The names are copied into strings of our own, with null read as empty, so that libnfs's list
    // can be freed before the text is built.
    std::vector<Export> entries;
    for (exportnode* entry = exports; entry; entry = entry->ex_next) {
        Export item{entry->ex_dir ? entry->ex_dir : "", {}};
        for (groupnode* group = entry->ex_groups; group; group = group->gr_next) {
            item.clients.emplace_back(group->gr_name ? group->gr_name : "");
        }
        entries.push_back(std::move(item));
    }
    mount_free_export_list(exports);
    const auto list = exportList(host, entries);
    for (const auto& note : list.leftOut) {
        call.err << "showmount: " << note << "\n";
    }
    call.out << list.text;
    return kExitSuccess;
}

} // namespace platform::tools
