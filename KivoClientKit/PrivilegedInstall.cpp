/*
 * Builds text only; nothing here runs it. command gives a shell chain joined with &&, so the first
 * failing step stops the rest, and scriptLine wraps such a chain for AppleScript. The quoting
 * order matters: paths for the shell first, then the whole command for the script string.
 */
#include "KivoClientKit/PrivilegedInstall.h"

#include <filesystem>

#include "Platform/system/AppleScript.h"
#include "Platform/system/ElevationCommand.h"
#include "Platform/system/ShellQuote.h"

namespace kivo {

std::string PrivilegedInstall::command(const std::string& source, const std::string& target) {
    using platform::ShellQuote;
    const std::string src = ShellQuote::quote(source);
    // Sits beside the target, so the final mv is a rename within one folder.
    const std::string fresh = ShellQuote::quote(target + ".vessamont-new");
    const std::string dst = ShellQuote::quote(target);
    std::string ownerCheck;
    if (platform::ElevationCommand::current().systemElevation()) {
        // Only the environment (VESSAMONT_SYSROOT) chose this folder: root writes into it only
        // when root owns it, so a setting cannot make root write where a user could.
        const std::string folder = std::filesystem::path(target).parent_path().string();
        const std::string quotedFolder = ShellQuote::quote(folder);
        // When stat itself fails, its output is empty and not 0, so the folder is refused as well.
        ownerCheck = "{ [ \"$(/usr/bin/stat -c %u -- " + quotedFolder + ")\" = 0 ] || { printf '%s\\n' " +
                     ShellQuote::quote(folder + ": not owned by root") + " >&2; exit 1; }; } && ";
    }
    // rm clears a leftover copy, because conv=excl makes dd fail on an existing file. Owner and
    // mode are set before mv, so the new file never appears under the target name without them.
    return ownerCheck + "/bin/rm -f " + fresh +                                                     //
           " && /bin/dd if=" + src + " of=" + fresh + " iflag=nofollow conv=excl status=none" //
           " && /bin/chown root:root " + fresh +                                       //
           " && /bin/chmod 644 " + fresh +                                             //
           " && /bin/mv -f " + fresh + " " + dst +                                     //
           " && /bin/rm -f " + src;
}

std::string PrivilegedInstall::scriptLine(const std::string& command) {
    return "do shell script \"" + platform::AppleScript::escapeForAppleScriptString(command) +
           "\" with administrator privileges\n";
}

} // namespace kivo
