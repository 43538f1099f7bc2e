// The native shares pane over a fixture list, and its row cells' actions over the shares' fake
// system (mounter, volumes, keychain, indexing, outside-click holds, defaults file).
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <thread>

#include "KivoClientKit/SpotlightController.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/SharesViewController.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"
#include "vessamont/NativePanesTestSupport.h"
#include "vessamont/SharesTestSupport.h"

using testsupport::GtkTestDisplay;
using testsupport::TestEnvironment;
using vessamont::Share;
using vessamont::ShareTableCellView;
using vessamont::SharesViewController;
using vessamont::VessaMontColors;
using Strings = std::vector<std::string>;

namespace {

// Builds one record for the fixture lists. An empty mountPath becomes "/mnt/tank/" plus the name,
// so share("Media", "smb", true) gets /mnt/tank/Media; a record with a truly empty path can't be
// made through this helper.
std::shared_ptr<Share> share(const std::string& name, const std::string& type, bool mounted, bool automount = false,
                             const std::string& mountPath = "") {
    auto s = std::make_shared<Share>();
    s->setName(name);
    s->setConnectionType(type);
    s->setIsMounted(mounted);
    s->setIsAutoMountEnabled(automount);
    s->setMountPath(mountPath.empty() ? "/mnt/tank/" + name : mountPath);
    return s;
}

// Media smb mounted, Backup nfs mounted and connected at launch, Photos smb, Archive nfs.
SharesViewController::Shares fixture() {
    // The order matters: tests address rows by position (0 Media, 1 Backup, 2 Photos, 3 Archive)
    // and compare names in this order. New records are made on each call, so a flag changed in one
    // test doesn't reach another.
    return {share("Media", "smb", true), share("Backup", "nfs", true, true), share("Photos", "smb", false),
            share("Archive", "nfs", false)};
}

// Keeps the list's order and any duplicates, so comparing the result checks both which shares are
// listed and how they are sorted.
Strings names(const SharesViewController::Shares& shares) {
    Strings result;
    for (const auto& s : shares) {
        result.push_back(s->name());
    }
    return result;
}

// Hosts a real pane in a real window. The pane's questions are answered by callbacks that read
// this fixture's members when called, so a test changes list, serverFound or os first and then
// calls show(), or posts a notice that makes an open pane ask again.
class SharesPaneTest : public sharestest::SharesTest {
protected:
    // Without a display the test is skipped before the base set-up or any pane exists. TearDown
    // still runs after a skip, which is why it checks window before using it.
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        SharesTest::SetUp();
        defaults = system.defaults;
        // A registered value is only a fallback and isn't stored. Tests that replace defaults with
        // a new store therefore start without it.
        defaults->registerDefaults({{"showVolumes", "allVolumes"}});
    }
    // The pane's view is taken out of the window before either is destroyed, so the window doesn't
    // go while still holding a widget that belongs to the pane. The base's fake system is torn
    // down last, since the pane's environment refers to it.
    void TearDown() override {
        if (window) {
            window->remove();
        }
        window.reset();
        pane.reset();
        SharesTest::TearDown();
    }

    // Wires the pane to the fake system. The lambdas capture this, so the pane must not outlive
    // the fixture; TearDown sees to that.
    SharesViewController::Environment environment() {
        SharesViewController::Environment e;
        e.userDefaults = defaults;
        e.notificationCenter = system.center;
        e.serverFound = [this] { return serverFound; };
        e.allShares = [this] { return list; };
        e.osVersion = [this] { return os; };
        e.openShare = [this](const Share& s) { opened.push_back(s.name()); };
        // The cells start from the system environment, and only their notification centre is
        // replaced, so what they post reaches the same observers as the pane's notices.
        e.cell = ShareTableCellView::Environment::system();
        e.cell.notificationCenter = system.center;
        return e;
    }
    // Replaces the current pane and window and returns once the window has been drawn, so sizes
    // and pixels can be read at once. A test that calls it again first removes the old view from
    // its window. The returned reference is good until the next show() or reset.
    SharesViewController& show() {
        pane = std::make_shared<SharesViewController>(environment());
        window = std::make_unique<Gtk::Window>();
        window->add(pane->view());
        EXPECT_TRUE(GtkTestDisplay::showAndWaitForDraw(*window));
        return *pane;
    }

    std::shared_ptr<platform::UserDefaults> defaults;
    // Empty optional and empty list differ: std::nullopt means the list hasn't arrived yet, while
    // an empty Shares means the server has answered with no shares.
    std::optional<SharesViewController::Shares> list = fixture();
    bool serverFound = true;
    platform::OperatingSystemVersion os{14, 0, 0};
    Strings opened;
    std::shared_ptr<SharesViewController> pane;
    std::unique_ptr<Gtk::Window> window;
};

// Each case stores one value, opens a pane on it and checks the button, rows, status texts and
// selection. The last two parts reuse the final case's store and vary only the server and the
// list.
TEST_F(SharesPaneTest, TheStoredFilterIsRestoredOnceAndTheServerDecidesWhatShows) {
    struct Case {
        std::optional<nlohmann::json> stored; // none: nothing stored (and no fallback)
        const char* active;                   // the button on afterwards
        Strings rows;
        // True when opening the pane should post the two status texts that a filter run produces.
        bool filterRan;
    };
    // A string that names no filter still runs the filter and lands on all volumes; "NFSVolumes"
    // shows that the match is case-sensitive. A value that isn't a string, such as 3, is treated
    // like an absent one: all rows show, but no filter runs and no text is posted.
    const std::vector<Case> cases = {
        {nlohmann::json("nfsVolumes"), "nfsVolumes", {"Backup", "Archive"}, true},
        {nlohmann::json("smbVolumes"), "smbVolumes", {"Media", "Photos"}, true},
        {nlohmann::json("NFSVolumes"), "allVolumes", {"Media", "Backup", "Photos", "Archive"}, true},
        {nlohmann::json("x"), "allVolumes", {"Media", "Backup", "Photos", "Archive"}, true},
        {nlohmann::json(3), "allVolumes", {"Media", "Backup", "Photos", "Archive"}, false},
        {std::nullopt, "allVolumes", {"Media", "Backup", "Photos", "Archive"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        // A store of its own for each case, so a value written while one case's filter runs can't
        // be taken for the stored value of the next.
        defaults = std::make_shared<platform::UserDefaults>(TestEnvironment::makeTempDir("panes") + "/defaults.json");
        if (c.stored) {
            defaults->set("showVolumes", *c.stored);
        }
        // Must exist before show(), because the stored filter is applied while the pane is being
        // opened and its texts would otherwise be missed.
        panestest::StatusTexts status(system.center);
        auto& p = show();
        EXPECT_EQ(names(p.tableData()), c.rows);
        EXPECT_EQ(p.cells().size(), c.rows.size());
        Gtk::RadioButton* active = nullptr;
        for (Gtk::RadioButton* b : {&p.showAllVolumes, &p.showNfsVolumes, &p.showSmbVolumes}) {
            if (b->get_active()) {
                active = b;
            }
        }
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->get_name(), c.active);
        EXPECT_EQ(status.texts(), c.filterRan ? (Strings{"Updating shares list", "Updated shares list"}) : Strings{});
        // The first row is selected even in the cases where no filter ran.
        EXPECT_EQ(p.selectedRow(), 0);
        window->remove();
    }

    // No server: only the label shows.
    serverFound = false;
    auto& hidden = show();
    // get_visible() reads a widget's own flag. The table is checked with is_visible() instead,
    // which also needs its parents to be visible, so hiding the table through a container counts
    // too.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&hidden.showAllVolumes, &hidden.showNfsVolumes,
                                                             &hidden.showSmbVolumes, &hidden.shareSearchField}) {
        EXPECT_FALSE(w->get_visible());
    }
    EXPECT_FALSE(hidden.sharesTableView.is_visible());
    EXPECT_TRUE(hidden.sharesStatusLabel.get_visible());
    window->remove();

    // A server and an empty list: controls and the empty table show, no row is selected.
    serverFound = true;
    // A present but empty list. selectedRow() answers -1 for no selection, not 0.
    list = SharesViewController::Shares{};
    auto& empty = show();
    EXPECT_TRUE(empty.showNfsVolumes.get_visible());
    EXPECT_TRUE(empty.shareSearchField.get_visible());
    EXPECT_TRUE(empty.sharesTableView.is_visible());
    EXPECT_FALSE(empty.sharesStatusLabel.get_visible());
    EXPECT_EQ(empty.selectedRow(), -1);
}

TEST_F(SharesPaneTest, FiltersSearchAndDoubleClicks) {
    panestest::StatusTexts status(system.center);
    auto& p = show();
    status.clear();
    // Switching radio buttons toggles two of them, the one going off and the one going on. Exactly
    // one pair of texts below shows that the pane acts on the second only.
    p.showNfsVolumes.set_active(true); // the filter runs once, for the button that became active
    EXPECT_EQ(names(p.tableData()), (Strings{"Backup", "Archive"}));
    EXPECT_EQ(status.texts(), (Strings{"Updating shares list", "Updated shares list"}));
    // Both texts carry the pane itself as their sender.
    EXPECT_EQ(status.senders(), (std::vector<const void*>{&p, &p}));
    // A second store opened on the same file reads what was written to disk, so a choice kept only
    // in memory would fail here.
    EXPECT_EQ(platform::UserDefaults(defaults->filePath()).string("showVolumes").value_or(""), "nfsVolumes");
    EXPECT_EQ(p.selectedRow(), 0);
    p.showSmbVolumes.set_active(true);
    EXPECT_EQ(names(p.tableData()), (Strings{"Media", "Photos"}));
    p.showAllVolumes.set_active(true);

    // Search ignores case and narrows the kind filter's list.
    status.clear();
    // Typing reaches the search through the field's search-changed (sent after a short pause); this
    // handler, connected after the pane's, hears it once the pane has searched.
    int searches = 0;
    // Handlers run in the order they were connected, so by the time this count rises the pane's
    // own handler has already updated the table.
    sigc::connection counting = p.shareSearchField.signal_search_changed().connect([&] { ++searches; });
    // Types the text, waits for the delayed signal and returns the rows then shown. The count is
    // taken before set_text so that a signal can't be missed, and the wait is left out when the
    // text doesn't change, since it would run until it timed out.
    const auto search = [&](const std::string& text) {
        const int before = searches;
        const bool changes = p.shareSearchField.get_text() != text; // the same text sends nothing
        p.shareSearchField.set_text(text);
        if (changes) {
            EXPECT_TRUE(testsupport::runMainUntil([&] { return searches > before; })) << text;
        }
        testsupport::runMainUntilIdle();
        return names(p.tableData());
    };
    // "ED" is found inside "Media" whatever the case; none of the other three names contains it.
    EXPECT_EQ(search("ED"), Strings{"Media"});
    // Deleting letters widens the result again: each search filters the whole list, not the rows
    // the previous search left.
    EXPECT_EQ(search("ar"), Strings{"Archive"});
    // "a" matches Media, Backup and the capital in Archive; Photos has none. Searching posts no
    // status text, unlike changing the filter.
    EXPECT_EQ(search("a"), (Strings{"Media", "Backup", "Archive"}));
    EXPECT_TRUE(status.texts().empty());
    // Empty text with NFS on: the NFS filter again, both texts, stored, row 0.
    p.showNfsVolumes.set_active(true);
    // The field already holds "a", so nothing is sent here: these rows are what the button press
    // alone left.
    EXPECT_EQ(search("a"), (Strings{"Backup", "Archive"}));
    status.clear();
    // The NFS button has already stored this value. Removing it means the one read below can only
    // have been written by clearing the search.
    defaults->remove("showVolumes");
    EXPECT_EQ(search(""), (Strings{"Backup", "Archive"}));
    EXPECT_EQ(status.texts(), (Strings{"Updating shares list", "Updated shares list"}));
    EXPECT_EQ(defaults->string("showVolumes").value_or(""), "nfsVolumes");
    EXPECT_EQ(p.selectedRow(), 0);
    // The handler refers to a local counter, so it is cut off before the pane is replaced further
    // down.
    counting.disconnect();

    // A single click opens nothing; a double-click (row activation) opens a mounted share only.
    EXPECT_FALSE(p.sharesTableView.get_activate_on_single_click());
    // Row numbers count the filtered rows, not the whole list: with NFS on, row 0 is Backup and
    // row 1 is Archive.
    p.sharesTableView.get_row_at_index(1)->activate(); // Archive: not mounted
    EXPECT_TRUE(opened.empty());
    p.sharesTableView.get_row_at_index(0)->activate(); // Backup
    EXPECT_EQ(opened, Strings{"Backup"});
    // -1 means no row, as after a double-click on empty space; it must open nothing, so opened
    // still holds the one name.
    p.doubleClickAction(-1);
    EXPECT_EQ(opened, Strings{"Backup"});

    // An empty list: every filter leaves no rows and selects nothing, yet reports and stores.
    window->remove();
    list = SharesViewController::Shares{};
    auto& empty = show();
    status.clear();
    // The new pane starts on the stored NFS filter, so this is a real change of button. The status
    // recorder listens to the centre and not to one pane, so it hears this pane as well.
    empty.showSmbVolumes.set_active(true);
    EXPECT_TRUE(empty.tableData().empty());
    EXPECT_EQ(empty.selectedRow(), -1);
    EXPECT_EQ(status.texts(), (Strings{"Updating shares list", "Updated shares list"}));
    EXPECT_EQ(defaults->string("showVolumes").value_or(""), "smbVolumes");
}

TEST_F(SharesPaneTest, MountNoticesMarkTheRecordOfThatNameAndType) {
    // Two records share a name and differ only in type, so finding a record by name alone would
    // mark the wrong one.
    list = SharesViewController::Shares{share("Dup", "smb", false), share("Dup", "nfs", false), share("Other", "smb", true)};
    auto& p = show();
    // Posts a notice shaped like the cells' own: the share's name sits under a different key for
    // mounting and unmounting, and the type can be left out. Joining the thread keeps the captured
    // references valid, and running the main loop afterwards lets the pane handle what was posted.
    const auto notice = [&](const std::string& name, std::optional<std::string> type, bool mounted) {
        platform::UserInfo info{{mounted ? vessamont::kUserInfoMountedSmb : vessamont::kUserInfoUnmountedSmb, name}};
        if (type) {
            info[vessamont::kUserInfoConnectionType] = *type;
        }
        // From a worker, as the cells post.
        std::thread([&] {
            system.center->post(mounted ? vessamont::kNotificationSmbMounted : vessamont::kNotificationSmbUnmounted,
                                nullptr, info);
        }).join();
        testsupport::runMainUntilIdle();
    };
    notice("Dup", "nfs", true);
    // Only the NFS record, at index 1, may change; the SMB record of the same name stays
    // unmounted.
    EXPECT_FALSE(p.allAvailableVolumes()[0]->isMounted());
    EXPECT_TRUE(p.allAvailableVolumes()[1]->isMounted());
    EXPECT_TRUE(p.cells()[1]->mountUnmountSwitch.isOn()); // the table was drawn again
    notice("Dup", std::nullopt, true); // no type: the first of that name
    EXPECT_TRUE(p.allAvailableVolumes()[0]->isMounted());
    // A name that no record has must change nothing; the checks of all three records below would
    // show it.
    notice("Nobody", "smb", false);
    notice("Other", "smb", false);
    EXPECT_FALSE(p.allAvailableVolumes()[2]->isMounted());
    EXPECT_FALSE(p.cells()[2]->mountUnmountSwitch.isOn());
    EXPECT_TRUE(p.allAvailableVolumes()[0]->isMounted() && p.allAvailableVolumes()[1]->isMounted());

    // A notice whose reload is still queued when the pane goes reaches no pane.
    system.center->post(vessamont::kNotificationReloadTableData);
    window->remove();
    window.reset();
    pane.reset();
    testsupport::runMainUntilIdle();
}

// Opens the pane under several system versions to see which rows offer indexing, then checks each
// row's widgets and finally the row's pixels.
TEST_F(SharesPaneTest, RowsPresentTheirShare) {
    struct Case {
        platform::OperatingSystemVersion os;
        std::vector<bool> spotlight; // Media, Backup, Photos, Archive
    };
    // Unmounted shares never offer the button here. Mounted SMB does in all three versions,
    // mounted NFS from 10.14 on: Backup shows it at 10.14 and not at 10.13. In 12.6 the minor
    // number is below 14, so the major number has to be compared first.
    for (const Case& c : {Case{{10, 14, 0}, {true, true, false, false}}, Case{{12, 6, 0}, {true, true, false, false}},
                          Case{{10, 13, 0}, {true, false, false, false}}}) {
        SCOPED_TRACE(std::to_string(c.os.majorVersion) + "." + std::to_string(c.os.minorVersion));
        os = c.os;
        auto& p = show();
        const auto cells = p.cells();
        ASSERT_EQ(cells.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(cells[i]->spotLightIndexButton.get_visible(), c.spotlight[i]) << i;
        }
        window->remove();
    }
    os = {14, 0, 0};
    auto& p = show();
    const auto cells = p.cells();
    const Strings icons = {"smbShareIcon", "nfsShareIcon", "smbShareIcon", "nfsShareIcon"};
    const std::vector<bool> mounted = {true, true, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cells[i]->shareNameTextField.get_text());
        EXPECT_EQ(cells[i]->imageName, icons[i]);
        EXPECT_EQ(cells[i]->mountUnmountSwitch.isOn(), mounted[i]);
        EXPECT_EQ(cells[i]->connectAtLaunch.get_visible(), mounted[i]);
        // Backup, at index 1, is the only fixture share connected at launch, so it alone has the
        // flag, the border and the brighter title.
        const bool automount = i == 1;
        EXPECT_EQ(cells[i]->connectAtLaunchOn, automount);
        EXPECT_EQ(cells[i]->connectAtLaunch.drawBorder(), automount);
        // The button's label is a plain child widget. The cast gives null if the child is
        // something else, and the assertion stops the test before it is used.
        auto* title = dynamic_cast<Gtk::Label*>(cells[i]->connectAtLaunch.get_child());
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(vessamont::isTextColor(vessamont::textColor(*title),
                                           automount ? VessaMontColors::gray85() : VessaMontColors::gray50()));
        EXPECT_TRUE(cells[i]->spotLightIndexButton.drawBorder());
        auto* index = dynamic_cast<Gtk::Label*>(cells[i]->spotLightIndexButton.get_child());
        ASSERT_NE(index, nullptr);
        EXPECT_TRUE(vessamont::isTextColor(vessamont::textColor(*index), VessaMontColors::gray85()));
        EXPECT_EQ(cells[i]->mountUnmountSwitch.get_tooltip_text(), "Mount or umount");
        // A screen reader hears which share the switch mounts, and (its checked state) whether it is.
        EXPECT_EQ(vessamont::accessibleName(cells[i]->mountUnmountSwitch),
                  "Mount " + cells[i]->shareNameTextField.get_text());
        EXPECT_EQ(cells[i]->spotLightIndexButton.get_tooltip_text(), "Enable/Disable Spotlight Search");
        EXPECT_EQ(cells[i]->connectAtLaunch.get_tooltip_text(), "Connect share at launch");
        EXPECT_EQ(cells[i]->get_allocated_height(), 45);
    }
    EXPECT_EQ(cells[0]->shareNameTextField.get_text(), "Media");
    EXPECT_EQ(p.showNfsVolumes.get_tooltip_text(), "Filter the shares list to display only NFS Shares");
    EXPECT_EQ(p.showSmbVolumes.get_tooltip_text(), "Filter the shares list to display only SMB Shares");
    EXPECT_EQ(p.showAllVolumes.get_tooltip_text(), "Show all shares in the list");
    EXPECT_EQ(p.shareSearchField.get_tooltip_text(), "Search for your share name in your filterd shares");

    // The row: deep grey fill, panel-grey edge.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    panestest::screenshot(p.view(), "shares-pane");
    auto row = panestest::screenshot(*cells[2], "shares-row");
    // The first pixel lies in the middle of the top edge and hits the outline. The second lies
    // inside the row: with a height of 45 its y is 22 - 12 = 10, well clear of the edge.
    EXPECT_PIXEL(GtkTestDisplay::pixel(row, cells[2]->get_allocated_width() / 2, 0), VessaMontColors::gray22());
    EXPECT_PIXEL(GtkTestDisplay::pixel(row, 60, cells[2]->get_allocated_height() / 2 - 12), VessaMontColors::gray09());
}

// The kind's icon is rendered for the screen's scale: 32 points of as many pixels as the screen has
// (64 at GDK_SCALE=2), not a 32-pixel picture stretched.
TEST_F(SharesPaneTest, TheKindIconIsRenderedAtTheScreensScale) {
    // Set before show() so that the cells find the icons in the source tree when they are built;
    // the earlier value returns when this object goes out of scope.
    testsupport::ScopedEnvironmentVariable resources("VESSAMONT_RESOURCES",
                                                     std::string(VESSAMONT_SOURCE_DIR) + "/Vessamont_Connect/resources");
    auto& p = show();
    const auto cells = p.cells();
    ASSERT_EQ(cells.size(), 4u);
    for (ShareTableCellView* cell : cells) {
        SCOPED_TRACE(cell->imageName);
        const int scale = cell->get_scale_factor();
        // The "surface" property read below means something only when the image stores a surface,
        // so any other kind ends the test here.
        ASSERT_EQ(gtk_image_get_storage_type(cell->imageView.gobj()), GTK_IMAGE_SURFACE);
        cairo_surface_t* surface = nullptr;
        // g_object_get hands out a reference of its own, which cairo_surface_destroy gives back at
        // the end of the loop.
        g_object_get(cell->imageView.gobj(), "surface", &surface, nullptr);
        ASSERT_NE(surface, nullptr);
        double xScale = 0;
        double yScale = 0;
        cairo_surface_get_device_scale(surface, &xScale, &yScale);
        EXPECT_EQ(cairo_image_surface_get_width(surface), 32 * scale);
        EXPECT_EQ(cairo_image_surface_get_height(surface), 32 * scale);
        // The device scale tells how many pixels make one point. At scale 2, 64 pixels are drawn
        // over 32 points, which keeps the icon sharp without making it larger.
        EXPECT_EQ(xScale, scale);
        EXPECT_EQ(cell->imageView.get_allocated_width(), 32) << "the icon keeps its size in points";
        cairo_surface_destroy(surface);
    }
    panestest::screenshot(p.view(), "shares-pane-icons");
}

TEST_F(SharesPaneTest, APaneOpenedBeforeTheListArrivesFillsWhenItArrivesKeepingItsFilterAndSearch) {
    // Kept so that the later, shorter list holds the same record objects as the first one.
    const auto fullList = fixture();
    list = std::nullopt;
    serverFound = false;
    defaults->set("showVolumes", "smbVolumes");
    auto& p = show();
    EXPECT_TRUE(p.cells().empty());
    EXPECT_TRUE(p.sharesStatusLabel.get_visible());

    // The list arrives from the shares' queue, not the main thread.
    list = fullList;
    serverFound = true;
    // The notice carries no list. The pane asks its allShares and serverFound callbacks again, so
    // both members are set before the post.
    std::thread([&] { system.center->post(vessamont::kNotificationShareListChanged, nullptr); }).join();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return p.cells().size() == 2; }));
    EXPECT_EQ(names(p.tableData()), (Strings{"Media", "Photos"})); // the stored SMB filter still applies
    EXPECT_FALSE(p.sharesStatusLabel.get_visible());
    EXPECT_TRUE(p.shareSearchField.get_visible());

    // A later list (a share gone) replaces it, through the search the user typed.
    p.shareSearchField.set_text("pho");
    ASSERT_TRUE(testsupport::runMainUntil([&] { return names(p.tableData()) == Strings{"Photos"}; }));
    // Media is dropped. The wait looks at the whole list because the visible rows are just Photos
    // before and after, and so can't tell when the new list has been taken in.
    list = SharesViewController::Shares{fullList.at(1), fullList.at(2), fullList.at(3)};
    system.center->post(vessamont::kNotificationShareListChanged, nullptr);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return p.allAvailableVolumes().size() == 3; }));
    EXPECT_EQ(names(p.allAvailableVolumes()), (Strings{"Backup", "Photos", "Archive"}));
    EXPECT_EQ(names(p.tableData()), Strings{"Photos"});
    EXPECT_EQ(p.cells().size(), 1u);
}

// The first half draws one cell through a narrow clip into a white image; the second counts draws
// to show that presenting a share doesn't start an endless redraw.
TEST_F(SharesPaneTest, TheOutlineFollowsTheBoundsAndSettingTheShareDrawsOnce) {
    auto& p = show();
    ShareTableCellView& cell = *p.cells()[2];
    const int width = cell.get_allocated_width();
    const int height = cell.get_allocated_height();
    // A partial redraw: only the middle. The outline follows the cell's bounds, not the redrawn
    // rectangle, so no line runs along the clip's edges.
    auto image = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    auto cr = Cairo::Context::create(image);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    // The clip covers x from 100 to 139. Pixels at 100 and 139 must be fill and not outline, 99
    // must stay white because it lies outside, and x = 120 meets the real outline at the top and
    // bottom rows.
    cr->rectangle(100, 0, 40, height);
    cr->clip();
    gtk_widget_draw(GTK_WIDGET(cell.gobj()), cr->cobj());
    // Pending drawing has to reach the image's memory before its pixels are read directly.
    image->flush();
    EXPECT_PIXEL(GtkTestDisplay::pixel(image, 100, height / 2), VessaMontColors::gray09());
    EXPECT_PIXEL(GtkTestDisplay::pixel(image, 120, 0), VessaMontColors::gray22());
    EXPECT_EQ(GtkTestDisplay::pixel(image, 99, height / 2), (testsupport::Rgb{255, 255, 255}));
    EXPECT_PIXEL(GtkTestDisplay::pixel(image, 120, height - 1), VessaMontColors::gray22());
    EXPECT_PIXEL(GtkTestDisplay::pixel(image, 139, height / 2), VessaMontColors::gray09());

    // Setting a share changes the presentation outside drawing: one draw follows, then none.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    // Lets draws that are still pending finish, so they aren't counted as caused by setVolume.
    testsupport::runMainFor(std::chrono::milliseconds(100));
    const int before = cell.drawCount();
    cell.setVolume(share("Renamed", "smb", false, true));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    testsupport::runMainFor(std::chrono::milliseconds(300));
    const int after = cell.drawCount();
    // One draw or more is allowed, as the window may need several to settle. What counts is the
    // second pause: if drawing itself changed a widget, it would ask for another draw each time
    // and the count would go on rising.
    EXPECT_GE(after, before + 1);
    testsupport::runMainFor(std::chrono::milliseconds(300));
    EXPECT_EQ(cell.drawCount(), after) << "the cell keeps redrawing itself";
    EXPECT_EQ(cell.shareNameTextField.get_text(), "Renamed");
    EXPECT_TRUE(cell.connectAtLaunch.drawBorder());
}

// The row cells' actions over the fake system; texts and notices in order, from the worker.
class ShareCellTest : public sharestest::SharesTest {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        SharesTest::SetUp();
        // Writes each notice as one line: its name, then the values found under the keys in the
        // order given here, as in "kNotificationSmbMounted media smb". Notices of different kinds
        // share one list, so tests can compare their order.
        observation = system.center->addObserver("", nullptr, [this](const platform::Notification& n) {
            std::string line = n.name;
            for (const char* key : {vessamont::kUserInfoStatusLabel, vessamont::kUserInfoMountedSmb,
                                    vessamont::kUserInfoUnmountedSmb, vessamont::kUserInfoConnectionType}) {
                if (const auto* value = platform::userInfoValue<std::string>(n.userInfo, key)) {
                    line += " " + *value;
                }
            }
            std::lock_guard lock(mutex);
            // The outside-click hold is sampled at the moment of the notice. The mark therefore
            // shows whether the hold was still in force when that line was posted, which a look at
            // the end couldn't tell.
            notices.push_back(line + (system.holdCount->load() > 0 ? " [held]" : ""));
        });
    }
    // Makes a cell without a pane or window. Nothing redraws it after a reload notice, so tests
    // set its state themselves where that matters.
    std::unique_ptr<ShareTableCellView> cell(const std::shared_ptr<Share>& s) {
        auto environment = ShareTableCellView::Environment::system();
        environment.notificationCenter = system.center;
        auto made = std::make_unique<ShareTableCellView>(environment);
        made->setVolume(s);
        return made;
    }
    // Waits for at least count notices, then 100 ms longer, so that a surplus one ends up in the
    // result and breaks the comparison. It hands over the list and leaves it empty for the next
    // step. The lock is released between polls so the worker can add its lines.
    Strings waitFor(std::size_t count) {
        const bool arrived = testsupport::runMainUntil([&] {
            std::lock_guard lock(mutex);
            return notices.size() >= count;
        });
        EXPECT_TRUE(arrived) << "fewer than " << count << " notices";
        testsupport::runMainFor(std::chrono::milliseconds(100));
        std::lock_guard lock(mutex);
        return std::exchange(notices, {});
    }
    // The handler takes the direction from the switch, so the state is set first. Calling the
    // handler directly makes it run once for each flip.
    void flip(ShareTableCellView& c, bool on) {
        c.mountUnmountSwitch.setOn(on, false);
        c.onMountSwitchClick(c.mountUnmountSwitch);
    }
    void mountsSucceed() {
        system.mountAnswer = [this](const std::string& url) {
            system.addVolume(url.starts_with("smb://") ? url.substr(15) : "media", url + "/");
            return 0;
        };
    }

    // Guards notices, which the worker fills through the observer while the main thread reads it.
    std::mutex mutex;
    Strings notices;
    // Declared after the mutex and the list its callback uses, so it is destroyed before them.
    platform::Observation observation;
};

// Runs the switch through mounting for each type and answer, then unmounting, then a share without
// a name. In the mount and unmount steps each notice must come while the hold is in force, and the
// hold must be back at zero afterwards.
TEST_F(ShareCellTest, MountSwitchOutcomes) {
    const std::string status = vessamont::kNotificationUpdateStatusLabel;
    struct Case {
        std::string type;
        bool succeeds;
        Strings notices;
    };
    // "NFS" in capitals is accepted and passed on unchanged in the notice. An unknown type, "afp",
    // announces the mount but makes no mount call and ends in a reload, so its succeeds value has
    // no influence.
    const std::vector<Case> cases = {
        {"smb", true,
         {status + " Mounting media [held]", status + " media was mounted successfully. [held]",
          "kNotificationSmbMounted media smb [held]"}},
        {"smb", false,
         {status + " Mounting media [held]", status + " Could not mount media [held]", "kNotificationReloadTableData [held]"}},
        {"NFS", true,
         {status + " Mounting media [held]", status + " media was mounted successfully. [held]",
          "kNotificationSmbMounted media NFS [held]"}},
        {"NFS", false,
         {status + " Mounting media [held]", status + " Could not mount media [held]", "kNotificationReloadTableData [held]"}},
        {"afp", true, {status + " Mounting media [held]", "kNotificationReloadTableData [held]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + (c.succeeds ? " succeeding" : " failing"));
        // Without this, the volume and the calls left by the previous case would still be there
        // and the exact comparisons below would fail.
        system.volumes.clear();
        system.mounts.clear();
        if (c.succeeds) {
            mountsSucceed();
        } else {
            system.mountAnswer = [](const std::string&) { return 1; };
        }
        system.credential = kivo::Credential("alice", "s3cret");
        auto made = cell(share("media", c.type, false, false, "/mnt/tank/media"));
        flip(*made, true);
        EXPECT_EQ(waitFor(c.notices.size()), c.notices);
        EXPECT_EQ(system.holdCount->load(), 0);
        if (c.type == "smb") {
            EXPECT_EQ(system.mounts, (std::vector<sharestest::MountCall>{{"smb://smbshare/media", "alice", "s3cret"}}));
        } else if (c.type == "NFS") {
            ASSERT_EQ(system.mounts.size(), 1u);
            EXPECT_EQ(system.mounts[0].url, "nfs://vessamont/mnt/tank/media");
        } else {
            EXPECT_TRUE(system.mounts.empty());
        }
    }

    // Off: unmounted, then the notice; a failure says so and reloads.
    system.volumes = {{"media", "smb://smbshare/media/"}};
    auto mountedCell = cell(share("media", "smb", true));
    flip(*mountedCell, false);
    EXPECT_EQ(waitFor(2), (Strings{status + " Unmounting media [held]", "kNotificationSmbUnmounted media smb [held]"}));
    // The volume is listed again, so it is present for the second attempt whatever the first one
    // did to it.
    system.volumes = {{"media", "smb://smbshare/media/"}};
    system.unmountSucceeds = false;
    flip(*mountedCell, false);
    EXPECT_EQ(waitFor(3), (Strings{status + " Unmounting media [held]", status + " Could not unmount media [held]",
                                   "kNotificationReloadTableData [held]"}));
    EXPECT_EQ(system.holdCount->load(), 0);

    // An empty name: nothing at all, and no hold left behind.
    auto nameless = cell(share("", "smb", false));
    flip(*nameless, true);
    // No notice can be waited for when none is expected, so time is given for a wrong one to
    // appear; waitFor(0) then just collects the list.
    testsupport::runMainFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(waitFor(0).empty());
    EXPECT_EQ(system.holdCount->load(), 0);
}

// Holds the mounter inside its call by means of a gate, destroys the cell, and then opens the
// gate. The lambda uses this function's locals by reference, so they must stay in scope until the
// mount is done; waiting for its last notice does that.
TEST_F(ShareCellTest, AMountCompletesAfterItsCellAndPaneAreGoneAndTheMainLoopRunsMeanwhile) {
    std::mutex gate;
    std::condition_variable released;
    bool go = false;
    bool entered = false;
    system.mountAnswer = [&](const std::string& url) {
        std::unique_lock lock(gate);
        entered = true;
        // The condition is checked again on each wake-up, so a spurious one can't let the mount go
        // on early, and a go set before the wait began isn't lost.
        released.wait(lock, [&] { return go; });
        system.addVolume("media", url + "/");
        return 0;
    };
    auto made = cell(share("media", "smb", false));
    flip(*made, true);
    // From here on the mount is known to be in progress, not merely queued, so the next checks
    // really run alongside it.
    ASSERT_TRUE(testsupport::runMainUntil([&] {
        std::lock_guard lock(gate);
        return entered;
    }));
    bool dispatched = false;
    // Runs only if the main loop is turning. Had the mount been done on the main thread, this
    // block couldn't run until the gate was opened.
    platform::DispatchQueue::main()->async([&] { dispatched = true; });
    EXPECT_TRUE(testsupport::runMainUntil([&] { return dispatched; })) << "the main loop waited for the mounter";
    made.reset(); // the cell goes while its mount runs
    {
        // The flag is changed under the lock, so the worker can't miss it between testing it and
        // going to sleep. The lock is released before notifying, so the woken worker can take it
        // straight away.
        std::lock_guard lock(gate);
        go = true;
    }
    released.notify_all();
    const Strings seen = waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    // The last notice still finds the hold in force, although the cell that started the mount is
    // gone: the hold lasts as long as the work, not the cell.
    EXPECT_EQ(seen[2], "kNotificationSmbMounted media smb [held]");
    EXPECT_TRUE(system.logged("Mounted media"));
}

// Covers indexing and then connecting at launch. None of these notices is marked [held], as these
// actions, unlike mounting, take no outside-click hold.
TEST_F(ShareCellTest, SpotlightAndConnectAtLaunch) {
    const std::string status = vessamont::kNotificationUpdateStatusLabel;
    system.spotlightSucceeds = false;
    auto media = share("media", "smb", true);
    auto made = cell(media);
    made->spotLightIndexButton.clicked();
    EXPECT_EQ(waitFor(3), (Strings{status + " Attempting to index media", status + " Indexing failed for media",
                                   "kNotificationReloadTableData"}));
    EXPECT_TRUE(system.logged("ERROR failed to index share media"));
    // One click makes exactly one call, also when that call fails; there is no second try.
    EXPECT_EQ(system.spotlightCalls, Strings{"on media"});
    system.spotlightSucceeds = true;
    // Called directly this time; the notices have the same form as after a click, with only the
    // outcome text changed.
    made->spotlightEnable();
    EXPECT_EQ(waitFor(3), (Strings{status + " Attempting to index media", status + " Indexing enabled for media",
                                   "kNotificationReloadTableData"}));

    // On for an unmounted share: asked to mount first; nothing stored.
    auto photos = share("photos", "smb", false);
    auto photosCell = cell(photos);
    photosCell->connectAtLaunch.clicked();
    EXPECT_EQ(waitFor(2), (Strings{status + " Mount the share and try again", "kNotificationReloadTableData"}));
    // The key itself must be absent, which is stricter than an empty list: a refused request
    // writes nothing.
    EXPECT_FALSE(system.defaults->object("automounts").has_value());
    EXPECT_FALSE(photos->isAutoMountEnabled());

    // On for a mounted share: stored through the shares' automount code, flag set.
    system.volumes = {{"media", "smb://smbshare/media/"}};
    made->connectAtLaunch.clicked();
    // Switching on posts no status text, only the reload.
    EXPECT_EQ(waitFor(1), Strings{"kNotificationReloadTableData"});
    EXPECT_TRUE(media->isAutoMountEnabled());
    // Read through a new store on the same file, so the entry is known to be on disk.
    const auto stored = platform::UserDefaults(system.defaults->filePath()).array("automounts");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].value("amShareName", ""), "media");

    // Off: the entry leaves the defaults file and the flag goes false.
    made->setVolume(media);
    // The click acts on the state the cell currently shows: on means the next click switches off.
    // It is set here by hand.
    made->connectAtLaunchOn = true;
    made->connectAtLaunch.clicked();
    EXPECT_EQ(waitFor(2), (Strings{status + " Remvoing media from automount", "kNotificationReloadTableData"}));
    EXPECT_FALSE(media->isAutoMountEnabled());
    // A missing list becomes a null JSON value, whose size is 0, so both a removed key and an
    // empty list pass.
    EXPECT_EQ(platform::UserDefaults(system.defaults->filePath()).array("automounts").value_or(nlohmann::json()).size(),
              0u);
}

// The Index button over the application's own indexing code: a fixture mdutil under the test's
// system root runs from its scripts. A failing run shows the pane's texts, log line and reload and
// the indexing code's alert; a run whose status check reports indexing on says it is enabled.
TEST_F(ShareCellTest, TheIndexButtonRunsTheIndexingToolForTheSharesMountPoint) {
    const std::string folder = TestEnvironment::makeTempDir("mdutil-");
    // The script notes its arguments before it looks for the "fail" file, so failing runs are
    // recorded too. With that file present it exits with 3; otherwise it succeeds, and for -s it
    // also prints the path and a line saying that indexing is enabled.
    TestEnvironment::installFakeTool("/usr/bin/mdutil", "#!/bin/sh\n"
                                                        "echo \"$*\" >> '" + folder + "/runs'\n"
                                                        "if [ -e '" + folder + "/fail' ]; then echo boom >&2; exit 3; fi\n"
                                                        "if [ \"$1\" = -s ]; then printf '%s:\\n\\tIndexing enabled. \\n' \"$2\"; fi\n"
                                                        "exit 0\n");
    auto presenter = std::make_shared<testsupport::RecordingAlertPresenter>();
    kivo::SpotlightController::setAlertPresenter(presenter);
    auto environment = system.environment();
    // Only the indexing call is exchanged for the real controller; the rest of the environment
    // stays that of the fake system.
    environment.enableSpotlight = [](const std::string& name) {
        return kivo::SpotlightController::enableSpotlightIndexingForShareWithAdmin(name);
    };
    vessamont::Shares::setEnvironment(environment);
    const std::string status = vessamont::kNotificationUpdateStatusLabel;
    const std::string mountPoint = TestEnvironment::sysroot() + "/Volumes/media";
    auto made = cell(share("media", "smb", true));

    // The file's existence is the signal; its content isn't read. The first command, -E, then
    // fails and the later ones aren't run, so the record holds a single line.
    TestEnvironment::writeFile(folder + "/fail", "");
    made->spotLightIndexButton.clicked();
    EXPECT_EQ(waitFor(3), (Strings{status + " Attempting to index media", status + " Indexing failed for media",
                                   "kNotificationReloadTableData"}));
    EXPECT_TRUE(system.logged("ERROR failed to index share media"));
    EXPECT_EQ(presenter->alerts(), Strings{"There was an error apptempting to index the SMB share"});
    EXPECT_EQ(TestEnvironment::readFile(folder + "/runs"), "-E " + mountPoint + "\n");

    // Both files go: one so that the tool succeeds, the other so that the record shows the second
    // click alone. The full sequence is then -E, -i on and -s, in that order.
    std::filesystem::remove(folder + "/fail");
    std::filesystem::remove(folder + "/runs");
    made->spotLightIndexButton.clicked();
    EXPECT_EQ(waitFor(3), (Strings{status + " Attempting to index media", status + " Indexing enabled for media",
                                   "kNotificationReloadTableData"}));
    EXPECT_EQ(TestEnvironment::readFile(folder + "/runs"),
              "-E " + mountPoint + "\n-i on " + mountPoint + "\n-s " + mountPoint + "\n");
    // Still the one alert from the failing run; the successful run added none.
    EXPECT_EQ(presenter->alerts().size(), 1u);
    // The presenter is shared by the whole process, so it is taken out again before the next test.
    kivo::SpotlightController::setAlertPresenter(nullptr);
}

} // namespace
