// The modal alert on a private display: shown on the main thread in front of the active window,
// while the calling worker waits for the user's answer.
#include "Platform/desktop/ModalAlert.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "Platform/runtime/Dispatch.h"
#include "support/AlertDismisser.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"

using namespace std::chrono_literals;
using testsupport::AlertDismisser;
using testsupport::runMainUntil;

namespace {

// Shares one private display among the tests of the suite. If the display or GTK cannot be
// started, the pointer stays null and each test is skipped instead of failing.
class ModalAlertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = testsupport::PrivateDisplay::start().release();
        if (display != nullptr) {
            // DISPLAY has to be set before gtk_init_check, which opens the display named there.
            setenv("DISPLAY", display->name().c_str(), 1);
            if (!gtk_init_check(nullptr, nullptr)) {
                delete display;
                display = nullptr;
            }
        }
    }
    void SetUp() override {
        if (display == nullptr) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
    }
    static testsupport::PrivateDisplay* display;
};

testsupport::PrivateDisplay* ModalAlertTest::display = nullptr;

TEST_F(ModalAlertTest, FromAWorkerItShowsOnTheMainThreadAndTheWorkerWaitsForTheAnswer) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vessamont Connect");
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));

    // Has to be in place before the alert appears, since nobody else answers it; 1 is the index of
    // "Cancel".
    AlertDismisser dismisser(1);
    platform::ModalAlert alert;
    alert.messageText = "Remove the share?";
    alert.informativeText = "It stays on the server.";
    alert.buttons = {"Remove", "Cancel"};
    std::future<int> answer;
    bool waitedWhileShown = false;
    int shownWhileUp = 0;
    // The callback reads answer by reference, although it is assigned further down. That works
    // because the alert comes up on the main thread, which gets there only in runMainUntil, after
    // the assignment.
    dismisser.setOnShown([&](const AlertDismisser::Seen&) {
        shownWhileUp = platform::ModalAlert::shownCount();
        // A timeout means that the worker is still held in runModal. The wait is bounded because
        // it blocks the main thread, which the worker needs for its answer.
        waitedWhileShown = answer.wait_for(200ms) == std::future_status::timeout;
    });
    // launch::async forces a real thread; a deferred task would never become ready under wait_for.
    answer = std::async(std::launch::async, [&] {
        EXPECT_FALSE(platform::DispatchQueue::isMainThread());
        return alert.runModal();
    });
    // Keeps the main loop turning while it polls, because the alert can neither appear nor be
    // answered without it.
    ASSERT_TRUE(runMainUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 5s))
        << "the alert was never answered";
    EXPECT_EQ(answer.get(), 1);
    ASSERT_EQ(dismisser.seen().size(), 1u);
    // Up on the main thread, while the worker still waited.
    EXPECT_EQ(shownWhileUp, 1);
    EXPECT_TRUE(waitedWhileShown);
    EXPECT_EQ(platform::ModalAlert::shownCount(), 0);
    const auto& seen = dismisser.seen().front();
    EXPECT_EQ(seen.messageText, "Remove the share?");
    EXPECT_EQ(seen.informativeText, "It stays on the server.");
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.hadParent);
    EXPECT_EQ(seen.parentTitle, "Vessamont Connect");
    gtk_widget_destroy(window);
}

TEST_F(ModalAlertTest, OnTheMainThreadItRunsItsOwnLoopWithOneOkByDefault) {
    platform::ModalAlert alert;
    alert.messageText = "There was an error apptempting to index the SMB share";
    {
        // The inner scope removes this dismisser before the next one is created, so only one of
        // them answers each alert.
        AlertDismisser dismisser(0);
        EXPECT_EQ(alert.runModal(), 0);
        ASSERT_EQ(dismisser.seen().size(), 1u);
        // No buttons were set, so runModal supplies a single "OK", whose index is the 0 returned
        // above.
        EXPECT_EQ(dismisser.seen()[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(dismisser.seen()[0].hadParent); // no window of the application is up
    }

    // Closed without a button (Escape): the last button's answer.
    AlertDismisser closer(GTK_RESPONSE_DELETE_EVENT);
    alert.buttons = {"Retry", "Cancel"};
    // With two buttons the last index is 1, so closing the alert gives the same answer as
    // "Cancel".
    EXPECT_EQ(alert.runModal(), 1);
}

} // namespace
