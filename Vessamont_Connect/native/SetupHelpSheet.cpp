/*
 * Builds the pane that the wizard's help sheets share. loadView stacks the text, the box a derived
 * sheet fills through controls() and the Close button; viewDidLoad then dresses the button. A
 * click on Close goes through the virtual onCloseClicked, so a derived sheet can change what
 * closing does without rewiring the button.
 */
#include "Vessamont_Connect/native/SetupHelpSheet.h"

#include <initializer_list>

#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/native/SetupStyle.h"

namespace vessamont {

SetupHelpSheet::SetupHelpSheet(std::string text, const std::string& closeTitle)
    : initialText_(std::move(text)), closeButton_(closeTitle) {}

Gtk::Widget& SetupHelpSheet::loadView() {
    VessaMontColors::installStyleSheet();
    view_.get_style_context()->add_class("home-content-view");
    view_.set_size_request(360, 220);
    view_.set_spacing(14);
    // Margins on the children, not a border: the view's dark fill covers its whole allocation.
    text_.set_text(initialText_);
    text_.set_line_wrap(true);
    text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text_.set_xalign(0.0);
    text_.set_yalign(0.0);
    text_.set_width_chars(40);
    text_.set_max_width_chars(44);
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&text_, &controls_, &closeButton_}) {
        child->set_margin_start(18);
        child->set_margin_end(18);
    }
    // With the side margins above, the top margin on the first child and the bottom margin on the
    // last complete an 18-pixel surround.
    text_.set_margin_top(18);
    closeButton_.set_margin_bottom(18);
    SetupStyle::setTextColor(text_, VessaMontColors::gray85());
    controls_.set_spacing(10);
    closeButton_.set_size_request(120, 34);
    closeButton_.set_halign(Gtk::ALIGN_END);
    // Only the text expands, so spare height goes to it while the controls and the button keep
    // their own height.
    view_.pack_start(text_, true, true, 0);
    view_.pack_start(controls_, false, false, 0);
    view_.pack_end(closeButton_, false, false, 0);
    view_.show_all();
    closeButton_.signal_clicked().connect([this] { onCloseClicked(); });
    return view_;
}

void SetupHelpSheet::viewDidLoad() {
    closeButton_.addHoverArea();
    setAttributedTitle(closeButton_, VessaMontColors::gray85(), TitleAlignment::centred);
}

} // namespace vessamont
