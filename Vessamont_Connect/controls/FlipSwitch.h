#pragma once
// The on/off switch widget over FlipSwitchModel: paints the model's layer tree (a pill with a 1-point
// border, the grey knob with its shadow 2 pixels below, the icon cross-faded, all at the root's
// opacity), moves what it paints toward the model's values on the frame clock with the
// transaction's duration and timing curve, and feeds the model the left button's press, motion and
// release. Made in code, or as a scene's factory makes it (then awakeFromNib). It takes keyboard focus
// (drawn as a ring) and toggles with Space or Return; assistive technology sees a toggle button whose
// "checked" state is isOn. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/drawingarea.h>

#include "Vessamont_Connect/controls/FlipSwitchModel.h"

namespace vessamont {

class FlipSwitch : public Gtk::DrawingArea {
public:
    using Clock = std::function<double()>; // seconds

    FlipSwitch();
    ~FlipSwitch() override;

    FlipSwitchModel& model() { return *model_; }
    const FlipSwitchModel& model() const { return *model_; }
    bool isOn() const { return model_->isOn; }
    void setOn(bool on, bool animated) { model_->setOn(on, animated); }

    // The action, called once the user changed the value (isOn is already set); unset sends nothing.
    void setAction(std::function<void(FlipSwitch&)> action);
    void awakeFromNib() { model_->awakeFromNib(); }

    // The animations' time source (tests give their own); the frame clock's by default.
    void setClock(Clock clock);

    // What is painted at the clock's current time.
    struct Presentation {
        Rect knobFrame;
        Color borderColor;
        Color fill;
        Color knobShadowColor;
        float rootOpacity = 1;
        double backgroundCornerRadius = 0;
        double knobCornerRadius = 0;
    };
    Presentation presentation() const;
    bool isAnimating() const;

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    // Space and Return toggle the focused switch as a click does.
    bool on_key_press_event(GdkEventKey* event) override;

private:
    Presentation target() const;
    void begin(const LayerTransaction& transaction);
    void crossFade(const ContentsAnimation& animation);
    double now() const;
    void keepTicking();
    // Tells assistive technology when the value it reads as "checked" changed.
    void notifyAccessibleState();

    std::unique_ptr<FlipSwitchModel> model_;
    std::function<void(FlipSwitch&)> action_;
    Clock clock_;
    Presentation from_;
    Presentation to_;
    double start_ = 0;
    double duration_ = 0;
    TimingFunction timing_;
    Icon iconFrom_;
    Icon iconTo_;
    double iconStart_ = 0;
    double iconDuration_ = 0;
    guint tick_ = 0;
    std::optional<bool> announcedOn_;
};

} // namespace vessamont
