/*
 * Shows one share as a table row and turns clicks into jobs on a work queue. setVolume() stores
 * the record and refresh() copies its values to the widgets. Each action copies what it needs on
 * the main thread, does the slow call on the queue and posts notifications with the cell's address
 * as the sender. The actions don't set the widgets to the outcome: a listener has to reload the
 * row, which is also how a switch returns to its old position after a failure.
 */
#include "Vessamont_Connect/native/ShareTableCellView.h"

#include <gdkmm/pixbuf.h>

#include <algorithm>

#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

// Replaces the first "%@" only: "Mounting %@" with "Media" gives "Mounting Media". The inserted
// name isn't scanned again, so a share name containing "%@" stays as it is, and a pattern without
// the mark comes back unchanged.
std::string format(const std::string& pattern, const std::string& name) {
    std::string text = pattern;
    if (const auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, name);
    }
    return text;
}

void setTooltip(Gtk::Widget& widget, const std::string& text) {
    if (widget.get_tooltip_text() != text) {
        widget.set_tooltip_text(text);
    }
}

} // namespace

ShareTableCellView::Environment ShareTableCellView::Environment::system() {
    Environment environment;
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::userInitiated);
    environment.takeOutsideClickHold = [] {
        const auto shares = Shares::environment();
        // Without a hook the job gets an empty hold and runs all the same.
        return shares->takeOutsideClickHold ? shares->takeOutsideClickHold() : OutsideClickHold();
    };
    environment.mount = [](const Share& share) {
        // The type is compared in lower case, so "SMB" and "smb" take the same branch.
        const std::string type = platform::Text::lowercased(share.connectionType());
        if (type == "smb") {
            const auto shares = Shares::environment();
            const auto credential = shares->smbCredential ? shares->smbCredential() : std::nullopt;
            // Without stored credentials the SMB mount is still tried, with an empty user name and
            // password.
            return credential ? Share::mountSmbShare(share.name(), credential->username(), credential->password())
                              : Share::mountSmbShare(share.name(), std::string(), std::string());
        }
        // NFS is mounted by path instead of by name. Any other type yields false without a mount
        // attempt.
        return type == "nfs" && Share::mountNfsShare(share.mountPath());
    };
    environment.unmount = [](const Share& share) { return Share::unmountShare(share); };
    environment.enableSpotlight = [](const std::string& name) {
        const auto shares = Shares::environment();
        return shares->enableSpotlight && shares->enableSpotlight(name);
    };
    environment.isMounted = [](const Share& share) {
        return Share::ownMount(share).has_value();
    };
    environment.addAutomount = [](Share& share) { Share::addAutomount(share); };
    environment.removeAutomount = [](Share& share) { Share::removeAutomount(share); };
    environment.log = [](const std::string& line) { Shares::log(line); };
    return environment;
}

ShareTableCellView::ShareTableCellView(Environment environment)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), environment_(std::move(environment)) {
    VessaMontColors::installStyleSheet();
    set_app_paintable(true);
    // Margins on the children, not a border: the cell's own drawing covers its whole allocation.
    imageView.set_margin_start(8);
    mountUnmountSwitch.set_margin_end(10);
    imageView.set_size_request(32, 32);
    shareNameTextField.set_xalign(0.0);
    shareNameTextField.set_ellipsize(Pango::ELLIPSIZE_END);
    // These two buttons are shown or hidden to suit the share. Without this flag the show_all()
    // below, or one on the surrounding row, would reveal them regardless.
    spotLightIndexButton.set_no_show_all(true);
    connectAtLaunch.set_no_show_all(true);
    mountUnmountSwitch.set_size_request(50, 26);
    mountUnmountSwitch.set_valign(Gtk::ALIGN_CENTER);
    spotLightIndexButton.set_valign(Gtk::ALIGN_CENTER);
    connectAtLaunch.set_valign(Gtk::ALIGN_CENTER);
    pack_start(imageView, Gtk::PACK_SHRINK);
    pack_start(shareNameTextField, Gtk::PACK_EXPAND_WIDGET);
    pack_start(spotLightIndexButton, Gtk::PACK_SHRINK);
    pack_start(connectAtLaunch, Gtk::PACK_SHRINK);
    pack_start(mountUnmountSwitch, Gtk::PACK_SHRINK);
    spotLightIndexButton.set_label(spotLightIndexButton.get_label());
    mountUnmountSwitch.setAction([this](FlipSwitch& sender) { onMountSwitchClick(sender); });
    spotLightIndexButton.signal_clicked().connect([this] { spotlightEnable(); });
    // Calls loadImage() directly because setImage() returns early when the name is unchanged, and
    // here only the scale has changed.
    imageView.property_scale_factor().signal_changed().connect([this] { loadImage(); });
    connectAtLaunch.signal_clicked().connect([this] {
        // The state is flipped before the action runs, so the handler receives the state the user
        // wants. If the request can't be met, the reload sets the field back from the record.
        connectAtLaunchOn = !connectAtLaunchOn;
        onAutoMountSwitchClicked(connectAtLaunchOn);
    });
    show_all();
}

ShareTableCellView::~ShareTableCellView() = default;

void ShareTableCellView::setVolume(std::shared_ptr<Share> share) {
    // A null share becomes an empty record, so volume_ is never null and refresh() and the actions
    // can use it without a check.
    volume_ = share ? std::move(share) : std::make_shared<Share>();
    refresh();
}

void ShareTableCellView::setImage(const std::string& name) {
    if (name == imageName) {
        return;
    }
    imageName = name;
    loadImage();
}

void ShareTableCellView::loadImage() {
    const std::string file = platform::Bundle::main().resourcePath() + "/" + imageName + ".svg";
    // An unset name or a missing file leaves the image blank, so no picture from an earlier share
    // stays in a reused row.
    if (imageName.empty() || !platform::FileManager::exists(file)) {
        imageView.clear();
        return;
    }
    // A pixbuf is shown one pixel per point: on a doubled screen the SVG is rendered at twice the
    // size and handed over as a surface of that scale, so it stays sharp.
    const int scale = std::max(1, imageView.get_scale_factor());
    try {
        const auto pixbuf = Gdk::Pixbuf::create_from_file(file, 32 * scale, 32 * scale);
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf->gobj(), scale, nullptr);
        gtk_image_set_from_surface(imageView.gobj(), surface);
        // The image widget holds its own reference to the surface, so the one from its creation is
        // dropped here; otherwise each reload of the image would leak a surface.
        cairo_surface_destroy(surface);
    } catch (const Glib::Error&) {
        imageView.clear();
    }
}

void ShareTableCellView::refresh() {
    // The Spotlight button's title, centred in gray85, always marked.
    auto* spotlightTitle = dynamic_cast<Gtk::Label*>(spotLightIndexButton.get_child());
    // The colour tells whether the title has been styled already. A child that isn't a label can't
    // be checked, so the title is set again.
    if (spotlightTitle == nullptr || !isTextColor(textColor(*spotlightTitle), VessaMontColors::gray85())) {
        setAttributedTitle(spotLightIndexButton, VessaMontColors::gray85(), TitleAlignment::centred);
        setBackgroundStyleEmphasized(spotLightIndexButton);
    }
    if (!spotLightIndexButton.drawBorder()) {
        spotLightIndexButton.setDrawBorder(true);
        spotLightIndexButton.updateLayer();
    }
    const bool automount = volume_->isAutoMountEnabled();
    // The border is the mark for automount. It is compared first because every table reload passes
    // through here, mostly with nothing changed.
    if (connectAtLaunch.drawBorder() != automount) {
        connectAtLaunch.setDrawBorder(automount);
        connectAtLaunch.updateLayer();
    }
    const std::string name = volume_->name();
    if (shareNameTextField.get_text() != name) {
        shareNameTextField.set_text(name);
    }
    if (!isTextColor(textColor(shareNameTextField), VessaMontColors::gray85())) {
        setTextColor(shareNameTextField, VessaMontColors::gray85());
    }
    setTooltip(mountUnmountSwitch, "Mount or umount");
    // A screen reader says which share the switch mounts; its checked state says whether it is.
    setAccessibleName(mountUnmountSwitch, "Mount " + name);
    setTooltip(spotLightIndexButton, "Enable/Disable Spotlight Search");
    setTooltip(connectAtLaunch, "Connect share at launch");
}

DrawOps ShareTableCellView::drawOps(const Rect& bounds) {
    // The line runs along the inside of the bounds, so the edge pixels are the outline's colour
    // (a line centred on the edge would blend half a pixel with what lies outside the cell).
    const double half = 0.5;
    // For a cell of 420 by 45 the outline starts at 0.5, 0.5 and measures 419 by 44, so a line one
    // point wide covers exactly the outermost pixels. The lower limit of zero keeps a cell
    // narrower than one point from getting a negative size.
    const Rect outline{bounds.x + half, bounds.y + half, std::max(0.0, bounds.width - 2 * half),
                       std::max(0.0, bounds.height - 2 * half)};
    return {DrawOp{DrawOp::Kind::fill, bounds, VessaMontColors::gray09(), 0},
            DrawOp{DrawOp::Kind::stroke, outline, VessaMontColors::gray22(), 1.0}};
}

bool ShareTableCellView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    ++drawCount_;
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    paint(cr, drawOps(Rect{0, 0, width, height}), height);
    // The base class draws the child widgets, so it has to come after the fill or the fill would
    // cover them.
    return Gtk::Box::on_draw(cr);
}

void ShareTableCellView::post(const std::string& name, platform::UserInfo userInfo) const {
    environment_.notificationCenter->post(name, this, std::move(userInfo));
}

void ShareTableCellView::onMountSwitchClick(FlipSwitch& sender) {
    // Read now, on the main thread: the job mustn't touch the switch, and a reload may have moved
    // it by the time the job runs.
    const bool on = sender.isOn();
    // The worker holds the record, its name and type; not the cell.
    const auto share = volume_;
    const std::string name = share->name();
    const std::string type = share->connectionType();
    const Environment environment = environment_;
    // Serves only as the sender's identity in the notifications. The job never dereferences it, so
    // the cell may be gone by then.
    const void* cell = this;
    environment_.workQueue->async([environment, cell, share, name, type, on] {
        // A record without a name ends the job before a hold is taken or a status is posted.
        if (name.empty()) {
            return;
        }
        const auto status = [&](const std::string& text) {
            environment.notificationCenter->post(kNotificationUpdateStatusLabel, cell, {{kUserInfoStatusLabel, text}});
        };
        const auto reload = [&] { environment.notificationCenter->post(kNotificationReloadTableData, cell); };
        // Taken before the first status text and released after the last notification, so it spans
        // the whole mount or unmount.
        OutsideClickHold hold = environment.takeOutsideClickHold ? environment.takeOutsideClickHold() : OutsideClickHold();
        if (!on) {
            status(format("Unmounting %@", name));
            if (environment.unmount(*share)) {
                // The type goes along with the name because two shares may have the same name, one
                // over SMB and one over NFS. It keeps the record's own spelling, since the pane
                // compares it exactly.
                environment.notificationCenter->post(kNotificationSmbUnmounted, cell,
                                                     {{kUserInfoUnmountedSmb, name}, {kUserInfoConnectionType, type}});
            } else {
                status(format("Could not unmount %@", name));
                // The switch has already moved under the click; the reload sets it back from the
                // record, which still says mounted.
                reload();
            }
        } else {
            status(format("Mounting %@", name));
            const std::string kind = platform::Text::lowercased(type);
            if (kind == "smb" || kind == "nfs") {
                if (environment.mount(*share)) {
                    status(format("%@ was mounted successfully.", name));
                    environment.notificationCenter->post(kNotificationSmbMounted, cell,
                                                         {{kUserInfoMountedSmb, name}, {kUserInfoConnectionType, type}});
                } else {
                    status(format("Could not mount %@", name));
                    reload();
                }
            } else {
                reload(); // the switch shows the share as it is
            }
        }
        hold.release();
    });
}

void ShareTableCellView::spotlightEnable() {
    const auto share = volume_;
    const std::string name = share->name();
    const Environment environment = environment_;
    const void* cell = this;
    // The job needs only the name, so the record isn't captured here.
    environment_.workQueue->async([environment, cell, name] {
        const auto status = [&](const std::string& text) {
            environment.notificationCenter->post(kNotificationUpdateStatusLabel, cell, {{kUserInfoStatusLabel, text}});
        };
        status(format("Attempting to index %@", name));
        if (environment.enableSpotlight(name)) {
            status(format("Indexing enabled for %@", name));
        } else {
            status(format("Indexing failed for %@", name));
            environment.log(format("ERROR failed to index share %@", name));
        }
        // Posted after success and failure alike, so the row is drawn again either way.
        environment.notificationCenter->post(kNotificationReloadTableData, cell);
    });
}

void ShareTableCellView::onAutoMountSwitchClicked(bool stateOn) {
    const auto share = volume_;
    const std::string name = share->name();
    const Environment environment = environment_;
    const void* cell = this;
    environment_.workQueue->async([environment, cell, share, name, stateOn] {
        const auto status = [&](const std::string& text) {
            environment.notificationCenter->post(kNotificationUpdateStatusLabel, cell, {{kUserInfoStatusLabel, text}});
        };
        if (stateOn) {
            // The mount is looked up at this moment instead of being read from the record's flag,
            // which may be out of date. If there is none, the automount flag stays as it was and
            // only the hint is posted.
            if (environment.isMounted(*share)) {
                environment.addAutomount(*share); // sets the share's flag
            } else {
                status("Mount the share and try again");
            }
        } else {
            status(format("Remvoing %@ from automount", name));
            environment.removeAutomount(*share);
            share->setIsAutoMountEnabled(false);
        }
        // Comes after the flag has been changed, because the reload reads it to set the button's
        // border, title colour and on/off state.
        environment.notificationCenter->post(kNotificationReloadTableData, cell);
    });
}

} // namespace vessamont
