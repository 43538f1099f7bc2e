/*
 * Shows network services as a single-selection list and remembers the one chosen. tableView builds
 * the rows on first use, in the order of networkServices_, so a row's index is also the index of
 * its service. A selection signal goes to selectionDidChange, which stores the service through
 * readSelection and only then calls followUp_.
 */
#include "Vessamont_Connect/native/NetworkServiceTable.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Vessamont_Connect/native/SetupStyle.h"

namespace vessamont {
namespace {

// The table cell: the service name on the deep grey, inset so that a selected row's accent shows
// around it.
class InterfaceCell : public Gtk::Box {
public:
    InterfaceCell() {
        set_name(NetworkServiceTable::kCellIdentifier);
        set_margin_top(2);
        set_margin_bottom(2);
        set_margin_start(3);
        set_margin_end(3);
        label.set_xalign(0.0);
        label.set_margin_start(8);
        label.set_ellipsize(Pango::ELLIPSIZE_END);
        pack_start(label, true, true, 0);
    }
    Gtk::Label label;
};

} // namespace

NetworkServiceTable::NetworkServiceTable(std::vector<std::shared_ptr<kivo::NetworkService>> networkServices)
    : networkServices_(std::move(networkServices)) {}

NetworkServiceTable::~NetworkServiceTable() {
    // Taking the rows down must not read a selection.
    rowSelected_.disconnect();
}

double NetworkServiceTable::heightOfRow(int) const { return kRowHeight; }

Gtk::Widget* NetworkServiceTable::viewForRow(const std::optional<std::string>& columnIdentifier, int row) {
    if (!columnIdentifier || *columnIdentifier != kColumnIdentifier) {
        return nullptr;
    }
    if (row < 0 || row >= numberOfRows()) {
        return nullptr;
    }
    auto cell = std::make_unique<InterfaceCell>();
    cell->label.set_text(networkServices_[static_cast<std::size_t>(row)]->serviceName());
    SetupStyle::setTextColor(cell->label, VessaMontColors::gray85());
    SetupStyle::setBackgroundColor(*cell, VessaMontColors::gray09());
    // cells_ keeps the cell alive, since the row it is added to does not own it; each successful
    // call adds another cell.
    cells_.push_back(std::move(cell));
    return cells_.back().get();
}

std::unique_ptr<KivoTableRowView> NetworkServiceTable::rowViewForRow(int) { return std::make_unique<KivoTableRowView>(); }

Gtk::ListBox& NetworkServiceTable::tableView() {
    if (tableView_) {
        return *tableView_;
    }
    tableView_ = std::make_unique<Gtk::ListBox>();
    tableView_->set_selection_mode(Gtk::SELECTION_SINGLE);
    tableView_->set_activate_on_single_click(false);
    SetupStyle::setBackgroundColor(*tableView_, VessaMontColors::gray09());
    for (int row = 0; row < numberOfRows(); ++row) {
        auto rowView = rowViewForRow(row);
        rowView->set_size_request(-1, static_cast<int>(heightOfRow(row)));
        if (Gtk::Widget* cell = viewForRow(std::string(kColumnIdentifier), row)) {
            rowView->add(*cell);
        }
        tableView_->append(*rowView);
        rows_.push_back(std::move(rowView));
    }
    tableView_->show_all();
    // Connected after the rows are in place. The signal also comes with a null row when a
    // selection is cleared, so the argument is ignored and the selection read afresh.
    rowSelected_ = tableView_->signal_row_selected().connect([this](Gtk::ListBoxRow*) { selectionDidChange(); });
    return *tableView_;
}

// Goes through tableView(), so asking for the selection builds the list if need be.
std::optional<int> NetworkServiceTable::selectedRow() {
    Gtk::ListBoxRow* row = tableView().get_selected_row();
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->get_index();
}

// With three services, rows 0 to 2 are accepted; no selection returns false and leaves
// selectedNetworkService_ at the last choice.
bool NetworkServiceTable::readSelection() {
    const auto row = selectedRow();
    if (!row || *row < 0 || *row >= numberOfRows()) {
        return false;
    }
    selectedNetworkService_ = networkServices_[static_cast<std::size_t>(*row)];
    return true;
}

void NetworkServiceTable::selectFirstRow() {
    if (Gtk::ListBoxRow* first = tableView().get_row_at_index(0)) {
        // select_row does nothing on a row already selected, so clearing first makes followUp_ run
        // even when row 0 was the choice; the signal from the clearing finds no selection and is
        // ignored.
        tableView().unselect_all();
        tableView().select_row(*first);
    }
}

void NetworkServiceTable::selectionDidChange() {
    if (!readSelection()) {
        return;
    }
    if (followUp_) {
        followUp_();
    }
}

} // namespace vessamont
