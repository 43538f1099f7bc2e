#include "KivoClientKit/PrivilegedInstall.h"

#include "Platform/AppleScript.h"
#include "Platform/ShellQuote.h"

namespace kivo {

std::string PrivilegedInstall::command(const std::string& source, const std::string& target) {
    using platform::ShellQuote;
    const std::string src = ShellQuote::quote(source);
    const std::string fresh = ShellQuote::quote(target + ".vessamont-new");
    const std::string dst = ShellQuote::quote(target);
    return "/bin/rm -f " + fresh +                                                     //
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
