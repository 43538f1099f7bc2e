// The numeric formatter: its judgement of texts, and a real entry under real keystrokes and pastes.
#include <gtest/gtest.h>

#include <gtkmm/clipboard.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <X11/keysym.h>

#include "Vessamont_Connect/controls/NumericOnlyFormatter.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/XClient.h"

using testsupport::GtkTestDisplay;
using vessamont::NumericOnlyFormatter;

// The formatter judges the whole text a field would hold, not single characters. Empty has to pass
// or a field could not be cleared, while a sign with no digit after it fails.
TEST(NumericOnlyFormatterTest, AcceptsEmptyOrAWholeSixtyFourBitNumberOnly) {
    // Both ends of the signed 64-bit range stand here, and the list below holds the numbers one
    // past each end, so the limit is tested by value and not by length.
    const char* accepted[] = {"", "12", "007", "+7", "-12", "0", "-0",
                              "9223372036854775807", "-9223372036854775808"};
    for (const char* text : accepted) {
        EXPECT_TRUE(NumericOnlyFormatter::isPartialStringValid(text)) << '"' << text << '"';
    }
    const char* refused[] = {"-", "+", "1.5", "1,000", " 12", "12 ", "12a", "+-1", "--1", "\xd9\xa1\xd9\xa2",
                             "9223372036854775808", "-9223372036854775809", "1\n"};
    for (const char* text : refused) {
        EXPECT_FALSE(NumericOnlyFormatter::isPartialStringValid(text)) << '"' << text << '"';
    }
    // The length is given because a view built from the bare literal would stop at the zero byte
    // and judge just "1".
    EXPECT_FALSE(NumericOnlyFormatter::isPartialStringValid(std::string_view("1\0", 2)));
    EXPECT_EQ(NumericOnlyFormatter::number("+7"), 7);
    EXPECT_EQ(NumericOnlyFormatter::number("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(NumericOnlyFormatter::number("007"), 7);
    // Empty text is valid but has no number, so a caller has to tell it apart from 0.
    EXPECT_EQ(NumericOnlyFormatter::number(""), std::nullopt);
}

class NumericFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            // The skip returns from SetUp at once, so the pointers below stay null and the test
            // body does not run.
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        keyboard = std::make_unique<testsupport::XClient>(GtkTestDisplay::name());
        ASSERT_TRUE(keyboard->connected());
        window = std::make_unique<Gtk::Window>();
        entry = std::make_unique<Gtk::Entry>();
        window->add(*entry);
        formatter.attach(*entry);
        ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(*window));
        // Keys go to the window under the pointer (no window manager here).
        const auto point = GtkTestDisplay::screenPoint(*entry, 10, 10);
        keyboard->moveTo(point.x, point.y);
        entry->grab_focus();
        // Focus arrives through X events, so both conditions are awaited; a key sent sooner might
        // not reach the entry.
        ASSERT_TRUE(testsupport::runMainUntil([&] { return window->has_toplevel_focus() && entry->has_focus(); }));
    }

    // Types the key and waits until the entry has handled it.
    void type(unsigned long keysym, bool control = false) {
        bool pressed = false;
        // The release follows the press, so once it is seen the press has been delivered. The
        // handler runs ahead of the entry's own and returns false, which lets the event travel on.
        auto connection = entry->signal_key_release_event().connect(
            [&](GdkEventKey*) {
                pressed = true;
                return false;
            },
            false);
        keyboard->typeKey(keysym, control);
        ASSERT_TRUE(testsupport::runMainUntil([&] { return pressed; }));
        connection.disconnect();
        // Drains what the key left queued, such as clipboard text that arrives after Ctrl+V
        // itself.
        testsupport::runMainUntilIdle();
    }
    void paste(const std::string& text) {
        Gtk::Clipboard::get()->set_text(text);
        type(XK_v, true);
    }
    void show(const std::string& text) {
        entry->set_text(text);
        // Position -1 is the end of the text, so a following BackSpace removes the last character.
        entry->set_position(-1);
    }

    // Members are destroyed in reverse order, so the formatter, declared first, outlives the entry
    // it is attached to.
    vessamont::NumericOnlyFormatter formatter;
    std::unique_ptr<testsupport::XClient> keyboard;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Entry> entry;
};

TEST_F(NumericFieldTest, TypingAndPastingKeepOnlyNumbers) {
    type(XK_1);
    type(XK_2);
    EXPECT_EQ(entry->get_text(), "12");
    type(XK_a);
    EXPECT_EQ(entry->get_text(), "12");
    type(XK_period);
    EXPECT_EQ(entry->get_text(), "12");
    paste("34");
    EXPECT_EQ(entry->get_text(), "1234");
    // The paste is refused as a whole: "1234 5" is no number, and the 5 is not rescued from it.
    paste(" 5");
    EXPECT_EQ(entry->get_text(), "1234");
    // The cursor stays where the refused edit would have happened.
    entry->set_position(2);
    type(XK_x);
    EXPECT_EQ(entry->get_text(), "1234");
    // With the cursor still at 2, the 9 lands between 2 and 3; a cursor thrown to the end would
    // give "12349".
    type(XK_9);
    EXPECT_EQ(entry->get_text(), "12934");
}

TEST_F(NumericFieldTest, ADeletionThatWouldLeaveALoneSignIsRefused) {
    show("-5");
    type(XK_BackSpace);
    EXPECT_EQ(entry->get_text(), "-5");
    show("7");
    type(XK_BackSpace);
    EXPECT_EQ(entry->get_text(), "");
    // A negative number cannot be typed sign first...
    type(XK_minus);
    EXPECT_EQ(entry->get_text(), "");
    // ...but can be pasted whole.
    paste("-42");
    EXPECT_EQ(entry->get_text(), "-42");
}

TEST_F(NumericFieldTest, AReplacementOfASelectionIsJudgedByTheWholeText) {
    show("12");
    // A refused replacement has to bring back the selected text too: removing "12" and then
    // refusing "ab" would leave an empty field.
    entry->select_region(0, -1);
    paste("ab");
    EXPECT_EQ(entry->get_text(), "12");
    entry->select_region(0, -1);
    type(XK_a);
    EXPECT_EQ(entry->get_text(), "12");
    entry->select_region(0, -1);
    type(XK_3);
    EXPECT_EQ(entry->get_text(), "3");
    // Text set by code is judged too.
    entry->set_text("4x");
    EXPECT_EQ(entry->get_text(), "3");
}
