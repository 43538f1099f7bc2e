// What the share stand-ins print (smbutil view, showmount -e) read back by the share list's readers:
// every share printed comes back with its whole name, and nothing else does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/runtime/Text.h"
#include "Platform/tools/ShowmountTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Vessamont_Connect/shares/Shares.h"

using platform::tools::ShowmountTool;
using platform::tools::SmbUtilTool;
using vessamont::Shares;

namespace {

// Feeds tables of entries to a printer, SmbUtilTool::viewTable or ShowmountTool::exportList, and
// hands the text straight to the matching parser in Shares. A case names what the parser must
// return, in order, and how many entries the printer must refuse. After the loop, one refused
// entry is printed alone to pin the wording of its leftOut note. The cases share no state, so a
// new one needs only a table row.
struct ViewCase {
    const char* what;
    std::vector<SmbUtilTool::ViewEntry> entries;
    std::vector<std::string> names; // the disk shares the list reads back
    // Counts entries the printer refuses. Pipes and printers are printed, so they are absent from
    // names without adding to this number.
    std::size_t leftOut;
};

TEST(ShareToolText, SmbViewReadsBackEveryDiskShareWhole) {
    const std::string long60(60, 'L');
    // 47 and 48 bytes lie on either side of the width from which a name widens the column.
    const std::string name47(47, 'a');
    const std::string name48(48, 'b');
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) {
            s += "\xC3\x89"; // É: 60 bytes in all
        }
        return s;
    }();
    // The forged comment is built to hit the type column: after its line feed come "fake" and 44
    // blanks, 48 bytes, and then "Disk". Printed raw, that would look like a row for a disk share
    // called "fake". In the accents case a name has 60 bytes but only 30 characters before " x",
    // so measuring the column in characters on one side and bytes on the other would cut it.
    const std::vector<ViewCase> cases = {
        {"a name of 48 bytes or more widens the column",
         {{"media", "Disk", "x"}, {long60, "Disk", "long"}, {"IPC$", "Pipe", "IPC"}},
         {"media", long60},
         0},
        {"names at the column's edge", {{name47, "Disk", ""}, {name48, "Disk", ""}}, {name47, name48}, 0},
        {"a long name of several-byte characters", {{accents + " x", "Disk", "y"}}, {accents + " x"}, 0},
        {"a comment's line feed starts no share of its own",
         {{"office", "Printer", "hall\nfake" + std::string(44, ' ') + "Disk    forged"}, {"media", "Disk", "a\r\nb"}},
         {"media"},
         0},
        {"control characters in names are replaced",
         {{"a\tb", "Disk", ""}, {"x\ry", "Disk", ""}, {"line\nDisk", "Disk", ""}},
         {"a?b", "x?y", "line?Disk"},
         0},
        {"a name that is not UTF-8 is left out alone",
         {{"media", "Disk", ""}, {"bad\xFF\xFEname", "Disk", ""}, {"Time Machine", "Disk", ""}},
         {"media", "Time Machine"},
         1},
        {"a comment that is not UTF-8 hides nothing", {{"media", "Disk", "caf\xE9"}}, {"media"}, 0},
        {"a name ending in a blank is left out, a leading blank kept",
         {{"trail ", "Disk", ""}, {" lead", "Disk", ""}},
         {" lead"},
         1},
        {"the word Disk in a comment or a name marks no share",
         {{"Disk", "Pipe", "Disk"}, {"printer", "Printer", "Disk Disk"}},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = SmbUtilTool::viewTable(c.entries);
        EXPECT_TRUE(platform::Text::isValidUtf8(table.text)) << "the share list drops output that is not UTF-8";
        EXPECT_EQ(Shares::parseSmbView(table.text), c.names) << table.text;
        EXPECT_EQ(table.leftOut.size(), c.leftOut);
        // The count covers printed rows of any type: the IPC$ case gives 3 - 0 = 3, the trailing
        // blank case 2 - 1, worded "1 shares listed". The line feed put before it below makes sure
        // the count has a line to itself.
        const auto count = std::to_string(c.entries.size() - c.leftOut) + " shares listed\n";
        EXPECT_TRUE(table.text.ends_with("\n" + count)) << table.text;
    }
    // The note names the share, escaped, and says why.
    const auto table = SmbUtilTool::viewTable({{"bad\xFF\n", "Disk", ""}});
    ASSERT_EQ(table.leftOut.size(), 1U);
    // The byte FF turns into U+FFFD and the line feed into a backslash and an n, so the note stays
    // valid UTF-8 on one line.
    EXPECT_EQ(table.leftOut.front(), "leaving out the share \"bad\xEF\xBF\xBD\\n\": its name is not UTF-8");
}

struct ExportCase {
    const char* what;
    std::vector<ShowmountTool::Export> exports;
    std::vector<std::string> paths; // as the list reads them: without the pool's "/mnt/"
    std::size_t leftOut;
};

TEST(ShareToolText, ShowmountExportsReadBackWholeOrAreLeftOut) {
    const std::string deep = "/mnt/" + std::string(50, 'd') + "/media";
    // Only a leading "/mnt/" is stripped, so "/mnt" and "/data/x" come back unchanged. Odd clients
    // do not cost an export its place, unless the line would hold the header's words in the
    // header's order: "Exports" then "List" as clients, or a path ending in "-exports" before the
    // client "list".
    const std::vector<ExportCase> cases = {
        {"plain exports, open and limited",
         {{"/mnt/tank/media", {}}, {"/data/x", {"172.27.12.0/24", "host-a"}}, {"/mnt", {"*"}}},
         {"tank/media", "/data/x", "/mnt"},
         0},
        {"a path longer than the column", {{deep, {}}}, {deep.substr(5)}, 0},
        {"a path with a blank is left out, the others kept",
         {{"/mnt/My Share", {}}, {"/mnt/tank/media", {}}},
         {"tank/media"},
         1},
        {"a control character in a path", {{"/mnt/a\nb", {}}, {"/mnt/c\td", {}}, {"/mnt/ok", {}}}, {"ok"}, 2},
        {"a path that is not UTF-8 is left out alone",
         {{"/mnt/caf\xE9", {}}, {"/mnt/tank/media", {}}},
         {"tank/media"},
         1},
        {"an empty path", {{"", {}}, {"/mnt/x", {}}}, {"x"}, 1},
        {"clients with control characters, blanks or other bytes",
         {{"/mnt/x", {"a\nb", "c d", "\xFF"}}},
         {"x"},
         0},
        {"clients that would read as the header",
         {{"/mnt/x", {"Exports", "List"}}, {"/mnt/" + std::string(22, 'e') + "-exports", {"list"}}, {"/mnt/y", {}}},
         {"y"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto list = ShowmountTool::exportList("fennestra", c.exports);
        EXPECT_TRUE(list.text.starts_with("Exports list on fennestra:\n")) << list.text;
        EXPECT_TRUE(platform::Text::isValidUtf8(list.text));
        EXPECT_EQ(Shares::parseExports(list.text), c.paths) << list.text;
        EXPECT_EQ(list.leftOut.size(), c.leftOut);
    }
    const auto list = ShowmountTool::exportList("fennestra", {{"/mnt/My Share", {}}});
    // With its only export refused, the text is still a header line, not empty output.
    EXPECT_EQ(list.text, "Exports list on fennestra:\n");
    ASSERT_EQ(list.leftOut.size(), 1U);
    EXPECT_EQ(list.leftOut.front(), "leaving out the export \"/mnt/My Share\": its path holds a blank or a control character");
}

} // namespace
