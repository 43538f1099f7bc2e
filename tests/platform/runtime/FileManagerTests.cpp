/*
 * Checks file operations against real files in a temporary folder created for each test. The tests
 * set up a state, call FileManager, then compare the contents, inode, permissions or folder
 * listing that result. Much of it separates three ways of writing: in place, which keeps the
 * inode; anew, which puts a different file under the name; and atomically, which swaps in complete
 * contents and keeps the old mode. Failures are expected as return values.
 */
#include "Platform/runtime/FileManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::FileManager;
using testsupport::TestEnvironment;

namespace {

std::string tempDir() { return TestEnvironment::makeTempDir("files-"); }

} // namespace

TEST(FileManager, ReadsTextOnlyWhenThereIsValidUtf8) {
    const std::string dir = tempDir();
    const std::string good = TestEnvironment::writeFile(dir + "/good", "caf\xC3\xA9\nline\n");
    // C0 80 is an overlong encoding that UTF-8 forbids, so the text read refuses the whole file,
    // while the byte read below returns it unchanged.
    const std::string bad = TestEnvironment::writeFile(dir + "/bad", "ok\xC0\x80");
    EXPECT_EQ(FileManager::readUtf8(good), "caf\xC3\xA9\nline\n");
    EXPECT_EQ(FileManager::readUtf8(bad), std::nullopt);
    EXPECT_EQ(FileManager::readBytes(bad), "ok\xC0\x80");
    EXPECT_EQ(FileManager::readUtf8(dir + "/missing"), std::nullopt);
    EXPECT_EQ(FileManager::readUtf8(dir), std::nullopt);
    // An empty file gives an empty string, which stays distinct from the nullopt of a failed read.
    EXPECT_EQ(FileManager::readUtf8(TestEnvironment::writeFile(dir + "/empty", "")), "");
    // Root reads files whatever their mode, so the check would fail when the suite runs as root.
    if (::geteuid() != 0) {
        const std::string locked = TestEnvironment::writeFile(dir + "/locked", "secret");
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(FileManager::readUtf8(locked), std::nullopt);
    }
}

TEST(FileManager, WriteInPlaceKeepsTheFileAndCreatesAMissingOne) {
    const std::string dir = tempDir();
    // 22 bytes, longer than the new text: without truncation the file would keep its size and read
    // "newuch longer old text".
    const std::string path = TestEnvironment::writeFile(dir + "/f", "a much longer old text");
    const auto before = FileManager::identity(path);
    // The result is an error message, so nullopt is the success case.
    ASSERT_EQ(FileManager::writeInPlace(path, "new"), std::nullopt);
    const auto after = FileManager::identity(path);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_EQ(after->size, 3u);
    EXPECT_EQ(TestEnvironment::readFile(path), "new");

    EXPECT_EQ(FileManager::writeInPlace(dir + "/created", ""), std::nullopt);
    EXPECT_TRUE(FileManager::exists(dir + "/created"));
    // Parent folders are not created. The message is the quoted path followed by the system's text
    // for the error.
    EXPECT_EQ(FileManager::writeInPlace(dir + "/no/such/folder/f", "x"),
              "\"" + dir + "/no/such/folder/f\": No such file or directory");
}

TEST(FileManager, AppendInPlaceNeedsAnExistingFile) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/log", "one\n");
    EXPECT_TRUE(FileManager::appendInPlace(path, "two\n"));
    // Appending nothing still counts as success as long as the file exists.
    EXPECT_TRUE(FileManager::appendInPlace(path, ""));
    EXPECT_EQ(TestEnvironment::readFile(path), "one\ntwo\n");
    EXPECT_FALSE(FileManager::appendInPlace(dir + "/missing", "x"));
    EXPECT_FALSE(FileManager::exists(dir + "/missing"));
}

TEST(FileManager, CreateFileMakesTheFileAnew) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/f", "old");
    // Another name for the old file keeps it alive, so its inode cannot be reused.
    ASSERT_EQ(::link(path.c_str(), (dir + "/old-link").c_str()), 0);
    const auto before = FileManager::identity(path);
    ASSERT_TRUE(FileManager::createFile(path, "fresh"));
    // A different inode shows that the name now leads to another file. Truncating the old one
    // would have changed what the second link reads, too.
    EXPECT_NE(FileManager::identity(path)->inode, before->inode);
    EXPECT_EQ(TestEnvironment::readFile(path), "fresh");
    EXPECT_EQ(TestEnvironment::readFile(dir + "/old-link"), "old");

    // A symbolic link at the path is replaced, not followed.
    const std::string target = TestEnvironment::writeFile(dir + "/target", "untouched");
    fs::create_symlink(target, dir + "/link");
    ASSERT_TRUE(FileManager::createFile(dir + "/link", "own file"));
    EXPECT_FALSE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(TestEnvironment::readFile(target), "untouched");
    EXPECT_EQ(TestEnvironment::readFile(dir + "/link"), "own file");

    EXPECT_TRUE(FileManager::createFile(dir + "/new", ""));
    // Like the in-place write, this does not create parent folders.
    EXPECT_FALSE(FileManager::createFile(dir + "/no/such/folder/f", "x"));
}

TEST(FileManager, WriteAtomicallyReplacesWholeAndLeavesNoTemporaryFile) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/settings.json", "{\"old\":1}");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(FileManager::writeAtomically(path, "{\"new\":2}"));
    EXPECT_EQ(TestEnvironment::readFile(path), "{\"new\":2}");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits. The mode of the replaced file must carry over to the new
    // one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The listing must match exactly, so a leftover temporary file under whatever name would fail
    // here.
    EXPECT_EQ(FileManager::listDirectory(dir), std::vector<std::string>{"settings.json"});

    ASSERT_TRUE(FileManager::writeAtomically(dir + "/fresh", "x"));
    ASSERT_EQ(::stat((dir + "/fresh").c_str(), &st), 0);
    // 0044 selects the read bits for group and others. Under a umask of 022 a new file is 0644,
    // which leaves 0044; a mode of 0600 leaves 0.
    EXPECT_NE(st.st_mode & 0044, 0u) << "a new file gets the usual permissions, not mkstemp's 0600";

    EXPECT_FALSE(FileManager::writeAtomically(dir + "/no/such/folder/f", "x"));
    EXPECT_EQ(FileManager::listDirectory(dir), (std::vector<std::string>{"fresh", "settings.json"}));
}

TEST(FileManager, FoldersAndRemoval) {
    const std::string dir = tempDir();
    ASSERT_TRUE(FileManager::createDirectories(dir + "/a/b/c"));
    // A folder that is already there counts as success, so callers need not check first.
    EXPECT_TRUE(FileManager::createDirectories(dir + "/a/b/c"));
    EXPECT_TRUE(FileManager::isDirectory(dir + "/a/b"));
    TestEnvironment::writeFile(dir + "/a/zeta", "z");
    TestEnvironment::writeFile(dir + "/a/Alpha", "A");
    TestEnvironment::writeFile(dir + "/a/b/c/deep", "d");
    // Sorted, though created in the order b, zeta, Alpha, and one level deep: the file under b/c
    // is not listed.
    EXPECT_EQ(FileManager::listDirectory(dir + "/a"), (std::vector<std::string>{"Alpha", "b", "zeta"}));
    // A missing folder looks the same as an empty one to the caller.
    EXPECT_TRUE(FileManager::listDirectory(dir + "/missing").empty());

    EXPECT_FALSE(FileManager::isDirectory(dir + "/a/zeta"));
    EXPECT_TRUE(FileManager::exists(dir + "/a/zeta"));
    EXPECT_FALSE(FileManager::createDirectories(dir + "/a/zeta/below-a-file"));

    EXPECT_TRUE(FileManager::removeItem(dir + "/a/zeta").removed);
    EXPECT_FALSE(FileManager::exists(dir + "/a/zeta"));
    // Removal is not recursive. The result tells three outcomes apart: removed, missing, or failed
    // with an error text.
    const auto full = FileManager::removeItem(dir + "/a");
    EXPECT_FALSE(full.removed) << "a folder that holds anything stays";
    EXPECT_FALSE(full.missing);
    EXPECT_EQ(full.error, "\"" + dir + "/a\": Directory not empty");
    EXPECT_TRUE(FileManager::removeItem(dir + "/a/b/c/deep").removed);
    EXPECT_TRUE(FileManager::removeItem(dir + "/a/b/c").removed) << "an empty folder goes";
    EXPECT_FALSE(FileManager::exists(dir + "/a/b/c"));
    // An item that is already gone is reported as missing and carries no error, so a repeated
    // removal can be told from a failed one.
    const auto again = FileManager::removeItem(dir + "/a/b/c");
    EXPECT_FALSE(again.removed);
    EXPECT_TRUE(again.missing);
    EXPECT_EQ(again.error, std::nullopt);

    fs::create_symlink(dir + "/nowhere", dir + "/dangling");
    // exists() follows the link and finds no target, while removeItem() acts on the link itself.
    // Checking exists() before a removal would therefore leave dangling links behind.
    EXPECT_FALSE(FileManager::exists(dir + "/dangling"));
    EXPECT_TRUE(FileManager::removeItem(dir + "/dangling").removed);
    // A link to a folder goes; the folder and what it holds stay.
    const std::string kept = TestEnvironment::writeFile(dir + "/a/kept", "stays");
    fs::create_symlink(dir + "/a", dir + "/to-a");
    EXPECT_TRUE(FileManager::removeItem(dir + "/to-a").removed);
    EXPECT_EQ(TestEnvironment::readFile(kept), "stays");

    // A path through a file is an error, not a missing item.
    const auto through = FileManager::removeItem(kept + "/x");
    // A parent that is a plain file gives "Not a directory" rather than "No such file", and only
    // the latter kind counts as missing.
    EXPECT_FALSE(through.removed);
    EXPECT_FALSE(through.missing);
    EXPECT_EQ(through.error, "\"" + kept + "/x\": Not a directory");
}

TEST(FileManager, IdentityTellsDeviceInodeAndSize) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/f", "12345");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto id = FileManager::identity(path);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(id->inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(id->size, 5u);
    // Identities compare by value, and an untouched file gives an equal one each time.
    EXPECT_EQ(FileManager::identity(path), id);
    // A rewrite that keeps inode and size still shows (the change-time clock is coarse).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The new text is five bytes like the old one and is written in place, so neither inode nor
    // size can reveal the change. The identity has to carry something further for the comparison
    // below to differ.
    ASSERT_EQ(FileManager::writeInPlace(path, "54321"), std::nullopt);
    const auto rewritten = FileManager::identity(path);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->inode, id->inode);
    EXPECT_EQ(rewritten->size, id->size);
    EXPECT_NE(rewritten, id);
    EXPECT_EQ(FileManager::identity(dir + "/missing"), std::nullopt);
}
