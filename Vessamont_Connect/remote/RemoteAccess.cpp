/*
 * Drives the ZeroTier command-line client for the front end, and installs or removes ZeroTier with
 * administrator rights. Client calls go through runTool and are judged by exit status and by words
 * in the output; outcomes reach the page as script calls, not as return values. An installation is
 * a chain, download, chmod, run as root, grant access, in which each step starts the next only
 * after it succeeds. The network id is kept in the application's settings, so joining, leaving and
 * the status report all work from the same stored value.
 */
#include "Vessamont_Connect/remote/RemoteAccess.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <regex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KivoClientKit/Logger.h"
#include "KivoClientKit/OutsideAddresses.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/Sha256.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/AppleScript.h"
#include "Platform/system/ShellQuote.h"
#include "Platform/system/SystemTools.h"
#include "Platform/system/ZeroTierPlaces.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/shares/AppData.h"

namespace vessamont {
namespace {

void log(const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); }

void answer(const char* function) { RemoteAccess::shared().sender().send(platform::ScriptCall::withoutArgument(function)); }

// A SHA-256 digest is 32 bytes, so 64 hex digits. Either letter case passes; the later comparisons
// even out the case themselves.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string quote(std::string_view text) { return platform::ShellQuote::quote(text); }

// "/a/b" gives "/a"; "/a" and a bare "name" both give "/". The root is its own parent, so a loop
// that climbs with this function must stop there itself.
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The description of a failed administrator step, for the log.
std::string describe(const platform::AppleScriptError& error) {
    return "{NSAppleScriptErrorMessage = \"" + error.message.value_or("") + "\"; NSAppleScriptErrorNumber = " +
           (error.number ? std::to_string(*error.number) : std::string("none")) + "}";
}

// One administrator line; none when the runner cannot be made from it.
std::optional<platform::AppleScriptError> runAsAdministrator(const std::string& command, bool& made) {
    // The command becomes a string literal inside the script, so its quotes and backslashes are
    // escaped for that layer, on top of the shell quoting its caller has already done.
    const std::string source = "do shell script \"" + platform::AppleScript::escapeForAppleScriptString(command) +
                               "\" with administrator privileges\n";
    const auto script = platform::AppleScript::make(source);
    // An empty result has two meanings, no script or no error. Callers must check made before they
    // take it as success.
    made = script.has_value();
    if (!made) {
        return std::nullopt;
    }
    std::cout << source << std::flush;
    return script->execute();
}

// One administrator step of the installation, logged under the step's name; a step that fails
// answers the front end's install error.
bool runInstallStep(const std::string& step, const std::string& command) {
    bool made = false;
    const auto error = runAsAdministrator(command, made);
    if (made && error) {
        log("RemoteAccess: " + step + "() ERROR: " + describe(*error));
    }
    if (!made || error) {
        answer("onZeroTierInstallError");
        return false;
    }
    log("RemoteAccess: " + step + "() SUCCESS");
    return true;
}

// A portable user name: letters, digits, ".", "_" and "-", not starting with "-".
bool isPortableUserName(const std::string& name) {
    // Besides the leading "-", the pattern shuts out ":" and ",", which would change the meaning
    // of a setfacl entry such as "u:name:r". An empty name fails too, as the first class needs one
    // character.
    static const std::regex pattern("^[A-Za-z0-9._][A-Za-z0-9._-]*$");
    return name.size() <= 256 && std::regex_match(name, pattern);
}

// Gives an empty string when the account has no entry, which isPortableUserName then refuses.
std::string currentUserName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : std::string();
}

// The uninstaller and every folder from the system root down to it: owned by root, and writable
// by nobody else (a sticky folder such as /tmp aside).
bool isSafeToRunAsRoot(const std::string& path) {
    const std::string root = platform::SystemPaths::systemRoot();
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link fails the regular-file test whatever it
    // points to.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    std::string folder = path;
    // Climbs one folder per turn and checks it before testing for the end, so the root is checked
    // too. With root "/", "/a/b/uninstall.sh" leads to checks of "/a/b", "/a" and "/". A folder
    // that is a symbolic link fails S_ISDIR and ends the climb with false.
    do {
        folder = parentFolder(folder);
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
            return false;
        }
        const bool sticky = (info.st_mode & S_ISVTX) != 0;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
            return false;
        }
    } while (folder != root && folder != "/" && folder.size() > root.size());
    return true;
}


} // namespace

// Despite the name, an array is accepted as well as an object; a bare value such as 5 or "text" is
// not. Bad input gives an empty result instead of an exception, and a caller that needs an object
// must still test for one, as getHostId does.
std::optional<nlohmann::json> jsonObject(std::string_view text) {
    if (!platform::Text::isValidUtf8(text)) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object() && !value.is_array()) {
        return std::nullopt; // also the parser's "discarded" value of a text that is no JSON
    }
    return value;
}

RemoteAccess::RemoteAccess()
    : installPath_(platform::SystemPaths::expandTilde("~/Library/Preferences/vessamont-connect-zero-tier.sh")) {}

RemoteAccess& RemoteAccess::shared() {
    // The first caller makes the instance, and the language makes other threads wait for it.
    // Nothing called in this initialiser may call shared(), since re-entering the initialisation
    // of a static is undefined; isZeroTierInstalled can be used because it needs no instance.
    static RemoteAccess* instance = [] {
        auto* made = new RemoteAccess(); // kept for the life of the process
        log(std::string("RemoteAccess: is installed: ") + (isZeroTierInstalled() ? "true" : "false"));
        return made;
    }();
    return *instance;
}

RemoteAccess::ToolRun RemoteAccess::runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeLimit) {
    platform::ProcessOptions options;
    options.timeLimit = timeLimit;
    auto result = platform::Process::runWithOptions(executable, arguments, options);
    ToolRun run;
    // A tool that did not start, or whose output is not valid UTF-8, gives back an untouched
    // ToolRun with its output dropped. This applies to the downloaded install script as well.
    if (!result.started || !platform::Text::isValidUtf8(result.output)) {
        return run;
    }
    run.succeeded = result.succeeded();
    run.output = std::move(result.output);
    return run;
}

RemoteAccess::ToolRun RemoteAccess::runClient(const std::vector<std::string>& arguments) {
    return runTool(clientPath(), arguments, kClientTimeLimit);
}

// Looks for the words anywhere in the output and in any letter case, so "404 Not Found" matches.
// Callers use it next to the exit status, to catch a refusal that is reported only in the text.
bool RemoteAccess::matchesErrorRule(std::string_view output) {
    const std::string text = platform::Text::lowercased(output);
    return text.find("missing") != std::string::npos || text.find("not found") != std::string::npos;
}

std::string RemoteAccess::clientPath() { return platform::SystemTools::resolve(kClientTool); }

bool RemoteAccess::isZeroTierInstalled() { return platform::FileManager::isExecutableFile(clientPath()); }

std::string RemoteAccess::getNetworkId() { return AppData::readString(kNetworkIdKey, std::string()); }

void RemoteAccess::setNetworkId(const std::string& networkId) { AppData::writeSetting(kNetworkIdKey, networkId); }

// Exactly 16 hex digits. joinNetwork and leaveNetwork test this before the id becomes a client
// argument, so a value such as "-h" cannot be read as an option. setNetworkId does no check of its
// own, and has to accept the empty string that clears the setting.
bool RemoteAccess::isValidNetworkId(std::string_view networkId) {
    return networkId.size() == 16 &&
           std::all_of(networkId.begin(), networkId.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<nlohmann::json> RemoteAccess::getZeroTierInfo() {
    log("RemoteAccess: get zeroTierInfo");
    if (!isZeroTierInstalled()) {
        return std::nullopt;
    }
    const auto run = runClient({"info", "-j"});
    if (!run.succeeded) {
        return std::nullopt;
    }
    log("RemoteAccess: got zeroTierInfo successfully");
    log(run.output);
    std::cout << "ZERO TIER INFO... " << run.output.size() << " bytes\n" << run.output << std::endl;
    if (matchesErrorRule(run.output)) {
        return std::nullopt;
    }
    return jsonObject(run.output);
}

// Every failure, from a missing client to an address that is not a string, comes out as the empty
// string.
std::string RemoteAccess::getHostId() {
    const auto info = getZeroTierInfo();
    if (info && info->is_object()) {
        const auto address = info->find("address");
        if (address != info->end() && address->is_string()) {
            return address->get<std::string>();
        }
    }
    return std::string();
}

std::vector<ZeroTierNetwork> RemoteAccess::listNetworks() {
    std::vector<ZeroTierNetwork> networks;
    if (!isZeroTierInstalled()) {
        return networks;
    }
    const auto run = runClient({"listnetworks"});
    if (!run.succeeded || matchesErrorRule(run.output)) {
        return networks;
    }
    // Every piece after the header line, empty ones included.
    const auto lines = kivo::TextPieces::split(run.output, '\n');
    // Starts at 1 to pass over the header. Output that ends in a newline adds an empty last piece:
    // "header\nrow\n" gives two entries, one from "row" and one from "".
    for (std::size_t i = 1; i < lines.size(); ++i) {
        networks.emplace_back(lines[i]);
    }
    return networks;
}

// One serial queue, made on first use, serves all requests: they run one at a time in the order
// they were queued, and the caller does not wait for the tools they start.
void RemoteAccess::enqueue(std::function<void()> request) {
    static const auto queue = platform::DispatchQueue::makeSerial("com.vessamont.connect.remoteaccess",
                                                                  platform::QualityOfService::userInitiated);
    queue->async(std::move(request));
}

// A zero exit is not enough: the output must also contain both "200" and "OK", in that letter
// case. "200 join OK" passes, while empty output or "200" alone does not.
bool RemoteAccess::isAcknowledged(const ToolRun& run) {
    return run.succeeded && !run.output.empty() && !matchesErrorRule(run.output) &&
           run.output.find("200") != std::string::npos && run.output.find("OK") != std::string::npos;
}

void RemoteAccess::joinNetwork(const std::string& networkId) {
    const auto& sender = shared().sender();
    if (!isValidNetworkId(networkId)) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectError"));
        return;
    }
    // Stored before the client is asked, because the status lookup below reads the id back from
    // the settings.
    setNetworkId(networkId);
    if (!isAcknowledged(runClient({"join", networkId}))) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectError"));
        return;
    }
    const std::string status = ZeroTierNetwork::networkStatus(getNetworkId());
    sender.send(platform::ScriptCall::withString("onZeroTierConnectSuccess", status));
}

void RemoteAccess::leaveNetwork(const std::string& networkId) {
    const auto& sender = shared().sender();
    // The id is tested first, so the client is not started for a malformed one. On either failure
    // the stored id stays as it was; it is cleared only after an acknowledged leave.
    if (!isValidNetworkId(networkId) || !isAcknowledged(runClient({"leave", networkId}))) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectDisconnectError"));
        return;
    }
    sender.send(platform::ScriptCall::withString("onZeroTierDisconnectSuccess", "DISCONNECTED"));
    setNetworkId(std::string());
}

void RemoteAccess::syncFrontEnd() {
    log("RemoteAccess: syncFrontEnd()");
    nlohmann::json report = nlohmann::json::object();
    report["hostId"] = getHostId();
    report["networkId"] = getNetworkId();
    // Taken from the id already in the report instead of reading the setting again, so the id and
    // the status the page gets belong together.
    report["status"] = ZeroTierNetwork::networkStatus(report["networkId"].get<std::string>());
    report["isInstalled"] = isZeroTierInstalled();
    // Without a pinned install script the page does not offer the installation.
    report["installScriptPinned"] = !kivo::OutsideAddresses::zeroTierInstallScriptSha256().empty();
    std::cout << "SYNC FRONT END " << platform::ScriptCall::compactJson(report) << std::endl;
    AppData::shared().sender().send(platform::ScriptCall::withJson("onRemoteAccessStatus", report));
}

// Starts the chain that chmodAuthFiles ends. Any step that fails answers "onZeroTierInstallError"
// once and returns, so nothing after it runs; "onZeroTierInstallSuccess" is sent only when the
// last step is done.
void RemoteAccess::installZeroTier(const std::string& userName) {
    log("RemoteAccess: installZeroTier()");
    Installation installation{kivo::OutsideAddresses::zeroTierInstallScriptSha256(), userName};
    const std::string url = kivo::OutsideAddresses::zeroTierInstallScriptUrl();
    if (installation.expectedSha256.empty()) {
        shared().sender().send(platform::ScriptCall::withString(
            "showError", "ZeroTier cannot be installed from this build: no install-script digest is set"));
        answer("onZeroTierInstallError");
        return;
    }
    // Only a script fetched over https and pinned by a whole digest is ever run as root.
    if (!url.starts_with("https://") || !isHexDigest(installation.expectedSha256)) {
        answer("onZeroTierInstallError");
        return;
    }
    // "-f" turns an HTTP error into a failed exit instead of an error page in the output, and
    // "--proto =https" allows no other protocol. Without "-L" curl does not follow redirects, so
    // the address must serve the script directly. "--max-time" ends the transfer after 120
    // seconds.
    const auto download = runTool(platform::SystemTools::resolve("/usr/bin/curl"),
                                  {"-fsS", "--proto", "=https", "--max-time", "120", url});
    // The digest is taken over the bytes in memory, and those same bytes are written below. An
    // empty download is refused before any digest is compared.
    if (!download.succeeded || download.output.empty() ||
        !platform::Text::equalsIgnoringCase(platform::Sha256::hexDigest(download.output), installation.expectedSha256)) {
        answer("onZeroTierInstallError");
        return;
    }
    log("RemoteAccess: installZeroTier() successful");
    const std::string& path = shared().installPath();
    const std::string folder = parentFolder(path);
    if (!platform::FileManager::createDirectories(folder) ||
        !platform::FileManager::writeAtomically(path, download.output, 0600)) {
        log("RemoteAccess: installZeroTier() ERROR: The file \"" + path.substr(folder.size() + 1) +
            "\" couldn't be saved in the folder \"" + folder + "\".");
        answer("onZeroTierInstallError");
        return;
    }
    chmodInstallScript(installation);
}

// "+x" without a class letter respects the umask: with umask 022 the file goes from 0600 to 0711.
void RemoteAccess::chmodInstallScript(const Installation& installation) {
    log("RemoteAccess: chmodInstallScript()");
    const auto run = runTool(platform::SystemTools::resolve("/bin/chmod"), {"+x", shared().installPath()});
    if (!run.succeeded) {
        answer("onZeroTierInstallError");
        return;
    }
    log("RemoteAccess: chmodInstallScript() SUCCESS");
    executeInstallScript(installation);
}

// The digest is checked again here, as root and on the private copy, because the user's file could
// have changed since the download. The expected digest is lowercased to match what sha256sum
// prints. The "&&" links keep sh from starting when the copy or the comparison fails, and status
// is saved before the folder is removed, so the exit code is that of the chain and not of rm.
void RemoteAccess::executeInstallScript(const Installation& installation) {
    log("RemoteAccess: executeInstallScript()");
    // The copy is made as root without following a link, so the file checked is the file run.
    const std::string command =
        "folder=$(/usr/bin/mktemp -d) || exit 1; "
        "/bin/dd if=" + quote(shared().installPath()) + " of=\"$folder/install.sh\" iflag=nofollow status=none && "
        "[ \"$(/usr/bin/sha256sum \"$folder/install.sh\" | /usr/bin/cut -d ' ' -f 1)\" = " +
        quote(platform::Text::lowercased(installation.expectedSha256)) + " ] && /bin/sh \"$folder/install.sh\"; "
        "status=$?; /bin/rm -rf \"$folder\"; exit $status";
    if (runInstallStep("executeInstallScript", command)) {
        chmodAuthFiles(installation);
    }
}

void RemoteAccess::chmodAuthFiles(const Installation& installation) {
    log("RemoteAccess: chmodAuthFiles()");
    // Without a name from the caller, access goes to the account this process runs under.
    const std::string user = installation.userName.empty() ? currentUserName() : installation.userName;
    if (!isPortableUserName(user)) {
        log("RemoteAccess: chmodAuthFiles() ERROR: the user name is not usable: " + user);
        answer("onZeroTierInstallError");
        return;
    }
    const std::string support = platform::SystemPaths::resolve(platform::ZeroTierPlaces::kSupportFolder);
    // Adds read access for this one user through an ACL entry and leaves the files' owner and mode
    // classes in place. The "--" ends the options, so what follows is taken as paths.
    std::string command = "/usr/bin/setfacl -m " + quote("u:" + user + ":r") + " -- " +
                          quote(support + "/authtoken.secret") + " " + quote(support + "/zerotier-one.port");
    // The user must be able to pass through every folder above the files.
    std::string passages;
    for (std::string folder = support;; folder = parentFolder(folder)) {
        struct stat info {};
        // Only folders that lack the execute bit for others need an entry: 0700 is added, 0755 is
        // not. A folder that cannot be examined is passed over.
        if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) {
            passages += " " + quote(folder);
        }
        if (folder == "/") {
            break;
        }
    }
    // setfacl needs at least one path, so the second command is added only when some folder was
    // collected. Each piece in passages begins with a space, which separates the first path from
    // "--".
    if (!passages.empty()) {
        command += " && /usr/bin/setfacl -m " + quote("u:" + user + ":x") + " --" + passages;
    }
    if (runInstallStep("chmodAuthFiles", command)) {
        answer("onZeroTierInstallSuccess");
    }
}

// Has two ways to remove ZeroTier: its own uninstaller if one exists, else a purge of the package.
// Both end in a single administrator line, and each path through the method sends exactly one
// answer to the page.
void RemoteAccess::uninstallZeroTier() {
    const std::string uninstaller =
        platform::SystemPaths::resolve(platform::ZeroTierPlaces::kSupportFolder) + "/uninstall.sh";
    std::string command;
    struct stat info {};
    // A symbolic link counts as present here, even a dangling one, so it goes to the ownership
    // checks, which refuse it, and does not fall through to the package.
    if (::lstat(uninstaller.c_str(), &info) == 0) {
        if (!isSafeToRunAsRoot(uninstaller)) {
            answer("onZeroTierUninstallError");
            return;
        }
        command = "/bin/sh " + quote(uninstaller);
    } else {
        // ZeroTier's Linux package has no uninstaller of its own: the package is removed instead.
        const auto query = runTool(platform::SystemTools::resolve("/usr/bin/dpkg-query"),
                                   {"-W", "-f=${Status}", "zerotier-one"});
        // The full status text is needed: a package that was removed but left its configuration
        // behind reports "deinstall ok config-files", and the query still succeeds for it.
        if (!query.succeeded || query.output.find("install ok installed") == std::string::npos) {
            answer("onZeroTierUninstallError");
            return;
        }
        command = quote(platform::SystemTools::resolve("/usr/bin/dpkg")) + " --purge zerotier-one";
    }
    bool made = false;
    const auto error = runAsAdministrator(command, made);
    // No script made and a script that failed are the same to the page; success needs a script
    // that was made and ran without error.
    answer(made && !error ? "onZeroTierUninstallSuccess" : "onZeroTierUninstallError");
}

} // namespace vessamont
