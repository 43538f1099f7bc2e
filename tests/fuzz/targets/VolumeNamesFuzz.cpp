// GVfs mount roots as the workspace reads them for volume names, and share names on their way
// into a mount address and back. Promises: a root's volume name is its last non-empty segment; the
// name of a share mounted at the address built for it is the share's name (no NUL in it); an ASCII
// share name folds to its lower case.
#include <string>

#include "FuzzTarget.h"
#include "Platform/network/Workspace.h"
#include "Vessamont_Connect/shares/Share.h"

VESSAMONT_FUZZ_TARGET(volume_names) {
    using platform::Workspace;
    const std::string text(input);
    if (const auto root = Workspace::parseRoot(text)) {
        for (const auto& segment : root->segments) {
            fuzzing::promise(!segment.empty(), "an empty segment of a root");
        }
        const std::string name = Workspace::volumeName(text, false, "local name");
        fuzzing::promise(name == (root->segments.empty() ? "local name" : root->segments.back()),
                         "a volume name that is not the root's last segment");
    }
    // "." and ".." are dot segments of any address (no server has such a share).
    if (!text.empty() && text.find('\0') == std::string::npos && text != "." && text != "..") {
        const std::string address = vessamont::Share::smbMountURL(text);
        fuzzing::promise(Workspace::volumeName(address, false, "") == text,
                         "a share mounted at its own address bears another name");
    }
    // GVfs's own folding is what it must match, so only the ASCII part is promised here.
    const std::string folded = Workspace::foldedShareName(text);
    bool ascii = true;
    std::string lower = text;
    for (char& c : lower) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    fuzzing::promise(!ascii || text.find('\0') != std::string::npos || folded == lower,
                     "an ASCII name folded other than to lower case");
}
