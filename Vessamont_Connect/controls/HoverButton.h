#pragma once
// The common part of the kit's two hover buttons: a push button whose border is drawn from the look
// taken at its last layer update. The pointer reaches it only through a hover area that its screen
// adds with the button as owner; the button installs none itself, so without one it keeps its idle
// look. The theme's own frame is off.
#include <gtkmm/button.h>

#include "Platform/desktop/TrackingArea.h"
#include "Vessamont_Connect/controls/ButtonLook.h"

namespace vessamont {

class HoverButton : public Gtk::Button, public platform::TrackingAreaOwner {
public:
    bool drawBorder() const { return drawBorder_; }
    // Does not redraw by itself: the border follows at the next layer update.
    void setDrawBorder(bool value) { drawBorder_ = value; }

    // Takes the look from drawBorder and the system version, and redraws.
    void updateLayer();
    // Marks the display as needed, which updates the layer.
    void setNeedsDisplay() { updateLayer(); }

    const ButtonLook& layerLook() const { return layerLook_; }

    void mouseEntered(const platform::TrackingEvent& event) override;
    void mouseExited(const platform::TrackingEvent& event) override;

    // Adds the hover area a screen gives a hover button: the button's bounds, entered and exited,
    // always active, the button as owner.
    void addHoverArea();

protected:
    explicit HoverButton(ButtonKind kind);
    void on_realize() override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    const ButtonKind kind_;
    bool drawBorder_ = false;
    ButtonLook layerLook_; // no border until the first layer update
};

} // namespace vessamont
