#pragma once
// The network-service table of the set-up steps: one row per service of the engine's list as it
// stood when the step was made (never reloaded), 35 points high, the service name in grey 0.85 on
// grey 0.09 in a table row view whose selection is the accent blue. The step reads the selected
// service from it; a selection change stores nothing in the engine. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/listbox.h>

#include "KivoClientKit/NetworkService.h"
#include "Vessamont_Connect/controls/KivoTableRowView.h"

namespace vessamont {

class NetworkServiceTable {
public:
    static constexpr const char* kColumnIdentifier = "interfaceColumn";
    static constexpr const char* kCellIdentifier = "interface";
    static constexpr double kRowHeight = 35.0;

    explicit NetworkServiceTable(std::vector<std::shared_ptr<kivo::NetworkService>> networkServices);
    ~NetworkServiceTable();
    NetworkServiceTable(const NetworkServiceTable&) = delete;
    NetworkServiceTable& operator=(const NetworkServiceTable&) = delete;

    // The table's data source and delegate.
    int numberOfRows() const { return static_cast<int>(networkServices_.size()); }
    double heightOfRow(int row) const;
    // The cell of the row in the column; null for another column or a row out of range.
    Gtk::Widget* viewForRow(const std::optional<std::string>& columnIdentifier, int row);
    // A new row view for every call.
    std::unique_ptr<KivoTableRowView> rowViewForRow(int row);

    // The table; its rows are made when it is first asked for.
    Gtk::ListBox& tableView();
    const std::vector<std::shared_ptr<kivo::NetworkService>>& networkServices() const { return networkServices_; }
    const std::shared_ptr<kivo::NetworkService>& selectedNetworkService() const { return selectedNetworkService_; }

    // The first selected row; none when no row is selected.
    std::optional<int> selectedRow();
    // Reads the selection: the service of the first selected row becomes the selected service.
    // False (and nothing changes) when no row is selected.
    bool readSelection();
    // The selection {0}, replacing any other; nothing for an empty table.
    void selectFirstRow();
    // Runs after every selection change once the selection has been read.
    void setSelectionDidChange(std::function<void()> followUp) { followUp_ = std::move(followUp); }

private:
    void selectionDidChange();

    const std::vector<std::shared_ptr<kivo::NetworkService>> networkServices_;
    std::shared_ptr<kivo::NetworkService> selectedNetworkService_;
    std::unique_ptr<Gtk::ListBox> tableView_;
    std::vector<std::unique_ptr<KivoTableRowView>> rows_;
    std::vector<std::unique_ptr<Gtk::Widget>> cells_; // go before their rows
    std::function<void()> followUp_;
    sigc::connection rowSelected_;
};

} // namespace vessamont
