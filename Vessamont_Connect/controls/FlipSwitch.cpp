/*
 * Draws an on/off switch and animates it between the states of a FlipSwitchModel. Mouse and
 * keyboard events go to the model, which calls back with a layer transaction or an icon animation;
 * the widget then blends from the look on screen to the model's layer values, redrawing on each
 * frame tick until both animations are over. The shape and the icon keep separate start times and
 * durations. Assistive technology reads the state through an accessible that finds the switch by a
 * key on its widget.
 */
#include "Vessamont_Connect/controls/FlipSwitch.h"

#include <gdkmm/general.h>
#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vessamont {
namespace {

// Linear blend: p = 0 gives a, p = 1 gives b, and mix(10, 30, 0.25) gives 15. A p outside that
// range is not clamped.
double mix(double a, double b, double p) { return a + (b - a) * p; }

// Blends the plain component values and labels the result with b's colour space; nothing is
// converted between spaces.
Color mix(const Color& a, const Color& b, double p) {
    return {b.space, mix(a.red, b.red, p), mix(a.green, b.green, p), mix(a.blue, b.blue, p), mix(a.alpha, b.alpha, p)};
}

Rect mix(const Rect& a, const Rect& b, double p) {
    return {mix(a.x, b.x, p), mix(a.y, b.y, p), mix(a.width, b.width, p), mix(a.height, b.height, p)};
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& r, double radius) {
    // Half the shorter side is the limit: a 40 × 20 rectangle with radius 15 gets 10, a full pill.
    // The lower bound serves callers that subtract half a border from the radius.
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    constexpr double quarter = std::numbers::pi / 2;
    cr->begin_new_sub_path();
    // With y pointing down, the arcs run clockwise from the top right corner; cairo joins each to
    // the one before with a straight edge.
    cr->arc(r.x + r.width - radius, r.y + radius, radius, -quarter, 0);
    cr->arc(r.x + r.width - radius, r.y + r.height - radius, radius, 0, quarter);
    cr->arc(r.x + radius, r.y + r.height - radius, radius, quarter, 2 * quarter);
    cr->arc(r.x + radius, r.y + radius, radius, 2 * quarter, 3 * quarter);
    cr->close_path();
}

constexpr const char* kSwitchKey = "vessamont-flip-switch";

// The accessible of a switch: a toggle button, checked while the switch is on.
gpointer accessibleParentClass = nullptr;

AtkStateSet* switchStateSet(AtkObject* object) {
    // Starts from the parent's states and only adds to them. The set belongs to the caller, who
    // releases it.
    AtkStateSet* states = ATK_OBJECT_CLASS(accessibleParentClass)->ref_state_set(object);
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    // The accessible can outlive its widget; then just the parent's states are reported.
    if (widget != nullptr) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        const auto* flipSwitch = static_cast<const FlipSwitch*>(g_object_get_data(G_OBJECT(widget), kSwitchKey));
        if (flipSwitch != nullptr && flipSwitch->isOn()) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
        }
    }
    return states;
}

void switchAccessibleInitialize(AtkObject* object, gpointer data) {
    // The parent goes first so that the role set below is the one that lasts.
    ATK_OBJECT_CLASS(accessibleParentClass)->initialize(object, data);
    atk_object_set_role(object, ATK_ROLE_TOGGLE_BUTTON);
}

GType switchAccessibleType() {
    // A type name can be registered only once per process, which the static ensures.
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET_ACCESSIBLE, "VessamontFlipSwitchAccessible", sizeof(GtkWidgetAccessibleClass),
        [](gpointer klass, gpointer) {
            // Saved while the class is being set up, before an instance exists, because both
            // overrides call through it.
            accessibleParentClass = g_type_class_peek_parent(klass);
            auto* atkClass = ATK_OBJECT_CLASS(klass);
            atkClass->ref_state_set = &switchStateSet;
            atkClass->initialize = &switchAccessibleInitialize;
        },
        sizeof(GtkWidgetAccessible), nullptr, GTypeFlags{});
    return type;
}

} // namespace

// The name given to ObjectBase creates a type of its own, so the accessible set on the class does
// not affect other drawing areas. The model's callbacks are connected last, when the starting look
// is already in place.
FlipSwitch::FlipSwitch()
    : Glib::ObjectBase("VessamontFlipSwitch"), model_(std::make_unique<FlipSwitchModel>(Size{0, 0})) {
    // Every switch shares the class made for this type: its accessible is the switch's own.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), switchAccessibleType());
    g_object_set_data(G_OBJECT(gobj()), kSwitchKey, this);
    set_can_focus(true);
    VessaMontColors::installStyleSheet(); // the kit's focus ring
    get_style_context()->add_class("kivo-flip-switch");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK | Gdk::KEY_PRESS_MASK |
               Gdk::FOCUS_CHANGE_MASK);
    // Both ends start out equal to the model's layers, so the first drawing shows the resting
    // state.
    from_ = to_ = target();
    iconTo_ = model_->iconLayer().contents;
    model_->onTransaction = [this](const LayerTransaction& transaction) { begin(transaction); };
    model_->onContentsAnimation = [this](const ContentsAnimation& animation) { crossFade(animation); };
}

FlipSwitch::~FlipSwitch() {
    // The tick callback captures this and must not run after the switch is gone.
    if (tick_ != 0) {
        remove_tick_callback(tick_);
    }
}

void FlipSwitch::setAction(std::function<void(FlipSwitch&)> action) {
    action_ = std::move(action);
    if (action_) {
        // The model calls its action without arguments, so the wrapper passes the switch along. An
        // empty action also empties the model's.
        model_->action = [this] { action_(*this); };
    } else {
        model_->action = nullptr;
    }
}

void FlipSwitch::setClock(Clock clock) {
    // Must be read before the clock is swapped, because start_ is measured on the old one. A
    // running shape animation then goes on from this look, with its full duration counted anew.
    const Presentation current = presentation();
    clock_ = std::move(clock);
    from_ = current;
    start_ = now();
    queue_draw();
}

double FlipSwitch::now() const {
    if (clock_) {
        return clock_();
    }
    // Microseconds to seconds: 2500000 becomes 2.5. The monotonic clock does not jump when the
    // system time is set.
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

// Copies the model's current layer values, the end point of a shape animation. A background
// without a colour counts as clear.
FlipSwitch::Presentation FlipSwitch::target() const {
    Presentation p;
    p.knobFrame = model_->knobLayer().frame;
    p.borderColor = model_->backgroundLayer().borderColor;
    p.fill = model_->backgroundLayer().backgroundColor.value_or(Color::clear());
    p.knobShadowColor = model_->knobLayer().shadowColor;
    p.rootOpacity = model_->rootLayer().opacity;
    p.backgroundCornerRadius = model_->backgroundLayer().cornerRadius;
    p.knobCornerRadius = model_->knobLayer().cornerRadius;
    return p;
}

FlipSwitch::Presentation FlipSwitch::presentation() const {
    // Covers the time before the first animation and also keeps a zero duration out of the
    // division below.
    if (duration_ <= 0) {
        return to_;
    }
    // Progress in time: with start 10.0 and duration 0.2, a clock of 10.05 gives 0.25. The timing
    // curve then turns this into the share of the way covered.
    const double t = std::clamp((now() - start_) / duration_, 0.0, 1.0);
    if (t >= 1.0) {
        return to_;
    }
    const double p = timing_.valueAt(t);
    Presentation result;
    result.knobFrame = mix(from_.knobFrame, to_.knobFrame, p);
    result.borderColor = mix(from_.borderColor, to_.borderColor, p);
    result.fill = mix(from_.fill, to_.fill, p);
    result.knobShadowColor = mix(from_.knobShadowColor, to_.knobShadowColor, p);
    result.rootOpacity = static_cast<float>(mix(from_.rootOpacity, to_.rootOpacity, p));
    result.backgroundCornerRadius = mix(from_.backgroundCornerRadius, to_.backgroundCornerRadius, p);
    result.knobCornerRadius = mix(from_.knobCornerRadius, to_.knobCornerRadius, p);
    return result;
}

bool FlipSwitch::isAnimating() const {
    const double t = now();
    return (duration_ > 0 && t < start_ + duration_) || (iconDuration_ > 0 && t < iconStart_ + iconDuration_);
}

// Takes over the model's layers in one of two ways. With actions disabled, as the transaction
// asks, the geometry is set at once; otherwise a new animation starts from the look on screen, so
// a switch flipped back halfway turns round without a jump.
void FlipSwitch::begin(const LayerTransaction& transaction) {
    notifyAccessibleState();
    // Needed before from_, to_, start_ or duration_ change, because the look on screen is computed
    // from them.
    Presentation current = presentation();
    const Presentation next = target();
    if (transaction.disableActions) {
        // Only what the transaction set jumps; a running animation of the rest goes on.
        if (transaction.knobFrame) {
            current.knobFrame = next.knobFrame;
            // Both ends of the animation get the new frame, so blending between them gives that
            // frame at any progress.
            from_.knobFrame = next.knobFrame;
        }
        if (transaction.backgroundCornerRadius) {
            current.backgroundCornerRadius = from_.backgroundCornerRadius = next.backgroundCornerRadius;
        }
        if (transaction.knobCornerRadius) {
            current.knobCornerRadius = from_.knobCornerRadius = next.knobCornerRadius;
        }
        // Only geometry is moved to the new end point. Colours and opacity keep their old one, so
        // their animation runs on undisturbed.
        to_.knobFrame = next.knobFrame;
        to_.backgroundCornerRadius = next.backgroundCornerRadius;
        to_.knobCornerRadius = next.knobCornerRadius;
        queue_draw();
        return;
    }
    from_ = current;
    to_ = next;
    start_ = now();
    duration_ = transaction.duration;
    timing_ = transaction.timing;
    keepTicking();
    queue_draw();
}

void FlipSwitch::notifyAccessibleState() {
    // Transactions also come without a change of value, so the state is announced only when it
    // differs from the last one announced.
    if (announcedOn_ == model_->isOn) {
        return;
    }
    announcedOn_ = model_->isOn;
    atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(gobj())), ATK_STATE_CHECKED,
                                   model_->isOn ? TRUE : FALSE);
}

// Has its own start and duration, so a shape animation that begins later does not cut the fade
// short.
void FlipSwitch::crossFade(const ContentsAnimation& animation) {
    iconFrom_ = animation.from;
    iconTo_ = animation.to;
    iconStart_ = now();
    iconDuration_ = animation.duration;
    keepTicking();
    queue_draw();
}

void FlipSwitch::keepTicking() {
    // A nonzero id means a callback is already running; it serves both animations, and a second
    // one would only double the redraws.
    if (tick_ != 0) {
        return;
    }
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Queued before the end test, so one more frame is drawn after the time is up and shows
        // the exact final values.
        queue_draw();
        if (!isAnimating()) {
            // Returning false removes the callback, so the id is cleared with it. Otherwise the
            // next animation would not start ticking and the destructor would remove a callback
            // that no longer exists.
            tick_ = 0;
            return false;
        }
        return true;
    });
}

void FlipSwitch::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    const Size size{static_cast<double>(allocation.get_width()), static_cast<double>(allocation.get_height())};
    // Only a real change of size goes to the model; a repeated allocation of the same size leaves
    // its layers alone.
    if (size != model_->rootLayer().frame.size()) {
        model_->setFrameSize(size);
    }
}

bool FlipSwitch::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const Presentation p = presentation();
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    const Layer& background = model_->backgroundLayer();
    const Layer& knob = model_->knobLayer();

    // Everything up to the focus ring is drawn into a group, so the root opacity applies to the
    // finished picture. Fading each shape by itself would let the pill show through the knob.
    cr->push_group();
    // The pill: its fill, then its border inside the bounds.
    const Rect pill = Rect{0, 0, width, height};
    roundedRect(cr, pill, p.backgroundCornerRadius);
    p.fill.setSource(cr);
    cr->fill();
    const double border = background.borderWidth;
    if (border > 0) {
        // A stroke lies half on each side of its path. Moving the path in by half the width keeps
        // it within the bounds: a border of 2 starts at 1 and has a radius smaller by 1.
        roundedRect(cr, {border / 2, border / 2, width - border, height - border},
                    p.backgroundCornerRadius - border / 2);
        p.borderColor.setSource(cr);
        cr->set_line_width(border);
        cr->stroke();
    }
    // The knob's shadow: the layer's offset is y-up, so (0, -2) lies 2 pixels below.
    const Rect knobRect = p.knobFrame.flipped(height);
    const Color shadow = p.knobShadowColor;
    if (shadow.alpha > 0 && knob.shadowOpacity > 0) {
        roundedRect(cr, {knobRect.x + knob.shadowOffset.x, knobRect.y - knob.shadowOffset.y, knobRect.width,
                         knobRect.height},
                    p.knobCornerRadius);
        // The colour's own alpha and the layer's shadow opacity multiply: 0.5 and 0.4 give 0.2.
        cr->set_source_rgba(shadow.red, shadow.green, shadow.blue, shadow.alpha * knob.shadowOpacity);
        cr->fill();
    }
    roundedRect(cr, knobRect, p.knobCornerRadius);
    knob.backgroundColor.value_or(Color::clear()).setSource(cr);
    cr->fill();
    // The icon, centred in the knob where awakeFromNib placed it; cross-faded linearly.
    const Rect iconFrame = model_->iconLayer().frame;
    if (iconFrame.width > 0 && iconFrame.height > 0) {
        const double x = knobRect.x + iconFrame.x;
        // The icon's frame counts from the knob's bottom edge. In a knob 30 high, an icon at y 4
        // with height 16 starts 30 - 4 - 16 = 10 below the top.
        const double y = knobRect.y + (knobRect.height - iconFrame.y - iconFrame.height);
        // Before the first fade q stays 1, so the current icon is painted fully and the earlier
        // one not at all.
        double q = 1.0;
        if (iconDuration_ > 0) {
            q = std::clamp((now() - iconStart_) / iconDuration_, 0.0, 1.0);
        }
        const auto paintIcon = [&](const Icon& icon, double alpha) {
            if (icon && alpha > 0) {
                cr->save();
                Gdk::Cairo::set_source_pixbuf(cr, icon, x, y);
                cr->paint_with_alpha(alpha);
                cr->restore();
            }
        };
        paintIcon(iconFrom_, 1.0 - q);
        paintIcon(iconTo_, q);
    }
    cr->pop_group_to_source();
    cr->paint_with_alpha(p.rootOpacity);
    // Keyboard focus: the style's focus ring around the pill.
    if (has_visible_focus()) {
        // Drawn after the group has been painted, so the root opacity does not dim the ring.
        get_style_context()->render_focus(cr, 0, 0, width, height);
    }
    return true;
}

bool FlipSwitch::on_button_press_event(GdkEventButton* event) {
    // GTK reports a double click with an extra event of another type. Testing the type keeps it to
    // one mouseDown for each physical press.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        grab_focus(); // the switch accepts first responder
        model_->mouseDown();
    }
    return true;
}

bool FlipSwitch::on_key_press_event(GdkEventKey* event) {
    switch (event->keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // A press and release without a drag: the value flips and the action is sent, as by a click.
        model_->mouseDown();
        model_->mouseUp();
        return true;
    default:
        // Other keys go to the base class, so the usual key handling still sees them.
        return Gtk::DrawingArea::on_key_press_event(event);
    }
}

bool FlipSwitch::on_motion_notify_event(GdkEventMotion* event) {
    // The motion mask covers every button; a drag is the left button's only, as its press and
    // release are.
    if ((event->state & GDK_BUTTON1_MASK) != 0) {
        // The model counts y from the bottom: in a switch 24 high, a pointer at y 4 is passed on
        // as 20.
        model_->mouseDragged({event->x, get_allocated_height() - event->y});
    }
    return true;
}

bool FlipSwitch::on_button_release_event(GdkEventButton* event) {
    // Matches the press handler, so releasing another button does not end a drag made with the
    // left one.
    if (event->button == 1) {
        model_->mouseUp();
    }
    return true;
}

} // namespace vessamont
