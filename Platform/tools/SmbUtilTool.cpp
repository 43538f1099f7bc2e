/*
 * Answers three smbutil calls, each from a different source: libsmbclient for a host's shares, the
 * nmblookup program for NetBIOS names, and GIO for mounted shares. The run method matches the
 * exact argument form, arms the time limit and passes control to one function. Each function
 * gathers its whole result before writing to standard output, so a call that runs out of time
 * while waiting for a source leaves no half table behind. Parsing and layout sit in static methods
 * that work on plain strings and need no network.
 */
#include "Platform/tools/SmbUtilTool.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <unistd.h>

#include <gio/gio.h>
#include <libsmbclient.h>

#include "Platform/network/HostNameLookup.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/Text.h"

namespace platform::tools {
namespace {

constexpr unsigned kLimitSeconds = 15;
constexpr const char* kNmbLookup = "/usr/bin/nmblookup";
constexpr std::size_t kTypeColumn = 48; // where "Type" starts in the header

// The libraries block without a limit of their own: the whole call gets one.
void limitTo(unsigned seconds) {
    struct sigaction action {};
    // _exit is allowed in a signal handler, unlike exit, and ends the process even while a library
    // call is blocked.
    action.sa_handler = [](int) { ::_exit(1); };
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

// Pads to a column counted in bytes. The blank is added first, so text as long as the column still
// ends in a separator: "Disk" with 8 gives four letters and four blanks, while an 8-byte text
// grows to 9.
std::string padded(std::string text, std::size_t column) {
    text += ' ';
    if (text.size() < column) {
        text.append(column - text.size(), ' ');
    }
    return text;
}

// Guests give no name and no password; the library must not fall back to the user's own.
void guestCredentials(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* user,
                      int userLength, char* password, int passwordLength) {
    (void)workgroup;
    (void)workgroupLength;
    // The lengths are those of the library's buffers; a buffer of length 0 has no room even for
    // the terminator. The workgroup is left as the library filled it in.
    if (userLength > 0) {
        user[0] = '\0';
    }
    if (passwordLength > 0) {
        password[0] = '\0';
    }
}

int view(const ToolCall& call, const std::string& target) {
    const auto guestHost = SmbUtilTool::viewHost(target);
    if (!guestHost) {
        call.err << "smbutil: view: only //@host is supported\n";
        return kExitUsage;
    }
    const std::string& host = *guestHost;
    // The library's own resolver would answer from Samba's name cache or a broadcast: it gets the
    // address the system's name service gives, as the target's tool would connect to.
    const auto address = HostNameLookup::ipv4Address(host);
    if (!address) {
        call.err << "smbutil: view: cannot resolve " << host << "\n";
        return kExitFailure;
    }
    SMBCCTX* context = smbc_new_context();
    if (!context) {
        call.err << "smbutil: view: cannot start the SMB client\n";
        return kExitFailure;
    }
    smbc_setDebug(context, 0);
    // The library takes milliseconds, so 15 becomes 15000. The alarm set in run still bounds the
    // call as a whole.
    smbc_setTimeout(context, static_cast<int>(kLimitSeconds * 1000));
    smbc_setFunctionAuthDataWithContext(context, &guestCredentials);
    smbc_setOptionUseKerberos(context, false);
    smbc_setOptionFallbackAfterKerberos(context, true);
    // The credentials callback has to be in place by now: the library refuses to initialise a
    // context without one.
    if (!smbc_init_context(context)) {
        // The 1 makes the library shut down whatever the context still holds instead of refusing
        // to free it while in use.
        smbc_free_context(context, 1);
        call.err << "smbutil: view: cannot start the SMB client\n";
        return kExitFailure;
    }
    const std::string url = "smb://" + *address + "/";
    SMBCFILE* folder = smbc_getFunctionOpendir(context)(context, url.c_str());
    if (!folder) {
        call.err << "smbutil: view: cannot list the shares of " << host << "\n";
        smbc_free_context(context, 1);
        return kExitFailure;
    }
    std::vector<SmbUtilTool::ViewEntry> entries;
    // The entry belongs to the library and lasts only until the next read, so its strings are
    // copied into a ViewEntry. This also lets the folder and the context be closed, in that order,
    // before the table is built.
    while (const smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, folder)) {
        const char* type = nullptr;
        switch (entry->smbc_type) {
        case SMBC_FILE_SHARE: type = "Disk"; break;
        case SMBC_PRINTER_SHARE: type = "Printer"; break;
        case SMBC_IPC_SHARE: type = "Pipe"; break;
        // Other kinds of entry have no type word in the table. Inside the switch, continue moves
        // on to the next entry of the loop.
        default: continue;
        }
        entries.push_back({entry->name, type, entry->comment ? entry->comment : ""});
    }
    smbc_getFunctionClosedir(context)(context, folder);
    smbc_free_context(context, 1);
    const auto table = SmbUtilTool::viewTable(entries);
    for (const auto& note : table.leftOut) {
        call.err << "smbutil: view: " << note << "\n";
    }
    call.out << table.text;
    return kExitSuccess;
}

int status(const ToolCall& call, const std::string& address) {
    in_addr numeric{};
    // Checked before a process is started: a host name, a short form such as "10.0.0" or something
    // that nmblookup would read as an option ends here.
    if (::inet_pton(AF_INET, address.c_str(), &numeric) != 1) {
        call.err << "smbutil: status: " << address << " is not an IPv4 address\n";
        return kExitFailure;
    }
    const auto result = Process::run(kNmbLookup, {"-A", address});
    const std::string text = SmbUtilTool::statusFromNodeStatus(result.output);
    // Both tests are needed: the program may succeed and still print no <00> name, which leaves
    // the text empty.
    if (!result.succeeded() || text.empty()) {
        call.err << "smbutil: status: no NetBIOS answer from " << address << "\n";
        return kExitFailure;
    }
    call.out << text;
    return kExitSuccess;
}

// Unlike padded, this adds no separator to a value that fills the width. That suffices here: the
// padded labels are shorter than 30 bytes, and a share's name is followed by a line break.
std::string field(std::string value, std::size_t width) {
    if (value.size() < width) {
        value.append(width - value.size(), ' ');
    }
    return value;
}

// One block per mounted SMB share: its name, then its attributes as the target lays them out.
int statshares(const ToolCall& call) {
    GVolumeMonitor* monitor = g_volume_monitor_get();
    // The caller owns both the list and a reference to each mount in it, hence g_list_free_full
    // with g_object_unref at the end. The root, the scheme and the URI are likewise released
    // within each turn of the loop.
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    std::string text = field("SHARE", 30) + field("ATTRIBUTE TYPE", 30) + "VALUE\n" + std::string(98, '=') + "\n";
    for (GList* item = mounts; item; item = item->next) {
        GMount* mount = G_MOUNT(item->data);
        GFile* root = g_mount_get_root(mount);
        char* scheme = g_file_get_uri_scheme(root);
        if (scheme && std::string_view(scheme) == "smb") {
            char* uri = g_file_get_uri(root);
            // smb://[user@]server/share/
            std::string rest = std::string(uri).substr(6);
            std::string user;
            // An "@" counts as the end of the user only before the first slash; a later one
            // belongs to the share's name.
            if (const auto at = rest.find('@'); at != std::string::npos && at < rest.find('/')) {
                user = rest.substr(0, at);
                rest = rest.substr(at + 1);
            }
            const auto slash = rest.find('/');
            const std::string server = rest.substr(0, slash);
            std::string share = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            while (!share.empty() && share.back() == '/') {
                share.pop_back();
            }
            // The result is null when the escapes are malformed, and the name is then printed as
            // it stands in the URI.
            char* name = g_uri_unescape_string(share.c_str(), nullptr);
            text += field(name ? name : share, 30) + "\n";
            text += field("", 30) + field("SERVER_NAME", 30) + server + "\n";
            if (!user.empty()) {
                text += field("", 30) + field("USER_ID", 30) + user + "\n";
            }
            text += "\n";
            g_free(name);
            g_free(uri);
        }
        g_free(scheme);
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    call.out << text;
    return kExitSuccess;
}

int usage(const ToolCall& call) {
    call.err << "usage: smbutil view -g //@host | status address | statshares -a\n";
    return kExitUsage;
}

} // namespace

// Walks the answer line by line and keeps the first group name and the first unique name with the
// code <00>. Lines without a leading tab or without that code are passed over.
std::string SmbUtilTool::statusFromNodeStatus(const std::string& output) {
    // "\tKIVO-NAS        <00> -         B <ACTIVE> " / "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> "
    std::string workgroup, server;
    std::size_t from = 0;
    while (from < output.size()) {
        // A last line without a line break ends at the end of the output; the next start then lies
        // one past it and the loop stops.
        const auto end = std::min(output.find('\n', from), output.size());
        const std::string_view line(output.data() + from, end - from);
        from = end + 1;
        const auto code = line.find("<00>");
        if (code == std::string_view::npos || line.empty() || line.front() != '\t') {
            continue;
        }
        // Drops the tab and stops before the code. In the first sample line "<00>" stands at 17,
        // so 16 bytes are taken: "KIVO-NAS" and eight blanks, which the loop below trims.
        std::string name(line.substr(1, code - 1));
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        const bool group = line.find("<GROUP>", code) != std::string_view::npos;
        std::string& slot = group ? workgroup : server;
        if (slot.empty()) {
            slot = name;
        }
    }
    std::string text;
    if (!workgroup.empty()) {
        text += "Workgroup: " + workgroup + "\n";
    }
    if (!server.empty()) {
        text += "Server: " + server + "\n";
    }
    return text;
}

// "//@host": the guest form the engine uses. The host may not carry a path or a user.
std::optional<std::string> SmbUtilTool::viewHost(const std::string& target) {
    // The search starts at 3 to pass over the prefix's own slashes and "@". So "//@nas" gives
    // "nas", while "//@", "//@nas/music" and "//@anna@nas" give none.
    if (!target.starts_with("//@") || target.size() == 3 || target.find_first_of("/@", 3) != std::string::npos) {
        return std::nullopt;
    }
    return target.substr(3);
}

namespace {

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string withoutControls(std::string text) {
    // One byte is replaced by one byte, so the length stays the same and multi-byte characters are
    // not touched.
    std::replace_if(text.begin(), text.end(), isControl, '?');
    return text;
}

} // namespace

std::optional<std::string> SmbUtilTool::printedName(const std::string& name) {
    if (!Text::isValidUtf8(name) || name.ends_with(' ')) {
        return std::nullopt;
    }
    return withoutControls(name);
}

std::string SmbUtilTool::printedComment(const std::string& comment) {
    return withoutControls(Text::validUtf8(comment));
}

// Works in two passes, because the column depends on the longest name that is kept: the first pass
// filters the names and finds the width, the second writes the rows. The rows point into the
// caller's entries, which must stay unchanged until the table is returned.
SmbUtilTool::ViewTable SmbUtilTool::viewTable(const std::vector<ViewEntry>& entries) {
    ViewTable table;
    std::vector<std::pair<std::string, const ViewEntry*>> rows;
    std::size_t column = kTypeColumn;
    for (const auto& entry : entries) {
        const auto name = printedName(entry.name);
        if (!name) {
            table.leftOut.push_back("leaving out the share \"" + PrintableText::escapeControlCharacters(
                                        Text::validUtf8(entry.name)) +
                                    "\": its name " +
                                    (Text::isValidUtf8(entry.name) ? "ends in a blank" : "is not UTF-8"));
            continue;
        }
        // The extra byte is the blank that padded always adds. Names of up to 47 bytes leave the
        // column at 48; one of 50 bytes moves it to 51 for the header and all rows alike.
        column = std::max(column, name->size() + 1);
        rows.emplace_back(*name, &entry);
    }
    table.text = padded("Share", column) + padded("Type", 8) + "Comments\n" + "-------------------------------\n";
    for (const auto& [name, entry] : rows) {
        table.text += padded(name, column) + padded(entry->type, 8) + printedComment(entry->comment) + "\n";
    }
    // Counts the rows printed, without the shares left out.
    table.text += "\n" + std::to_string(rows.size()) + " shares listed\n";
    return table;
}

int SmbUtilTool::run(const ToolCall& call) {
    const auto& arguments = call.arguments;
    if (arguments.size() == 3 && arguments[0] == "view" && arguments[1] == "-g") {
        limitTo(kLimitSeconds);
        return view(call, arguments[2]);
    }
    if (arguments.size() == 2 && arguments[0] == "status") {
        limitTo(kLimitSeconds);
        return status(call, arguments[1]);
    }
    if (arguments.size() == 2 && arguments[0] == "statshares" && arguments[1] == "-a") {
        limitTo(kLimitSeconds);
        return statshares(call);
    }
    return usage(call);
}

} // namespace platform::tools
