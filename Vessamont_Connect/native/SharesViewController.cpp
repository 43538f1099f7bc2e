/*
 * Keeps the list of shares and shows it through a kind filter and a search. Data passes through
 * three lists: allAvailableVolumes_ holds everything, kindFiltered_ what the radio buttons leave,
 * and tableData_ what the search leaves of that; reloadData() then matches the rows to tableData_.
 * The lists hold the same records, so a mount flag set in one shows in the others. Notifications
 * may come on other threads, so their handlers only queue main-thread work, which finds the pane
 * through a weak reference to self_ and does nothing once that is reset.
 */
#include "Vessamont_Connect/native/SharesViewController.h"

#include <algorithm>

#include <gtkmm/cssprovider.h>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

// The stored value is the widget name of the chosen filter button, such as "nfsVolumes".
constexpr const char* kShowVolumes = "showVolumes";
constexpr int kRowHeight = 45;

// Rows without the theme's padding: a row is as high as its cell.
Glib::RefPtr<Gtk::CssProvider> rowStyle() {
    // Created on first use and then shared by all rows, so the CSS is parsed once.
    static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data("* { padding: 0; }");
        return css;
    }();
    return provider;
}

} // namespace

SharesViewController::Environment SharesViewController::Environment::system() {
    Environment environment;
    environment.userDefaults = platform::UserDefaults::standard();
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.serverFound = [] { return kivo::KivoServerCommunication::shared().serverFound(); };
    environment.allShares = [] { return vessamont::Shares::shared().allShares(); };
    environment.osVersion = [] {
        const auto shares = vessamont::Shares::environment();
        // A version supplied by the shares' environment takes precedence over the one the system
        // reports.
        return shares->osVersion ? shares->osVersion() : platform::ProcessInfo::operatingSystemVersion();
    };
    environment.openShare = [](const Share& share) {
        // The root of the share's own mount: no path is built from its name.
        if (const auto own = Share::ownMount(share)) {
            const auto shares = vessamont::Shares::environment();
            if (shares->openURL) {
                shares->openURL(own->rootUri);
            }
        }
    };
    environment.cell = ShareTableCellView::Environment::system();
    return environment;
}

SharesViewController::SharesViewController(Environment environment) : environment_(std::move(environment)) {
    VessaMontColors::installStyleSheet();
}

SharesViewController::~SharesViewController() {
    for (auto& observation : observations_) {
        // Observers go first because their handlers read self_, possibly on another thread. After
        // that self_ can be reset, and tasks still waiting in the main queue find nothing to lock.
        observation.remove(); // waits for a handler running on another thread
    }
    self_.reset();
    for (auto& connection : filterToggled_) {
        connection.disconnect();
    }
    // The rows hold the cells; the table holds the rows.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows and cells belong to unique_ptrs here, not to their containers. Each cell is taken
        // out of its row and each row out of the table before the members are destroyed.
        rows_[i]->remove();
        sharesTableView.remove(*rows_[i]);
    }
}

std::shared_ptr<SharesViewController> SharesViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<SharesViewController>("SharesViewController");
}

Gtk::Widget& SharesViewController::loadView() {
    // One group for all three, so turning one button on turns the others off.
    showNfsVolumes.join_group(showAllVolumes);
    showSmbVolumes.join_group(showAllVolumes);
    // These names are more than labels: onShowSharesClicked() chooses the filter by them and
    // stores them in the user defaults, so a changed name no longer matches what was saved.
    showAllVolumes.set_name("allVolumes");
    showNfsVolumes.set_name("nfsVolumes");
    showSmbVolumes.set_name("smbVolumes");
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&showAllVolumes, &showNfsVolumes, &showSmbVolumes,
                                                                   &shareSearchField, &scroller_, &sharesStatusLabel}) {
        widget->set_no_show_all(true); // shown or hidden by the server-found choice
    }
    filterRow_.set_border_width(10);
    filterRow_.pack_start(showAllVolumes, Gtk::PACK_SHRINK);
    filterRow_.pack_start(showNfsVolumes, Gtk::PACK_SHRINK);
    filterRow_.pack_start(showSmbVolumes, Gtk::PACK_SHRINK);
    filterRow_.pack_end(shareSearchField, Gtk::PACK_SHRINK);

    sharesTableView.set_selection_mode(Gtk::SELECTION_SINGLE);
    sharesTableView.set_activate_on_single_click(false);
    setBackgroundColor(sharesTableView, VessaMontColors::gray09());
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_size_request(420, 270);
    scroller_.add(sharesTableView);
    // Needs its own call: show_all() stops at the scroller because of the flag set above, and
    // showing the scroller later doesn't show what is inside it.
    sharesTableView.show();

    sharesStatusLabel.set_margin_top(40);
    setTextColor(sharesStatusLabel, VessaMontColors::gray85());

    view_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    view_.set_spacing(4);
    view_.pack_start(filterRow_, Gtk::PACK_SHRINK);
    view_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    view_.pack_start(sharesStatusLabel, Gtk::PACK_SHRINK);

    for (Gtk::RadioButton* button : {&showAllVolumes, &showNfsVolumes, &showSmbVolumes}) {
        // The filter runs for the button that became active, not for the one that went off.
        filterToggled_.push_back(button->signal_toggled().connect([this, button] {
            // A change within the group raises the signal twice, once for the button going off and
            // once for the one going on.
            if (button->get_active()) {
                onShowSharesClicked(*button);
            }
        }));
    }
    shareSearchField.signal_search_changed().connect([this] { performSearch(shareSearchField); });
    view_.show_all();
    return view_;
}

void SharesViewController::viewDidLoad() {
    // 2. The row cells' notices, from any sender, on the poster's thread.
    auto& center = *environment_.notificationCenter;
    observations_.push_back(center.addObserver(kNotificationSmbMounted, nullptr, [this](const platform::Notification& n) {
        mountedVolumeRefreshTable(n);
    }));
    observations_.push_back(center.addObserver(kNotificationSmbUnmounted, nullptr, [this](const platform::Notification& n) {
        unmountedVolumeRefreshTable(n);
    }));
    observations_.push_back(center.addObserver(kNotificationReloadTableData, nullptr,
                                               [this](const platform::Notification& n) { reloadTableView(n); }));
    // A list that arrives after the pane opened fills it.
    observations_.push_back(center.addObserver(kNotificationShareListChanged, nullptr, [this](const platform::Notification&) {
        std::weak_ptr<SharesViewController*> weak = self_;
        platform::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) {
                (*self)->shareListArrived();
            }
        });
    }));

    // 4. The list, read once.
    if (auto shares = environment_.allShares()) {
        allAvailableVolumes_ = std::move(*shares);
        tableData_ = allAvailableVolumes_;
        kindFiltered_ = allAvailableVolumes_;
    }

    // 5. The stored filter: its button on (without running the filter twice), then the filter once.
    if (const auto stored = environment_.userDefaults->string(kShowVolumes)) {
        // Any stored value other than the two names below falls back to showing all shares.
        Gtk::RadioButton* button = &showAllVolumes;
        if (*stored == "nfsVolumes") {
            button = &showNfsVolumes;
        } else if (*stored == "smbVolumes") {
            button = &showSmbVolumes;
        }
        for (auto& connection : filterToggled_) {
            connection.block();
        }
        button->set_active(true);
        for (auto& connection : filterToggled_) {
            connection.unblock();
        }
        // Called explicitly because the signals were blocked, and because activating a button that
        // is already on raises no signal at all.
        onShowSharesClicked(*button);
    }

    // 6. The filter buttons' titles, left-aligned in gray85.
    for (Gtk::RadioButton* button : {&showAllVolumes, &showNfsVolumes, &showSmbVolumes}) {
        setAttributedTitle(*button, VessaMontColors::gray85(), TitleAlignment::left);
        setBackgroundStyleEmphasized(*button);
    }
    // 7, 8.
    setBackgroundColor(shareSearchField, VessaMontColors::gray15());
    shareSearchField.set_tooltip_text("Search for your share name in your filterd shares");
    showNfsVolumes.set_tooltip_text("Filter the shares list to display only NFS Shares");
    showSmbVolumes.set_tooltip_text("Filter the shares list to display only SMB Shares");
    showAllVolumes.set_tooltip_text("Show all shares in the list");

    // 9. Double-clicks (row activation) open the share.
    sharesTableView.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // A missing row becomes -1, which doubleClickAction() rejects.
        doubleClickAction(row != nullptr ? row->get_index() : -1);
    });
    // Fills the table when no filter was stored, as the block above then didn't run.
    reloadData();

    // 10. What shows.
    showListOrStatus();
}

void SharesViewController::shareListArrived() {
    auto shares = environment_.allShares();
    if (!shares) {
        // When no list can be read, the rows on screen stay as they are.
        return;
    }
    allAvailableVolumes_ = std::move(*shares);
    // The kind filter and the search stay as the user left them.
    Gtk::RadioButton* filter = &showAllVolumes;
    for (Gtk::RadioButton* button : {&showNfsVolumes, &showSmbVolumes}) {
        if (button->get_active()) {
            filter = button;
        }
    }
    // The kind filter must run before the search: it rebuilds kindFiltered_ from the new list and
    // resets tableData_, which the search then narrows again. With SMB chosen and "me" typed, the
    // user still sees only SMB shares containing "me".
    onShowSharesClicked(*filter);
    if (!shareSearchField.get_text().empty()) {
        performSearch(shareSearchField);
    }
    showListOrStatus();
}

void SharesViewController::showListOrStatus() {
    // Decides between the list with its filters and the status label. Each widget is shown by
    // itself because they are all excluded from show_all().
    if (environment_.serverFound()) {
        if (!tableData_.empty()) {
            if (auto* row = sharesTableView.get_row_at_index(0)) {
                sharesTableView.select_row(*row);
            }
        }
        showAllVolumes.show();
        showNfsVolumes.show();
        showSmbVolumes.show();
        scroller_.show();
        sharesStatusLabel.hide();
        shareSearchField.show();
    } else {
        showAllVolumes.hide();
        showNfsVolumes.hide();
        showSmbVolumes.hide();
        scroller_.hide();
        sharesStatusLabel.show();
        shareSearchField.hide();
    }
}

void SharesViewController::postStatus(const std::string& text) {
    environment_.notificationCenter->post(kNotificationUpdateStatusLabel, this,
                                          platform::UserInfo{{kUserInfoStatusLabel, text}});
}

void SharesViewController::onShowSharesClicked(Gtk::RadioButton& sender) {
    postStatus("Updating shares list");
    const std::string identifier = sender.get_name();
    // Saved on every run, so the next pane opens with the same filter.
    environment_.userDefaults->set(kShowVolumes, identifier);
    tableData_.clear();
    if (identifier == "nfsVolumes" || identifier == "smbVolumes") {
        const std::string kind = identifier == "nfsVolumes" ? "nfs" : "smb";
        std::copy_if(allAvailableVolumes_.begin(), allAvailableVolumes_.end(), std::back_inserter(tableData_),
                     [&](const auto& share) { return share->connectionType() == kind; });
    } else {
        tableData_ = allAvailableVolumes_;
    }
    // Kept as the base for searching, so each search starts from the full result of the kind
    // filter.
    kindFiltered_ = tableData_;
    reloadData();
    if (!tableData_.empty()) {
        if (auto* row = sharesTableView.get_row_at_index(0)) {
            // reloadData() has just restored the old row number, but after a change of filter that
            // row may hold another share, so the selection moves to the top.
            sharesTableView.select_row(*row);
        }
    }
    postStatus("Updated shares list");
}

void SharesViewController::performSearch(Gtk::SearchEntry& sender) {
    const std::string text = sender.get_text().raw();
    // An empty field runs the active kind filter again, which undoes the search and also selects
    // the first row. The lines after the loop cover the case that no button is active.
    if (text.empty()) {
        for (Gtk::RadioButton* button : {&showAllVolumes, &showSmbVolumes, &showNfsVolumes}) {
            if (button->get_active()) {
                onShowSharesClicked(*button);
                return;
            }
        }
        tableData_ = allAvailableVolumes_;
        kindFiltered_ = tableData_;
        reloadData();
        return;
    }
    // Narrows what the kind filter left, not the last search's rows: deleting letters widens it again.
    const std::string needle = platform::Text::lowercased(text);
    tableData_.clear();
    // Suppose the kind filter left Media, Music and Backup: "me" shows Media, and going back to
    // "m" shows Media and Music, because the source is still all three. Both sides are in lower
    // case, so capitals don't matter.
    std::copy_if(kindFiltered_.begin(), kindFiltered_.end(), std::back_inserter(tableData_),
                 [&](const auto& share) {
                     return platform::Text::contains(platform::Text::lowercased(share->name()), needle);
                 });
    reloadData();
}

void SharesViewController::markMounted(const platform::Notification& notification, const std::string& key,
                                       bool mounted) {
    const auto* name = platform::userInfoValue<std::string>(notification.userInfo, key);
    const auto* type = platform::userInfoValue<std::string>(notification.userInfo, kUserInfoConnectionType);
    // Copies, because the pointers lead into the notification, which may not outlive this call. A
    // missing name still leads to a redraw; a missing type matches a share of any type.
    std::optional<std::string> shareName = name ? std::optional(*name) : std::nullopt;
    std::optional<std::string> shareType = type ? std::optional(*type) : std::nullopt;
    std::weak_ptr<SharesViewController*> weak = self_;
    // The list is the main thread's: the record is marked there, then the table drawn again.
    platform::DispatchQueue::main()->async([weak, shareName, shareType, mounted] {
        auto self = weak.lock();
        if (!self) {
            return; // the pane is gone: nothing to draw
        }
        SharesViewController& pane = **self;
        if (shareName) {
            // Searches the full list, not the filtered one, so a share hidden by the filter or the
            // search is marked too. Only the first match changes: with "Media" present over both
            // SMB and NFS, the type decides which.
            for (const auto& share : pane.allAvailableVolumes_) {
                if (share->name() == *shareName && (!shareType || share->connectionType() == *shareType)) {
                    share->setIsMounted(mounted);
                    break;
                }
            }
        }
        pane.reloadData();
    });
}

void SharesViewController::mountedVolumeRefreshTable(const platform::Notification& notification) {
    markMounted(notification, kUserInfoMountedSmb, true);
}

void SharesViewController::unmountedVolumeRefreshTable(const platform::Notification& notification) {
    markMounted(notification, kUserInfoUnmountedSmb, false);
}

void SharesViewController::reloadTableView(const platform::Notification&) {
    std::weak_ptr<SharesViewController*> weak = self_;
    platform::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) {
            (*self)->reloadData();
        }
    });
}

void SharesViewController::reloadData() {
    // The selection is remembered by row number, since the rows are reused and may get other
    // shares.
    const int selected = selectedRow();
    // Rows are kept and given their share again; extra rows go.
    while (rows_.size() > tableData_.size()) {
        // The cell leaves its row and the row leaves the table before either is freed. Both
        // vectors shrink together, so cells_[i] is always the cell inside rows_[i].
        rows_.back()->remove();
        sharesTableView.remove(*rows_.back());
        rows_.pop_back();
        cells_.pop_back();
    }
    for (std::size_t i = 0; i < tableData_.size(); ++i) {
        // True only while the table grows: going from 3 shares to 5, it holds for i = 3 and i = 4,
        // and each pass adds one row. The first three rows just receive their shares again.
        if (i == rows_.size()) {
            auto cell = std::make_unique<ShareTableCellView>(environment_.cell);
            auto row = std::make_unique<KivoTableRowView>();
            // One step above the application priority, so the zero padding wins over style sheets
            // installed at that level.
            row->get_style_context()->add_provider(rowStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
            cell->set_size_request(-1, kRowHeight);
            row->add(*cell);
            sharesTableView.append(*row);
            // Shows the row and the cell but not the cell's two optional buttons, which
            // configureCell() decides on.
            row->show_all();
            cells_.push_back(std::move(cell));
            rows_.push_back(std::move(row));
        }
        configureCell(*cells_[i], tableData_[i]);
    }
    // A selection beyond the new end isn't restored: with row 4 selected and 3 rows left, the
    // condition fails.
    if (selected >= 0 && selected < static_cast<int>(rows_.size())) {
        sharesTableView.select_row(*rows_[selected]);
    }
}

void SharesViewController::configureCell(ShareTableCellView& cell, const std::shared_ptr<Share>& share) {
    // Goes first, as it refreshes the name, border and tooltips from the new record; the lines
    // below set what depends on the mount state and the table.
    cell.setVolume(share);
    const bool mounted = share->isMounted();
    // Indexing can be switched only on a mounted share, NFS from 10.14 on.
    cell.spotLightIndexButton.set_visible(mounted && share->canToggleSpotlightIndexing(environment_.osVersion()));
    // Every type other than NFS, in any spelling, gets the SMB icon.
    cell.setImage(!platform::Text::equalsIgnoringCase(share->connectionType(), "nfs") ? "smbShareIcon" : "nfsShareIcon");
    const bool automount = share->isAutoMountEnabled();
    // The button's state is taken from the record at each reload, so the next click flips the real
    // setting and not one left over from a failed attempt or from another share in this row.
    cell.connectAtLaunchOn = automount;
    const Color& titleColor = automount ? VessaMontColors::gray85() : VessaMontColors::gray50();
    auto* title = dynamic_cast<Gtk::Label*>(cell.connectAtLaunch.get_child());
    if (title == nullptr || !isTextColor(textColor(*title), titleColor)) {
        setAttributedTitle(cell.connectAtLaunch, titleColor, TitleAlignment::centred);
    }
    // Follows the record and not the last click, so after a failed mount the reload turns the
    // switch off again.
    cell.mountUnmountSwitch.setOn(mounted, false);
    cell.connectAtLaunch.set_visible(mounted);
}

void SharesViewController::doubleClickAction(int clickedRow) {
    // Rows and tableData_ have the same order, so the row number is the index. With 3 shares, 0 to
    // 2 are accepted; -1 and 3 are ignored.
    if (clickedRow < 0 || clickedRow >= static_cast<int>(tableData_.size())) {
        return;
    }
    const auto& share = tableData_[clickedRow];
    // Opening needs a mount, so activating an unmounted share does nothing.
    if (share->isMounted() && environment_.openShare) {
        environment_.openShare(*share);
    }
}

// Changing the text raises the search signal, so performSearch() takes its empty-text branch and
// brings the filtered list back.
void SharesViewController::clearSearch() { shareSearchField.set_text(""); }

std::vector<ShareTableCellView*> SharesViewController::cells() {
    std::vector<ShareTableCellView*> result;
    for (auto& cell : cells_) {
        // The pane keeps ownership: a pointer is good only until reloadData() drops that row or
        // the pane goes.
        result.push_back(cell.get());
    }
    return result;
}

int SharesViewController::selectedRow() {
    Gtk::ListBoxRow* row = sharesTableView.get_selected_row();
    // Without a selection the result is -1, which reloadData() takes as nothing to restore.
    return row != nullptr ? row->get_index() : -1;
}

} // namespace vessamont
