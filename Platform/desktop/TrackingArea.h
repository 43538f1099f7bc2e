#pragma once
// A hover area: reports the pointer entering and leaving a view to the area's owner. It covers the
// view's live bounds (GTK sizes a view only after layout, so bounds taken at set-up would be empty)
// and is fed by the enter and leave events of the view's own event window. The view keeps the
// areas added to it until it goes away. Main thread only.
#include <memory>

#include <sigc++/connection.h>

namespace Gtk {
class Widget;
}

namespace platform {

// Where the pointer was, in the view's own coordinates (y down).
struct TrackingEvent {
    double x = 0;
    double y = 0;
};

class TrackingAreaOwner {
public:
    TrackingAreaOwner() = default;
    TrackingAreaOwner(const TrackingAreaOwner&) {}
    TrackingAreaOwner& operator=(const TrackingAreaOwner&) { return *this; }
    // A view that owns its areas is destroyed in parts: this part goes before the widget's, whose
    // teardown still unmaps the view. The areas then tell nobody.
    virtual ~TrackingAreaOwner() { *alive_ = false; }
    virtual void mouseEntered(const TrackingEvent& event) { (void)event; }
    virtual void mouseExited(const TrackingEvent& event) { (void)event; }

private:
    friend class TrackingArea;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TrackingArea {
public:
    enum Option : unsigned {
        mouseEnteredAndExited = 1u << 0,
        // Events arrive whether or not the view's window is the active one.
        activeAlways = 1u << 1,
    };

    // The owner must live as long as the view the area is added to (it usually is that view).
    TrackingArea(unsigned options, TrackingAreaOwner& owner)
        : options_(options), owner_(owner), ownerAlive_(owner.alive_) {}
    ~TrackingArea();
    TrackingArea(const TrackingArea&) = delete;
    TrackingArea& operator=(const TrackingArea&) = delete;

    unsigned options() const { return options_; }
    bool isInside() const { return inside_; }

    // Adds the area to the view, which keeps it.
    static TrackingArea& add(Gtk::Widget& view, std::unique_ptr<TrackingArea> area);

private:
    void attach(Gtk::Widget& view);
    bool delivers(Gtk::Widget& view) const;

    unsigned options_;
    TrackingAreaOwner& owner_;
    std::shared_ptr<const bool> ownerAlive_;
    bool inside_ = false;
    sigc::connection enter_;
    sigc::connection leave_;
    sigc::connection unmap_;
};

} // namespace platform
