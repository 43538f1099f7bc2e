#pragma once
// One row of the native shares table: the share's icon and name, a mount switch, a Spotlight
// button and a connect-at-launch button, drawn on the deep grey with a panel-grey outline. The
// table gives the cell its share; the cell's presentation (titles, marks, name, tooltips) follows
// the share then and at each refresh, only where a value changed, never from inside drawing.
// The three actions run their work on a worker queue with the share's record, name and type, and
// report through status texts and the pane's notifications. Widget calls: main thread only.
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/controls/DrawOp.h"
#include "Vessamont_Connect/controls/FlipSwitch.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"

namespace vessamont {

class ShareTableCellView : public Gtk::Box {
public:
    struct Environment {
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::shared_ptr<platform::DispatchQueue> workQueue;
        std::function<OutsideClickHold()> takeOutsideClickHold;
        // The share's own mount as the shares' mount request does it (keychain credentials for SMB).
        std::function<bool(const Share& share)> mount;
        std::function<bool(const Share& share)> unmount;
        std::function<bool(const std::string& name)> enableSpotlight;
        // Whether a mounted volume bears the share's name.
        std::function<bool(const Share& share)> isMounted;
        std::function<void(Share& share)> addAutomount;
        std::function<void(Share& share)> removeAutomount;
        std::function<void(const std::string& line)> log;
        // The default centre, the global user-initiated queue and the shares' own environment
        // (read when each action runs).
        static Environment system();
    };

    explicit ShareTableCellView(Environment environment = Environment::system());
    ~ShareTableCellView() override;

    const std::shared_ptr<Share>& volume() const { return volume_; }
    // The row's share; refreshes the presentation.
    void setVolume(std::shared_ptr<Share> share);
    // The presentation from the share: titles, the Spotlight mark, the connect-at-launch mark,
    // the name, the tooltips; only what changed is set.
    void refresh();

    void onMountSwitchClick(FlipSwitch& sender);
    void spotlightEnable();
    void onAutoMountSwitchClicked(bool stateOn);

    // The cell's drawing for its bounds (unflipped): the deep grey fill and the 1-point panel-grey
    // outline just inside them. The region being redrawn only clips it.
    static DrawOps drawOps(const Rect& bounds);
    int drawCount() const { return drawCount_; }

    // Outlets.
    Gtk::Image imageView;
    Gtk::Label shareNameTextField;
    KivoButton spotLightIndexButton{"Index"};
    KivoButton connectAtLaunch{"Connect at launch"};
    FlipSwitch mountUnmountSwitch;
    // The connect-at-launch button's on/off state (a toggle); the table sets it, a click flips it.
    bool connectAtLaunchOn = false;
    // The bundle image the table gave the row ("smbShareIcon", "nfsShareIcon").
    std::string imageName;
    void setImage(const std::string& name);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void post(const std::string& name, platform::UserInfo userInfo = {}) const;
    // Renders the image for the widget's scale factor (32 points, as many pixels as the screen has).
    void loadImage();

    const Environment environment_;
    std::shared_ptr<Share> volume_ = std::make_shared<Share>();
    int drawCount_ = 0;
};

} // namespace vessamont
