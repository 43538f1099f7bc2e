#pragma once
// The on/off switch without its widget: properties and their defaults, the layer tree kept as
// records (root -> background, knob -> icon), the knob's geometry, the look by state, the press state
// machine with its every-fourth-drag throttle, and the refreshes. A refresh is a layer transaction
// record (duration, timing curve and the values it sets); the icon's refresh is a cross-fade record.
// Layer geometry is unflipped (origin at the bottom left). Main thread only.
#include <functional>
#include <optional>
#include <string>

#include <gdkmm/pixbuf.h>

#include "Vessamont_Connect/controls/Geometry.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

using Icon = Glib::RefPtr<Gdk::Pixbuf>;

// A cubic Bézier timing curve from (0, 0) to (1, 1) through two control points.
struct TimingFunction {
    float c1x = 0.25F;
    float c1y = 0.1F;
    float c2x = 0.25F;
    float c2y = 1.0F;
    bool operator==(const TimingFunction&) const = default;

    static TimingFunction defaultCurve() { return {0.25F, 0.1F, 0.25F, 1.0F}; }
    // Overshoots its end and settles back (after a drag).
    static TimingFunction overshoot() { return {0.25F, 1.5F, 0.5F, 1.0F}; }
    // The curve's value at the time fraction t (0 to 1).
    double valueAt(double t) const;
};

struct Layer {
    Rect frame;                // in the superlayer (the root's is the view's bounds)
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    std::optional<Color> backgroundColor; // none: nothing painted
    Color shadowColor = Color::black();
    Point shadowOffset{0, -3};
    double shadowRadius = 3;
    float shadowOpacity = 0;
    float opacity = 1;
    Icon contents;
    bool masksToBounds = false;
};

// What one refresh sets, and how it animates.
struct LayerTransaction {
    double duration = 0;
    TimingFunction timing = TimingFunction::defaultCurve();
    bool disableActions = false; // nothing animates
    std::optional<Color> borderColor;
    std::optional<Color> fill;
    std::optional<Color> knobShadowColor;
    std::optional<float> rootOpacity;
    std::optional<Rect> knobFrame;
    std::optional<double> backgroundCornerRadius;
    std::optional<double> knobCornerRadius;
};

// The icon's cross-fade: the layer property "contents" from one image to another.
struct ContentsAnimation {
    std::string keyPath = "contents";
    Icon from;
    Icon to;
    double duration = 0.5;
};

class FlipSwitchModel {
public:
    static constexpr double kBorderLineWidth = 1.0;
    static constexpr double kGoldenRatio = 1.6180339875;
    static constexpr double kDecreasedGoldenRatio = 1.38;
    static constexpr float kEnabledOpacity = 1.0F;
    static constexpr float kDisabledOpacity = 0.5F;

    // Sets the defaults, then the common set-up (the layer tree, laid out and refreshed).
    explicit FlipSwitchModel(Size size);
    FlipSwitchModel(const FlipSwitchModel&) = delete;
    FlipSwitchModel& operator=(const FlipSwitchModel&) = delete;

    // Where refreshes go (the widget animates them); none before the widget is there.
    std::function<void(const LayerTransaction&)> onTransaction;
    std::function<void(const ContentsAnimation&)> onContentsAnimation;

    // Properties with their change effects: the colours and icons refresh with animation.
    const Color& tintColor() const { return tintColor_; }
    void setTintColor(const Color& color);
    const Color& knobBackgroundColor() const { return knobBackgroundColor_; }
    void setKnobBackgroundColor(const Color& color);
    const Color& disabledBorderColor() const { return disabledBorderColor_; }
    void setDisabledBorderColor(const Color& color);
    const Color& disabledBackgroundColor() const { return disabledBackgroundColor_; }
    void setDisabledBackgroundColor(const Color& color);
    const Color& inactiveBackgroundColor() const { return inactiveBackgroundColor_; }
    void setInactiveBackgroundColor(const Color& color);
    const Icon& inactiveIcon() const { return inactiveIcon_; }
    void setInactiveIcon(const Icon& icon);
    const Icon& activeIcon() const { return activeIcon_; }
    void setActiveIcon(const Icon& icon);
    // These change nothing on screen until the next refresh or layout.
    double animationDuration = 0.4;
    bool ignoreRatio = true;
    bool isOn = false;
    bool lockInteraction = false;
    // The action, sent when the user changed the value; unset sends nothing.
    std::function<void()> action;

    bool isEnabled() const { return isEnabled_; }
    // Refreshes with animation.
    void setEnabled(bool enabled);
    bool state() const { return state_; }
    // Copies the value into isOn and refreshes without animation, also when it is unchanged.
    void setState(bool state);

    // Press state.
    int dragEvents() const { return dragEvents_; }
    bool isActive() const { return isActive_; }
    bool hasDragged() const { return hasDragged_; }
    bool isDraggingTowardsOn() const { return isDraggingTowardsOn_; }

    // The layer tree.
    const Layer& rootLayer() const { return *rootLayer_; }
    const Layer& backgroundLayer() const { return *backgroundLayer_; }
    const Layer& knobLayer() const { return *knobLayer_; }
    const Layer& iconLayer() const { return iconLayer_; }

    static double knobHeight(Size size) { return size.height - 2 * kBorderLineWidth; }
    Rect knobFrame() const;

    // The view's size changed: the layers follow at once.
    void setFrameSize(Size size);
    // After loading from a layout file: lays out again and places the off icon.
    void awakeFromNib();
    void layoutLayers();
    void layoutIconLayer();

    void reloadLayer(bool animated = true);
    void setOn(bool on, bool animated);
    void updateIcon();

    // Mouse events; the location is in the view's own coordinates.
    void mouseDown();
    void mouseDragged(Point location);
    void mouseUp();

private:
    void commonSetup();
    void setupLayers();
    bool showsOnLook() const;
    void commit(const LayerTransaction& transaction);

    Color tintColor_ = Color::calibratedRGB(0.27, 0.86, 0.36, 1.0);
    Color knobBackgroundColor_ = Color::calibratedWhite(1.0, 1.0);
    Color disabledBorderColor_ = Color::calibratedWhite(0.0, 0.2);
    Color disabledBackgroundColor_ = Color::clear();
    Color inactiveBackgroundColor_ = Color::calibratedWhite(0.0, 0.3);
    Icon inactiveIcon_;
    Icon activeIcon_;
    bool isEnabled_ = true;
    bool state_ = false;
    int dragEvents_ = 0;
    bool isActive_ = false;
    bool hasDragged_ = false;
    bool isDraggingTowardsOn_ = false;
    Size size_;
    std::optional<Layer> rootLayer_;
    std::optional<Layer> backgroundLayer_;
    std::optional<Layer> knobLayer_;
    Layer iconLayer_;
};

} // namespace vessamont
