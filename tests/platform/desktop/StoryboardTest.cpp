// Storyboards made in code: scenes, the process stopping on a storyboard defect, and the segue kinds
// on a real X display.
#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/notebook.h>
#include <gtkmm/window.h>

#include <vector>

#include "Platform/desktop/Storyboard.h"
#include "Platform/desktop/TabViewController.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/desktop/Window.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/XClient.h"

using testsupport::GtkTestDisplay;
using namespace platform;

namespace {

class TestScene : public ViewController {
public:
    explicit TestScene(std::vector<std::string>* journal = nullptr) : journal_(journal) {}
    void viewDidAppear() override {
        ++appeared;
        note("appeared " + sceneIdentifier());
    }
    void prepare(StoryboardSegue& segue, const void* sender) override {
        preparedSegue = segue.identifier();
        preparedDestination = segue.destinationController();
        preparedSender = sender;
        note("prepare " + segue.identifier());
    }
    Gtk::Box box;
    Gtk::Button button{"Press"};
    int appeared = 0;
    std::string preparedSegue;
    std::shared_ptr<SceneController> preparedDestination;
    const void* preparedSender = nullptr;

protected:
    Gtk::Widget& loadView() override {
        box.set_size_request(200, 120);
        box.pack_start(button, false, false, 0);
        button.show();
        return box;
    }
    void viewDidLoad() override { note("viewDidLoad " + sceneIdentifier()); }

private:
    void note(const std::string& line) {
        if (journal_ != nullptr) {
            journal_->push_back(line);
        }
    }
    std::vector<std::string>* journal_;
};

class OtherScene : public TestScene {};

class StoryboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        board.addScene("first", [this] { return std::make_shared<TestScene>(&journal); });
        board.addScene("second", [this] { return std::make_shared<TestScene>(&journal); });
        board.addScene("child", [this] { return std::make_shared<TestScene>(&journal); });
        board.addScene("other", [] { return std::make_shared<OtherScene>(); });
        board.addSegue("first", "toSecond", "second", SegueKind::replace);
        board.addSegue("first", "asSheet", "second", SegueKind::sheet);
        board.addSegue("second", "holder", "child", SegueKind::embed);
    }

    std::vector<std::string> journal;
    Storyboard board{"Test"};
};

using StoryboardDeathTest = StoryboardTest;

} // namespace

TEST_F(StoryboardDeathTest, AStoryboardDefectStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(board.instantiateController("missing"), "no scene with the identifier \"missing\"");
    EXPECT_DEATH(board.instantiateController<OtherScene>("first"), "scene \"first\" is not of the class");
    auto first = board.instantiateController<TestScene>("first");
    first->view();
    EXPECT_DEATH(first->performSegue("toSecond "), "has no segue with the identifier \"toSecond \"");
    // A scene of a derived class is taken as its base.
    EXPECT_NE(board.instantiateController<TestScene>("other"), nullptr);
}

TEST_F(StoryboardTest, ScenesAreNewControllersThatKnowTheirStoryboard) {
    EXPECT_EQ(&Storyboard::named("Main"), &Storyboard::named("Main"));
    auto a = board.instantiateController<TestScene>("first");
    auto b = board.instantiateController<TestScene>("first");
    EXPECT_NE(a, b);
    EXPECT_EQ(a->storyboard(), &board);
    EXPECT_EQ(a->sceneIdentifier(), "first");
}

TEST_F(StoryboardTest, AReplaceSegueMakesItsDestinationTheWindowsContentShown) {
    Window window({0, 0, 300, 200}, "Replace");
    auto first = board.instantiateController<TestScene>("first");
    window.setContentViewController(first);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window.window()));
    std::weak_ptr<TestScene> gone = first;
    const int sender = 0;

    first->performSegue("toSecond", &sender);

    auto second = std::dynamic_pointer_cast<TestScene>(window.contentViewController());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->preparedSegue, "toSecond");
    EXPECT_EQ(first->preparedDestination, second);
    EXPECT_EQ(first->preparedSender, &sender);
    EXPECT_TRUE(testsupport::runMainUntil([&] { return second->view().get_mapped(); }));
    EXPECT_FALSE(first->view().get_parent());
    // The window lets go of the source; it lives until the segue's main-loop turn is over.
    first.reset();
    testsupport::runMainUntilIdle();
    EXPECT_TRUE(gone.expired());
}

TEST_F(StoryboardTest, AReplaceSegueFromAViewInNoWindowChangesNothing) {
    Window window({0, 0, 300, 200}, "Untouched");
    auto shown = board.instantiateController<TestScene>("second");
    window.setContentViewController(shown);
    auto loose = board.instantiateController<TestScene>("first");
    loose->view();
    loose->performSegue("toSecond");
    EXPECT_EQ(loose->preparedSegue, "toSecond"); // prepared, then nothing to replace
    EXPECT_EQ(window.contentViewController(), shown);
}

TEST_F(StoryboardTest, AnEmbeddedChildIsPreparedBeforeViewDidLoadAndHearsViewDidAppearWhenShown) {
    auto second = board.instantiateController<TestScene>("second");
    second->view();
    ASSERT_EQ(second->children().size(), 1u);
    auto child = std::dynamic_pointer_cast<TestScene>(second->children()[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->view().get_parent(), &second->view());
    EXPECT_EQ(journal, (std::vector<std::string>{"prepare holder", "viewDidLoad child", "viewDidLoad second"}));
    EXPECT_EQ(child->appeared, 0);

    Window window({0, 0, 300, 300}, "Embed");
    window.setContentViewController(second);
    window.makeKeyAndOrderFront();
    EXPECT_TRUE(testsupport::runMainUntil([&] { return child->appeared == 1; }));
    EXPECT_EQ(second->appeared, 1);
}

TEST_F(StoryboardTest, ASheetStaysModalAboveItsWindowUntilDismissed) {
    testsupport::XClient pointer(GtkTestDisplay::name());
    ASSERT_TRUE(pointer.connected());
    Window window({0, 0, 400, 300}, "Sheet owner");
    auto first = board.instantiateController<TestScene>("first");
    window.setContentViewController(first);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window.window()));
    int pressed = 0;
    first->button.signal_clicked().connect([&] { ++pressed; });
    auto clickOwnersButton = [&] {
        const auto point = GtkTestDisplay::screenPoint(first->button, 5, 5);
        pointer.click(point.x, point.y);
        testsupport::runMainFor(std::chrono::milliseconds(150));
    };
    GtkTestDisplay::saveScreenshot(window.window(), "sheet-owner");
    clickOwnersButton();
    ASSERT_EQ(pressed, 1) << "the owner's button did not take a click before the sheet";

    first->performSegue("asSheet");
    auto sheet = std::dynamic_pointer_cast<TestScene>(first->preparedDestination);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->sheetWindow(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), first.get());
    EXPECT_TRUE(sheet->sheetWindow()->get_modal());
    EXPECT_EQ(sheet->sheetWindow()->get_transient_for(), &window.window());
    ASSERT_TRUE(testsupport::runMainUntil([&] { return sheet->appeared == 1; }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*sheet->sheetWindow()));
    // The sheet is centred on its window, which lies below it, the button not covered.
    clickOwnersButton();
    EXPECT_EQ(pressed, 1) << "a click reached the window under a modal sheet";

    sheet->dismiss();
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(sheet->sheetWindow(), nullptr);
    testsupport::runMainUntilIdle();
    clickOwnersButton();
    EXPECT_EQ(pressed, 2);
}

TEST_F(StoryboardTest, TabSeguesFillATabViewControllerInOrder) {
    board.addScene("tabs", [] { return std::make_shared<TabViewController>(); });
    board.addScene("one", [] {
        auto scene = std::make_shared<TestScene>();
        scene->setTitle("One");
        return scene;
    });
    board.addSegue("tabs", "first tab", "one", SegueKind::tab);
    board.addSegue("tabs", "second tab", "second", SegueKind::tab);
    auto tabs = board.instantiateController<TabViewController>("tabs");
    tabs->view();
    ASSERT_EQ(tabs->numberOfTabViewItems(), 2);
    EXPECT_EQ(tabs->tabView().get_tab_label_text(*tabs->tabView().get_nth_page(0)), "One");
    tabs->setSelectedTabViewItemIndex(1);
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 1);
    // The second tab's own embed segue ran as well.
    EXPECT_EQ(tabs->children()[1]->children().size(), 1u);
}
