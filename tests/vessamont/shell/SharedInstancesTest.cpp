// The application's shared objects stay until the process has ended: at exit, detached workers and
// GTK may still reach them, and the web view one of them holds must not be torn down by static
// destruction after the toolkit has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Vessamont_Connect/discovery/BonjoourDiscovery.h"
#include "Vessamont_Connect/shell/Resources.h"
#include "support/RecordingWebView.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::TestEnvironment;

// Writes a file when it goes.
class DestructionProbe : public testsupport::RecordingWebView {
public:
    explicit DestructionProbe(std::string marker) : marker_(std::move(marker)) {}
    ~DestructionProbe() override { TestEnvironment::writeFile(marker_, "destroyed"); }

private:
    std::string marker_;
};

TEST(SharedInstancesDeathTest, ResourcesKeepsItsWebViewThroughExit) {
    const std::string marker = TestEnvironment::makeTempDir("exit-") + "/web-view-destroyed";
    EXPECT_EXIT(
        {
            auto view = std::make_shared<DestructionProbe>(marker);
            vessamont::Resources::shared().setWebview(view);
            view.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the web view was destroyed while the process exited";
}

// Watches the shared discovery from an object made before it, so destroyed after it, were it
// destroyed at exit at all.
[[noreturn]] void exitWatchingTheDiscovery(const std::string& marker) {
    struct Watch {
        std::string marker;
        std::weak_ptr<vessamont::BonjoourDiscovery> discovery;
        ~Watch() {
            if (discovery.expired()) {
                TestEnvironment::writeFile(marker, "destroyed");
            }
        }
    };
    static Watch watch{marker, {}};
    watch.discovery = vessamont::BonjoourDiscovery::shared();
    std::exit(0);
}

TEST(SharedInstancesDeathTest, TheDiscoveryOutlivesStaticDestruction) {
    const std::string marker = TestEnvironment::makeTempDir("exit-") + "/discovery-destroyed";
    EXPECT_EXIT(exitWatchingTheDiscovery(marker), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the discovery was destroyed while the process exited";
}

} // namespace
