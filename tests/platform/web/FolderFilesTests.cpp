// The files of a folder read by their path inside it: links only as far as they stay inside, a
// folder answered by its index, nothing that is not a regular file (and no wait on a FIFO).
#include "Platform/web/FolderFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "support/TestEnvironment.h"

using platform::FolderFiles;
using testsupport::TestEnvironment;

namespace {

class FolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestEnvironment::makeTempDir("folder-files");
        folder = root + "/build";
        TestEnvironment::writeFile(folder + "/index.html", "top index");
        TestEnvironment::writeFile(folder + "/js/app.js", "0123456789abcdef");
        TestEnvironment::writeFile(folder + "/sub/index.html", "sub index");
        TestEnvironment::writeFile(folder + "/empty.txt", "");
        TestEnvironment::writeFile(root + "/secret.txt", "outside");
        std::filesystem::create_directories(folder + "/bare");
        std::filesystem::create_symlink("js/app.js", folder + "/relative.js");
        std::filesystem::create_symlink(folder + "/js/app.js", folder + "/absolute.js");
        std::filesystem::create_symlink("../secret.txt", folder + "/leak.txt");
        std::filesystem::create_symlink(root + "/secret.txt", folder + "/absoluteLeak.txt");
        std::filesystem::create_symlink(root, folder + "/up");
        std::filesystem::create_symlink("sub", folder + "/linkedSub");
        std::filesystem::create_symlink("loop", folder + "/loop");
        ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    }

    std::string root;
    std::string folder;
};

TEST_F(FolderFilesTest, ReadsOnlyRegularFilesInsideTheFolder) {
    struct Case {
        std::string path;
        std::optional<std::string> content;
        std::string name;
    };
    const Case cases[] = {
        {"/", "top index", "index.html"},
        {"", "top index", "index.html"},
        {"/js/app.js", "0123456789abcdef", "js/app.js"},
        {"//js/app.js", "0123456789abcdef", "js/app.js"},
        {"/sub", "sub index", "sub/index.html"},
        {"/sub/", "sub index", "sub/index.html"},
        {"/linkedSub/", "sub index", "linkedSub/index.html"},
        {"/relative.js", "0123456789abcdef", "relative.js"},  // a link that stays inside
        {"/absolute.js", "0123456789abcdef", "absolute.js"},  // the same, by its full path
        {"/sub/../js/app.js", "0123456789abcdef", "sub/../js/app.js"},
        {"/empty.txt", "", "empty.txt"},
        {"/missing.html", std::nullopt, ""},
        {"/bare/", std::nullopt, ""},             // a folder without an index
        {"/../secret.txt", std::nullopt, ""},     // leaves the folder
        {"/sub/../../secret.txt", std::nullopt, ""},
        {"/leak.txt", std::nullopt, ""},          // a link that leads out
        {"/absoluteLeak.txt", std::nullopt, ""},
        {"/up/secret.txt", std::nullopt, ""},     // a linked folder that leads out
        {"/up/build/index.html", "top index", "up/build/index.html"}, // ... and back in
        {"/loop", std::nullopt, ""},
        {"/pipe", std::nullopt, ""},              // not a regular file: no wait for a writer
        {std::string("/js/app.js\0x", 12), std::nullopt, ""},
    };
    const FolderFiles files(folder, "index.html");
    EXPECT_EQ(files.folder(), std::filesystem::canonical(folder).string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = std::async(std::launch::async, [&] { return files.read(c.path); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waits";
            // A writer at the FIFO's other end lets the waiting open return.
            const int writer = open((folder + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
            read.wait();
            close(writer);
        }
        const auto file = read.get();
        ASSERT_EQ(file.has_value(), c.content.has_value());
        if (file) {
            EXPECT_EQ(file->content, *c.content);
            EXPECT_EQ(file->name, c.name);
        }
    }
}

TEST_F(FolderFilesTest, ReadsAFileWholeWhateverItsSize) {
    std::string big(300'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    TestEnvironment::writeFile(folder + "/big.bin", big);
    const FolderFiles files(folder, "index.html");
    const auto file = files.read("/big.bin");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->content, big);
    // One allocation of the file's size, not one grown past it to find the end.
    EXPECT_EQ(file->content.capacity(), big.size());
    // The file changes between reads: each read sees it as it is.
    TestEnvironment::writeFile(folder + "/big.bin", "small now");
    EXPECT_EQ(files.read("/big.bin")->content, "small now");
}

TEST(FolderFilesWithoutFolderTest, AMissingFolderHasNoFiles) {
    const std::string missing = TestEnvironment::makeTempDir("folder-files") + "/none";
    const FolderFiles files(missing, "index.html");
    EXPECT_EQ(files.read("/"), std::nullopt);
    EXPECT_EQ(files.read("/index.html"), std::nullopt);
    // Made later, it still has none: the folder is the one there was at the start.
    TestEnvironment::writeFile(missing + "/index.html", "late");
    EXPECT_EQ(files.read("/index.html"), std::nullopt);
}

} // namespace
