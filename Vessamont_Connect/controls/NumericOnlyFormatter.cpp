/*
 * Keeps an entry's text numeric by undoing refused edits instead of filtering keys. A valid change
 * schedules commit() on a high-priority idle; a refused one cancels that commit and writes the
 * accepted text and cursor back. The idle connections double as state: while one is connected, an
 * edit is not over yet.
 */
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/controls/NumericOnlyFormatter.h"

#include <glibmm/main.h>
#include <gtkmm/entry.h>


namespace vessamont {

// The slots capture this, so none may stay connected after the formatter is gone.
NumericOnlyFormatter::~NumericOnlyFormatter() {
    changed_.disconnect();
    cursor_.disconnect();
    commit_.disconnect();
    restoreCursor_.disconnect();
}

std::optional<std::int64_t> NumericOnlyFormatter::number(std::string_view text) {
    return platform::Text::signedInteger<std::int64_t>(text);
}

bool NumericOnlyFormatter::isPartialStringValid(std::string_view text) {
    return text.empty() || number(text).has_value();
}

void NumericOnlyFormatter::attach(Gtk::Entry& entry) {
    changed_.disconnect();
    cursor_.disconnect();
    commit_.disconnect();
    restoreCursor_.disconnect();
    entry_ = &entry;
    acceptedText_ = entry.get_text();
    acceptedCursor_ = entry.get_position();
    changed_ = entry.signal_changed().connect([this] { changed(); });
    // The cursor of the accepted text, kept as the user moves it.
    cursor_ = entry.property_cursor_position().signal_changed().connect([this] {
        // GTK also moves the cursor as part of an edit or a restore; those moves must not replace
        // the accepted position.
        if (!restoring_ && !commit_.connected() && !restoreCursor_.connected() &&
            entry_->get_text() == acceptedText_) {
            acceptedCursor_ = entry_->get_position();
        }
    });
}

void NumericOnlyFormatter::commit() {
    acceptedText_ = entry_->get_text();
    acceptedCursor_ = entry_->get_position();
}

void NumericOnlyFormatter::changed() {
    if (restoring_) {
        return;
    }
    if (isPartialStringValid(entry_->get_text().raw())) {
        // Runs before the main loop dispatches the next event, after this edit's last half.
        if (!commit_.connected()) {
            // Typing x over a selected 12 first leaves an empty text, which schedules a commit;
            // the refused x then cancels it and 12 returns.
            commit_ = Glib::signal_idle().connect(
                [this] {
                    commit();
                    return false;
                },
                Glib::PRIORITY_HIGH);
        }
        return;
    }
    // Refused: the field keeps the text it had before the edit.
    commit_.disconnect();
    // set_text emits the changed signal again; the flag makes that nested call return at once.
    restoring_ = true;
    entry_->set_text(acceptedText_);
    entry_->set_position(acceptedCursor_);
    restoring_ = false;
    restoreCursor_.disconnect();
    restoreCursor_ = Glib::signal_idle().connect(
        [this] {
            if (entry_->get_text() == acceptedText_) {
                restoring_ = true;
                entry_->set_position(acceptedCursor_);
                restoring_ = false;
            }
            return false;
        },
        Glib::PRIORITY_HIGH);
}

} // namespace vessamont
