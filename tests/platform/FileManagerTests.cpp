/*
 * Runs the static FileManager helpers against real files and checks the results by other means:
 * stat, hard links and TestEnvironment's own reader. The ways of writing are told apart by what
 * happens to the file underneath: writing or appending in place works on the existing file,
 * createFile puts a new inode at the path, and writeAtomically swaps in a whole replacement that
 * keeps the old permissions. Reading separates raw bytes from text, which must pass the UTF-8
 * check first. The tests that touch the disk ask for a temporary directory of their own, so the
 * exact directory listings hold.
 */
#include "Platform/FileManager.h"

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

TEST(FileManager, AcceptsOnlyStrictUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // The rejected rows sit next to accepted ones at each limit. ED 9F BF is U+D7FF, while ED A0
    // 80 would decode to D800, the first surrogate; F4 8F BF BF is U+10FFFF, while F4 90 80 80
    // would be 0x110000, one too far. The NUL row passes its length, 10, because a bare literal
    // would stop at the zero byte. "\xC3" "A" is split because A is a hex digit and would
    // otherwise join the escape.
    const std::vector<Case> cases = {
        {"", true, "empty"},
        {"plain ascii\n", true, "ascii"},
        {std::string("nul\0inside", 10), true, "NUL is a character"},
        {"\xC3\xA9", true, "two bytes"},
        {"\xE2\x82\xAC", true, "three bytes"},
        {"\xF0\x9D\x84\x9E", true, "four bytes"},
        {"\xEF\xBF\xBD", true, "U+FFFD"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xED\x9F\xBF", true, "U+D7FF"},
        {"\xEE\x80\x80", true, "U+E000"},
        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong two bytes"},
        {"\xE0\x80\xAF", false, "overlong slash"},
        {"\xF0\x82\x82\xAC", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "surrogate D800"},
        {"\xED\xBF\xBF", false, "surrogate DFFF"},
        {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "five bytes"},
        {"\x80", false, "lone continuation"},
        {"abc\xE2\x82", false, "truncated at end"},
        {"\xC3" "A", false, "missing continuation"},
        {"\xFF", false, "FF"},
        {"\xFE", false, "FE"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label names
    // the row that failed.
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::isValidUtf8(c.bytes), c.valid) << c.what;
    }
}

TEST(FileManager, ReadsTextOnlyWhenThereIsValidUtf8) {
    const std::string dir = tempDir();
    const std::string good = TestEnvironment::writeFile(dir + "/good", "caf\xC3\xA9\nline\n");
    const std::string bad = TestEnvironment::writeFile(dir + "/bad", "ok\xC0\x80");
    EXPECT_EQ(FileManager::readUtf8(good), "caf\xC3\xA9\nline\n");
    EXPECT_EQ(FileManager::readUtf8(bad), std::nullopt);
    // The same file comes back byte for byte here, so the refusal one line up is due to its
    // content and not to a failed read.
    EXPECT_EQ(FileManager::readBytes(bad), "ok\xC0\x80");
    EXPECT_EQ(FileManager::readUtf8(dir + "/missing"), std::nullopt);
    // A directory exists but holds no text to read, so it counts as a failure like the missing
    // path.
    EXPECT_EQ(FileManager::readUtf8(dir), std::nullopt);
    // An empty file gives an optional that holds an empty string. Callers must test the optional
    // itself, not the length, to notice a failed read.
    EXPECT_EQ(FileManager::readUtf8(TestEnvironment::writeFile(dir + "/empty", "")), "");
    // Root reads files whatever their mode bits say, so the permission case would fail when the
    // tests run as root.
    if (::geteuid() != 0) {
        const std::string locked = TestEnvironment::writeFile(dir + "/locked", "secret");
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(FileManager::readUtf8(locked), std::nullopt);
    }
}

TEST(FileManager, WriteInPlaceKeepsTheFileAndCreatesAMissingOne) {
    const std::string dir = tempDir();
    // The old text has 22 bytes and the new one 3. Without truncation the file would keep its old
    // tail and a size of 22.
    const std::string path = TestEnvironment::writeFile(dir + "/f", "a much longer old text");
    const auto before = FileManager::identity(path);
    ASSERT_TRUE(FileManager::writeInPlace(path, "new"));
    const auto after = FileManager::identity(path);
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_EQ(after->size, 3u);
    EXPECT_EQ(TestEnvironment::readFile(path), "new");

    EXPECT_TRUE(FileManager::writeInPlace(dir + "/created", ""));
    EXPECT_TRUE(FileManager::exists(dir + "/created"));
    // Only the file itself is created; missing parent folders make the write fail.
    EXPECT_FALSE(FileManager::writeInPlace(dir + "/no/such/folder/f", "x"));
}

TEST(FileManager, AppendInPlaceNeedsAnExistingFile) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/log", "one\n");
    EXPECT_TRUE(FileManager::appendInPlace(path, "two\n"));
    // Appending nothing succeeds and leaves the content as it was, which the comparison below
    // confirms.
    EXPECT_TRUE(FileManager::appendInPlace(path, ""));
    EXPECT_EQ(TestEnvironment::readFile(path), "one\ntwo\n");
    EXPECT_FALSE(FileManager::appendInPlace(dir + "/missing", "x"));
    // The failed append must not leave an empty file behind, as opening in a creating mode would.
    EXPECT_FALSE(FileManager::exists(dir + "/missing"));
}

TEST(FileManager, CreateFileMakesTheFileAnew) {
    const std::string dir = tempDir();
    const std::string path = TestEnvironment::writeFile(dir + "/f", "old");
    // Another name for the old file keeps it alive, so its inode cannot be reused.
    ASSERT_EQ(::link(path.c_str(), (dir + "/old-link").c_str()), 0);
    const auto before = FileManager::identity(path);
    ASSERT_TRUE(FileManager::createFile(path, "fresh"));
    EXPECT_NE(FileManager::identity(path)->inode, before->inode);
    EXPECT_EQ(TestEnvironment::readFile(path), "fresh");
    // The second name still leads to the old inode. Had createFile truncated that file instead of
    // making another, this would read "fresh".
    EXPECT_EQ(TestEnvironment::readFile(dir + "/old-link"), "old");

    // A symbolic link at the path is replaced, not followed.
    const std::string target = TestEnvironment::writeFile(dir + "/target", "untouched");
    fs::create_symlink(target, dir + "/link");
    ASSERT_TRUE(FileManager::createFile(dir + "/link", "own file"));
    // is_symlink looks at the path itself without following it, so this shows that a regular file
    // has taken the link's place.
    EXPECT_FALSE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(TestEnvironment::readFile(target), "untouched");
    EXPECT_EQ(TestEnvironment::readFile(dir + "/link"), "own file");

    EXPECT_TRUE(FileManager::createFile(dir + "/new", ""));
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
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits. The
    // replacement is a new file, so 0640 has to be carried over from the old one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Comparing the whole listing catches a leftover temporary file under whatever name it had.
    EXPECT_EQ(FileManager::listDirectory(dir), std::vector<std::string>{"settings.json"});

    ASSERT_TRUE(FileManager::writeAtomically(dir + "/fresh", "x"));
    ASSERT_EQ(::stat((dir + "/fresh").c_str(), &st), 0);
    // 0044 selects the read bits of group and others. Mode 0644 gives 0044 and passes, 0600 gives
    // 0 and fails; a umask of 077 would make this check fail too.
    EXPECT_NE(st.st_mode & 0044, 0u) << "a new file gets the usual permissions, not mkstemp's 0600";

    EXPECT_FALSE(FileManager::writeAtomically(dir + "/no/such/folder/f", "x"));
    // The failed write has left nothing in this directory either.
    EXPECT_EQ(FileManager::listDirectory(dir), (std::vector<std::string>{"fresh", "settings.json"}));
}

TEST(FileManager, FoldersAndRemoval) {
    const std::string dir = tempDir();
    ASSERT_TRUE(FileManager::createDirectories(dir + "/a/b/c"));
    // Creating a path that is already there counts as success, so callers need not check first.
    EXPECT_TRUE(FileManager::createDirectories(dir + "/a/b/c"));
    EXPECT_TRUE(FileManager::isDirectory(dir + "/a/b"));
    TestEnvironment::writeFile(dir + "/a/zeta", "z");
    TestEnvironment::writeFile(dir + "/a/Alpha", "A");
    TestEnvironment::writeFile(dir + "/a/b/c/deep", "d");
    // The names come back sorted, not in the order of creation, and only direct children count:
    // folder b is listed, the file deep inside it is not.
    EXPECT_EQ(FileManager::listDirectory(dir + "/a"), (std::vector<std::string>{"Alpha", "b", "zeta"}));
    // A missing folder gives an empty list and no error, so an empty result does not prove that
    // the folder exists.
    EXPECT_TRUE(FileManager::listDirectory(dir + "/missing").empty());

    EXPECT_FALSE(FileManager::isDirectory(dir + "/a/zeta"));
    EXPECT_TRUE(FileManager::exists(dir + "/a/zeta"));
    EXPECT_FALSE(FileManager::createDirectories(dir + "/a/zeta/below-a-file"));

    EXPECT_TRUE(FileManager::remove(dir + "/a/zeta"));
    EXPECT_FALSE(FileManager::exists(dir + "/a/zeta"));
    // The folder still holds c/deep, so removal has to take the whole tree.
    EXPECT_TRUE(FileManager::remove(dir + "/a/b"));
    EXPECT_FALSE(FileManager::exists(dir + "/a/b"));
    // Unlike repeated creation, removing what is already gone reports false.
    EXPECT_FALSE(FileManager::remove(dir + "/a/b"));

    fs::create_symlink(dir + "/nowhere", dir + "/dangling");
    // exists follows the link and finds no target, while remove acts on the link itself. A false
    // from exists therefore does not mean that the name is free.
    EXPECT_FALSE(FileManager::exists(dir + "/dangling"));
    EXPECT_TRUE(FileManager::remove(dir + "/dangling"));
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
    // Two looks at an untouched file compare equal, so the difference found after the rewrite
    // below comes from the rewrite.
    EXPECT_EQ(FileManager::identity(path), id);
    // A rewrite that keeps inode and size still shows (the change-time clock is coarse).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(FileManager::writeInPlace(path, "54321"));
    const auto rewritten = FileManager::identity(path);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->inode, id->inode);
    EXPECT_EQ(rewritten->size, id->size);
    EXPECT_NE(rewritten, id);
    EXPECT_EQ(FileManager::identity(dir + "/missing"), std::nullopt);
}
