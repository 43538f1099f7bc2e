#pragma once
// The formatter of the number fields: while the user edits, a text is accepted only when it is
// empty or a whole decimal number that fits a signed 64-bit integer (optional sign, ASCII digits).
// Attached to an entry, it judges every edit by the whole text the edit leaves. GTK reports a
// replacement (typing or pasting over a selection, set_text) as a deletion and then an insertion,
// both within one dispatch of the main loop; a text is therefore taken as accepted only once its
// dispatch is over, and a refused text puts back the text and cursor of before the whole edit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glibmm/ustring.h>
#include <sigc++/connection.h>

namespace Gtk {
class Entry;
}

namespace vessamont {

class NumericOnlyFormatter {
public:
    NumericOnlyFormatter() = default;
    ~NumericOnlyFormatter();
    NumericOnlyFormatter(const NumericOnlyFormatter&) = delete;
    NumericOnlyFormatter& operator=(const NumericOnlyFormatter&) = delete;

    static bool isPartialStringValid(std::string_view text);
    // The number a field's final text stands for; none for an empty or refused text.
    static std::optional<std::int64_t> number(std::string_view text);

    // Makes this the entry's formatter (one formatter per field; it must outlive its entry's
    // editing). The entry's current text counts as accepted.
    void attach(Gtk::Entry& entry);

private:
    void changed();
    void commit();

    Gtk::Entry* entry_ = nullptr;
    Glib::ustring acceptedText_;
    int acceptedCursor_ = 0;
    bool restoring_ = false;
    sigc::connection changed_;
    sigc::connection cursor_;
    sigc::connection commit_;        // takes a valid text as accepted when its edit is over
    sigc::connection restoreCursor_; // GTK moves the cursor after its edit; this moves it back
};

} // namespace vessamont
