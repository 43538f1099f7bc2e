/*
 * Manages the desktop's autostart entries for launcher programs kept inside an application bundle.
 * Enabling finds the launcher by its identifier, then writes a .desktop file naming its program;
 * disabling writes the same file marked hidden instead of deleting it. Values pass through two
 * layers, quoting for Exec and escaping for the file, and reading undoes them in reverse order. No
 * state is kept in memory: the files are the record.
 */
#include "Platform/desktop/LoginItems.h"

#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

namespace platform {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// A line break inside a value would begin a new line of the entry, so writeEntry refuses such
// text. The loop uses unsigned char because UTF-8 bytes above 0x7f could be negative as char and
// count as below 0x20.
bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// The string-value escapes of a desktop entry (\s \n \t \r \\).
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape is kept whole, so "\x" stays "\x".
        default: out += '\\'; out += next; break;
        }
    }
    return out;
}

// Only the backslash needs escaping here, since writeEntry has already refused the control
// characters that have escapes of their own.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> infoText(const std::map<std::string, std::string>& info, const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> executableOfBundle(const std::string& bundle,
                                              const std::map<std::string, std::string>& info) {
    const std::string name = infoText(info, "CFBundleExecutable").value_or("");
    // A slash or ".." would lead out of the bundle's MacOS folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") {
        return std::nullopt;
    }
    const std::string program = bundle + "/Contents/MacOS/" + name;
    return access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
}

} // namespace

// The identifier becomes a file name in entryPath, so slashes are excluded, and with the leading
// dot also ".." and hidden files.
bool LoginItems::isPlainIdentifier(const std::string& identifier) {
    if (identifier.empty() || identifier.front() == '.') {
        return false;
    }
    for (char c : identifier) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string LoginItems::autostartDirectory() { return SystemPaths::configHome() + "/autostart"; }

std::string LoginItems::entryPath(const std::string& bundleIdentifier) {
    return autostartDirectory() + "/" + bundleIdentifier + ".desktop";
}

// The first bundle with the identifier decides: if its program is missing or not executable, the
// result is empty and later bundles are not tried. A bundle without an identifier never matches,
// because an empty optional differs from any string.
std::optional<std::string> LoginItems::launcherProgram(const std::string& bundleIdentifier,
                                                       const std::string& applicationBundlePath) {
    const std::string folder = applicationBundlePath + "/Contents/Library/LoginItems";
    for (const auto& name : FileManager::listDirectory(folder)) {
        const std::string bundle = folder + "/" + name;
        const auto info = Bundle::infoFile(bundle);
        if (infoText(info, "CFBundleIdentifier") == bundleIdentifier) {
            return executableOfBundle(bundle, info);
        }
    }
    return std::nullopt;
}

std::string LoginItems::applicationName(const std::string& applicationBundlePath) {
    const auto info = Bundle::infoFile(applicationBundlePath);
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        // An empty name counts as missing, so the next key is tried and at last the folder name.
        if (auto text = infoText(info, key); text && !text->empty()) {
            return *text;
        }
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    // "/opt/Foo.app" gives "Foo.app" and then "Foo".
    std::string name = applicationBundlePath.substr(applicationBundlePath.rfind('/') + 1);
    if (name.ends_with(".app") && name.size() > 4) {
        name.resize(name.size() - 4);
    }
    return name;
}

std::string LoginItems::applicationIcon(const std::string& applicationBundlePath) {
    const auto info = Bundle::infoFile(applicationBundlePath);
    return Bundle::iconName(applicationBundlePath + "/Contents/Resources",
                            infoText(info, "CFBundleIdentifier").value_or(""));
}

bool LoginItems::setEnabled(const std::string& bundleIdentifier, bool enabled) {
    return setEnabled(bundleIdentifier, enabled, Bundle::main().bundlePath());
}

// The identifier is checked before any path is built from it. A launcher that cannot be found
// makes enabling fail, but disabling can still work from the program named in the existing entry.
bool LoginItems::setEnabled(const std::string& bundleIdentifier, bool enabled,
                            const std::string& applicationBundlePath) {
    if (!isPlainIdentifier(bundleIdentifier)) {
        return false;
    }
    const std::string file = entryPath(bundleIdentifier);
    std::optional<std::string> program = launcherProgram(bundleIdentifier, applicationBundlePath);
    if (!program) {
        if (enabled) {
            return false;
        }
        // Disabling a launcher that is gone: an entry left behind is hidden, none is fine.
        const auto existing = readEntry(file);
        // readEntry is empty both for a missing file and for one it cannot use. Only the missing
        // file counts as disabled.
        if (!existing) {
            return !FileManager::exists(file);
        }
        program = existing->program;
    }
    return writeEntry(file, applicationName(applicationBundlePath), *program, !enabled,
                      applicationIcon(applicationBundlePath));
}

// The program path as one quoted Exec argument: /opt/a$b 5% becomes "/opt/a\$b 5%%". The escaping
// for the file comes later, in writeEntry; programOfExec is the inverse.
std::string LoginItems::execValue(const std::string& program) {
    // Quoted argument: ", `, $ and \ take a backslash; % is doubled for the field-code rule.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Returns the first argument only, so /usr/bin/foo --quiet gives /usr/bin/foo. Blank text or an
// unclosed quote gives nothing.
std::optional<std::string> LoginItems::programOfExec(const std::string& exec) {
    std::string program;
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') {
        ++i;
    }
    if (i == exec.size()) {
        return std::nullopt;
    }
    if (exec[i] == '"') {
        for (++i; i < exec.size(); ++i) {
            char c = exec[i];
            if (c == '"') {
                return program;
            }
            // The character after a backslash is taken literally, which is why this test comes
            // before the one for "%%".
            if (c == '\\' && i + 1 < exec.size()) {
                c = exec[++i];
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                ++i;
            }
            program += c;
        }
        return std::nullopt; // unterminated quote
    }
    for (; i < exec.size() && exec[i] != ' '; ++i) {
        // Skips the first of two percent signs, so that the line below adds just one.
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            ++i;
        }
        program += exec[i];
    }
    return program;
}

// Reads the keys of the [Desktop Entry] group only; when a key is repeated the last one wins. A
// missing Exec, or one without a readable program, makes the whole entry unusable.
std::optional<AutostartEntry> LoginItems::readEntry(const std::string& file) {
    const auto text = FileManager::readUtf8(file);
    if (!text) {
        return std::nullopt;
    }
    AutostartEntry entry;
    entry.file = file;
    bool inGroup = false;
    bool hasExec = false;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of a CRLF file, which would spoil the comparisons
        // with the group header and "true".
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            // Another group's header ends ours, so an Exec in an action group cannot replace the
            // main one.
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        if (key == "Exec") {
            // The file's escapes come off before the quoting, the reverse of writeEntry: \\$
            // becomes \$ and then $.
            const auto program = programOfExec(unescapeValue(value));
            if (!program) {
                return std::nullopt;
            }
            entry.program = *program;
            hasExec = true;
        } else if (key == "Hidden") {
            entry.hidden = value == "true";
        }
    }
    if (!hasExec) {
        return std::nullopt;
    }
    return entry;
}

std::vector<AutostartEntry> LoginItems::entries() {
    std::vector<AutostartEntry> result;
    const std::string folder = autostartDirectory();
    for (const auto& name : FileManager::listDirectory(folder)) {
        // The suffix has 8 characters, so a file named just ".desktop" is left out.
        if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) {
            continue;
        }
        // Unusable entries are skipped, but hidden ones are listed, so callers must look at the
        // hidden flag.
        if (auto entry = readEntry(folder + "/" + name)) {
            result.push_back(std::move(*entry));
        }
    }
    return result;
}

bool LoginItems::writeEntry(const std::string& file, const std::string& name, const std::string& program,
                            bool hidden, const std::string& icon) {
    // The program must be an absolute path, as a bare name would be looked up in the session's
    // PATH. All checks come before the folder is made, so refused input leaves nothing on disk.
    if (program.empty() || program.front() != '/' || hasControlCharacter(program) ||
        hasControlCharacter(name) || hasControlCharacter(icon)) {
        return false;
    }
    // Expects a path with a slash, as entryPath builds it; the folder may not exist yet for a new
    // user.
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!FileManager::createDirectories(folder)) {
        return false;
    }
    std::string text;
    text += kGroup;
    text += "\nType=Application\n";
    text += "Name=" + escapeValue(name) + "\n";
    // Two layers in this order: a $ in the path becomes \$ as an Exec argument and \\$ in the
    // file.
    text += "Exec=" + escapeValue(execValue(program)) + "\n";
    if (!icon.empty()) {
        text += "Icon=" + escapeValue(icon) + "\n";
    }
    text += "NoDisplay=true\n";
    // This key and Hidden state the same choice with opposite values, so they must change
    // together.
    text += std::string("X-GNOME-Autostart-enabled=") + (hidden ? "false" : "true") + "\n";
    text += std::string("Hidden=") + (hidden ? "true" : "false") + "\n";
    // Written (with its flush to disk) only when it changes: every launch sets the item again.
    if (FileManager::readUtf8(file) == text) {
        return true;
    }
    // Reached also when the file is missing, since an empty optional never equals the text.
    return FileManager::writeAtomically(file, text);
}

} // namespace platform
