/*
 * Checks the opening, creating, replacing, tail reading and UTF-8 checking of files that must be
 * regular ones. The first test lays out one folder with each kind of entry and works through it in
 * order, so its later steps depend on what the earlier ones left, such as the single "x" added to
 * the target. The other two rewrite one file for each row and open it anew.
 */
#include "Platform/runtime/RegularFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::RegularFile;
using testsupport::TestEnvironment;

namespace {

// Looks at the entry itself and does not follow a link. The mask drops the file type and keeps the
// permission bits; a failed lookup gives 0, which cannot pass for the expected 0600.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

} // namespace

TEST(RegularFileTest, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
    const auto folder = TestEnvironment::makeTempDir("regular-");
    const auto target = TestEnvironment::writeFile(folder + "/target", "target text\n");
    // Nobody holds the other end of this pipe, so an ordinary blocking open would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(target, folder + "/link");
    fs::create_symlink(folder + "/nowhere", folder + "/dangling");
    fs::create_directory(folder + "/dir");

    const struct {
        const char* name;
        RegularFile::Status status;
    } cases[] = {
        {"target", RegularFile::Status::opened},       {"missing", RegularFile::Status::missing},
        {"fifo", RegularFile::Status::notRegular},     {"link", RegularFile::Status::notRegular},
        {"dangling", RegularFile::Status::notRegular}, {"dir", RegularFile::Status::notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = RegularFile::openExisting(folder + "/" + c.name);
        EXPECT_EQ(file.status(), c.status);
        EXPECT_EQ(file.append("x"), c.status == RegularFile::Status::opened);
    }
    // Exactly one "x" was added, by the "target" row. Had the "link" row been followed, there
    // would be two.
    EXPECT_EQ(TestEnvironment::readFile(target), "target text\nx");

    // A new file is made only where nothing is, with exactly the mode asked for.
    EXPECT_FALSE(RegularFile::createEmpty(folder + "/new", 0600).has_value());
    EXPECT_EQ(modeOf(folder + "/new"), 0600u);
    EXPECT_TRUE(RegularFile::createEmpty(folder + "/dangling", 0600).has_value()) << "a link is not followed";
    EXPECT_FALSE(fs::exists(folder + "/nowhere"));

    // Replacing puts a new file in place of a link; what it named stays as it was.
    EXPECT_TRUE(RegularFile::replaceWithEmpty(folder + "/link", 0600));
    EXPECT_EQ(RegularFile::openExisting(folder + "/link").status(), RegularFile::Status::opened);
    EXPECT_EQ(modeOf(folder + "/link"), 0600u);
    EXPECT_EQ(TestEnvironment::readFile(target), "target text\nx");
    // Replacing needs something there that is not a folder, and a missing path is not created as a
    // side effect.
    EXPECT_FALSE(RegularFile::replaceWithEmpty(folder + "/dir", 0600));
    EXPECT_FALSE(RegularFile::replaceWithEmpty(folder + "/missing", 0600));
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}

TEST(RegularFileTest, TheTailStartsAtALineAndStaysWithinTheLimit) {
    const auto path = TestEnvironment::makeTempDir("tail-") + "/log";
    const struct {
        const char* content;
        std::uint64_t limit;
        const char* tail;
    } cases[] = {
        {"abc\ndef\n", 100, "abc\ndef\n"}, // the whole file fits
        {"abc\ndef\n", 8, "abc\ndef\n"},   // exactly the limit
        {"abc\ndef\n", 7, "def\n"},        // one byte too many: the first line goes whole
        {"abc\ndef\n", 4, "def\n"},        // the byte before the window is a line feed
        {"abc\ndef\n", 3, ""},             // no whole line fits
        {"abc\ndef", 3, "def"},            // a last line without a line feed
        {"abcdefgh", 4, ""},               // one long line
        {"", 4, ""},
    };
    // With limit 7 the window begins at "bc", inside the first line, so that line is left out.
    // With limit 4 it begins at "def" right after a line feed, so nothing is cut and the line
    // stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " / " + std::to_string(c.limit));
        TestEnvironment::writeFile(path, c.content);
        EXPECT_EQ(RegularFile::openExisting(path).readTail(c.limit), c.tail);
    }
}

TEST(RegularFileTest, Utf8IsCheckedAcrossThePiecesItIsReadIn) {
    const auto path = TestEnvironment::makeTempDir("utf8-") + "/log";
    // The rows meet a boundary only if the reader takes pieces of this size, so the two must
    // change together. With piece - 1 letters in front, the first byte of the three-byte character
    // ends one piece and the other two begin the next; with piece - 2, four bytes split in half.
    const std::size_t piece = 1 << 20;
    const struct {
        const char* what;
        std::string content;
        bool valid;
    } cases[] = {
        {"a character across the first piece's end", std::string(piece - 1, 'a') + "\xE2\x82\xAC" + "tail", true},
        {"a four-byte character across it", std::string(piece - 2, 'a') + "\xF0\x9F\x98\x80", true},
        {"a cut character at the very end", std::string(piece - 1, 'a') + "\xE2\x82", false},
        {"a bad byte in the second piece", std::string(piece + 10, 'a') + "\xFF", false},
        {"an overlong form across the end", std::string(piece - 1, 'a') + "\xC0\x80", false},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnvironment::writeFile(path, c.content);
        EXPECT_EQ(RegularFile::openExisting(path).isValidUtf8(), c.valid);
    }
}
