#pragma once
// The native shares pane: the server's shares in a table of row cells, narrowed by kind (all, NFS,
// SMB; the last kind is kept in "showVolumes") and by a name search; the rows follow the cells'
// mount notices; a double-click opens a mounted share. Main thread only, except the notification
// handlers, which hand their work to the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/controls/KivoTableRowView.h"
#include "Vessamont_Connect/controls/KivoView.h"
#include "Vessamont_Connect/native/ShareTableCellView.h"
#include "Vessamont_Connect/shares/Share.h"

namespace vessamont {

class SharesViewController : public platform::ViewController {
public:
    using Shares = std::vector<std::shared_ptr<Share>>;
    struct Environment {
        std::shared_ptr<platform::UserDefaults> userDefaults;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::function<bool()> serverFound;
        std::function<std::optional<Shares>()> allShares;
        std::function<platform::OperatingSystemVersion()> osVersion;
        // Opens a mounted share as the front end's selectShare does (the root of its own mount).
        std::function<void(const Share& share)> openShare;
        ShareTableCellView::Environment cell;
        // The standard defaults, the default centre, the engine's serverFound, the shares' list,
        // version and opener.
        static Environment system();
    };

    explicit SharesViewController(Environment environment = Environment::system());
    ~SharesViewController() override;

    static std::shared_ptr<SharesViewController> instantiate();

    void onShowSharesClicked(Gtk::RadioButton& sender);
    void performSearch(Gtk::SearchEntry& sender);
    // Any thread.
    void mountedVolumeRefreshTable(const platform::Notification& notification);
    void unmountedVolumeRefreshTable(const platform::Notification& notification);
    void reloadTableView(const platform::Notification& notification);
    void doubleClickAction(int clickedRow);
    void clearSearch();
    // Draws the table again from tableData (main thread).
    void reloadData();
    // The list arrived or changed while the pane is open: it is read again (main thread).
    void shareListArrived();

    const Shares& allAvailableVolumes() const { return allAvailableVolumes_; }
    const Shares& tableData() const { return tableData_; }
    // The row cells, in row order.
    std::vector<ShareTableCellView*> cells();
    int selectedRow();

private:
    // Containers first: they go after the controls they hold.
    KivoView view_;
    Gtk::Box filterRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::ScrolledWindow scroller_;

public:
    // Outlets.
    Gtk::ListBox sharesTableView;
    Gtk::Label sharesStatusLabel{"No server has been found"};
    Gtk::RadioButton showAllVolumes{"All"};
    Gtk::RadioButton showNfsVolumes{"NFS"};
    Gtk::RadioButton showSmbVolumes{"SMB"};
    Gtk::SearchEntry shareSearchField;

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    void configureCell(ShareTableCellView& cell, const std::shared_ptr<Share>& share);
    void postStatus(const std::string& text);
    // The list and its filters while a server is found, else the status text.
    void showListOrStatus();
    // Marks the first record of that name (and type, when the notice names one) and reloads, on the
    // main queue.
    void markMounted(const platform::Notification& notification, const std::string& key, bool mounted);

    const Environment environment_;
    Shares allAvailableVolumes_;
    Shares tableData_;
    Shares kindFiltered_; // what the last kind filter left: the list a search narrows
    std::vector<std::unique_ptr<KivoTableRowView>> rows_;
    std::vector<std::unique_ptr<ShareTableCellView>> cells_;
    std::vector<sigc::connection> filterToggled_;
    std::vector<platform::Observation> observations_;
    // Queued reloads reach the pane only while it lives.
    std::shared_ptr<SharesViewController*> self_ = std::make_shared<SharesViewController*>(this);
};

} // namespace vessamont
