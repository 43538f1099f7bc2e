/*
 * Turns property changes and pointer events into values held in a tree of layer records, and
 * reports them through two callbacks. Setters and mouse handlers change state first and then call
 * reloadLayer, which derives colours, opacity and knob position, commits them as one transaction
 * and ends with the icon's cross-fade. layoutLayers is the unanimated path, for knob geometry and
 * corner radii. During a drag, hasDragged_ and isDraggingTowardsOn_ override isOn for the colours
 * and the knob's side, while isOn waits for the release.
 */
#include "Vessamont_Connect/controls/FlipSwitchModel.h"

#include <algorithm>
#include <cmath>

namespace vessamont {

// Solves the curve's x for t, then returns y at the same s. The result may pass 1: with
// overshoot(), t = 0.40625 gives s = 0.5 and returns 1.0625.
double TimingFunction::valueAt(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    const auto bezier = [](double a, double b, double s) {
        // One coordinate of the curve with end points 0 and 1 and control values a, b.
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // x is monotonic in s for control x values in [0, 1]: bisection finds s with x(s) = t.
    double low = 0;
    double high = 1;
    // Sixty halvings shrink the interval from 1 to about 1e-18, finer than a double near 1 can
    // resolve, so no tolerance test is needed.
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        if (bezier(c1x, c2x, mid) < t) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return bezier(c1y, c2y, (low + high) / 2);
}

FlipSwitchModel::FlipSwitchModel(Size size) : size_(size) { commonSetup(); }

void FlipSwitchModel::commonSetup() {
    setEnabled(true); // no background layer yet: nothing happens
    setupLayers();
}

// The background needs its frame before knobFrame() is called, because the knob is measured
// against it. This runs inside the constructor, while onTransaction is still empty, so the first
// values are kept in the layers alone.
void FlipSwitchModel::setupLayers() {
    rootLayer_ = Layer{};
    rootLayer_->frame = {0, 0, size_.width, size_.height};
    rootLayer_->masksToBounds = false;

    backgroundLayer_ = Layer{};
    backgroundLayer_->frame = {0, 0, size_.width, size_.height};
    backgroundLayer_->borderWidth = kBorderLineWidth;
    backgroundLayer_->masksToBounds = false;

    knobLayer_ = Layer{};
    knobLayer_->frame = knobFrame();
    knobLayer_->backgroundColor = Color::sRGB(0.29, 0.29, 0.29, 1.0);
    knobLayer_->shadowColor = Color::black();
    // y points up here, so the negative offset puts the shadow below the knob.
    knobLayer_->shadowOffset = {0, -2};
    knobLayer_->shadowRadius = 1.0;
    knobLayer_->shadowOpacity = 0.3F;
    knobLayer_->masksToBounds = false;

    layoutLayers();
    reloadLayer();
}

// With ignoreRatio set, a 50 by 26 background gives a 24 by 24 knob, at x = 1 when off and 50 - 24
// - 1 = 25 when on. Otherwise the width is a share of the inner width: 48 / 1.38, about 34.8,
// while not pressed.
Rect FlipSwitchModel::knobFrame() const {
    const Size bounds = backgroundLayer_ ? backgroundLayer_->frame.size() : size_;
    const double h = knobHeight(bounds);
    double w = h;
    if (!ignoreRatio) {
        w = (bounds.width - 2 * kBorderLineWidth) / (isActive_ ? kGoldenRatio : kDecreasedGoldenRatio);
    }
    // The exact opposite of showsOnLook(); the two must stay in step, or knob and colours would
    // show different sides.
    const bool offSide = (hasDragged_ && !isDraggingTowardsOn_) || (!hasDragged_ && !isOn);
    const double x = offSide ? kBorderLineWidth : bounds.width - w - kBorderLineWidth;
    return {x, kBorderLineWidth, w, h};
}

void FlipSwitchModel::commit(const LayerTransaction& transaction) {
    if (onTransaction) {
        onTransaction(transaction);
    }
}

void FlipSwitchModel::setFrameSize(Size size) {
    size_ = size;
    rootLayer_->frame = {0, 0, size.width, size.height};
    // The background follows its superlayer's width and height.
    backgroundLayer_->frame = {0, 0, size.width, size.height};
    layoutLayers();
}

void FlipSwitchModel::awakeFromNib() {
    layoutLayers();
    layoutIconLayer();
}

void FlipSwitchModel::layoutLayers() {
    LayerTransaction transaction;
    transaction.disableActions = true;
    // The knob's radius is half its height, so its frame has to be fresh first.
    knobLayer_->frame = knobFrame();
    backgroundLayer_->cornerRadius = backgroundLayer_->frame.height / 2;
    knobLayer_->cornerRadius = knobLayer_->frame.height / 2;
    transaction.knobFrame = knobLayer_->frame;
    transaction.backgroundCornerRadius = backgroundLayer_->cornerRadius;
    transaction.knobCornerRadius = knobLayer_->cornerRadius;
    commit(transaction);
}

void FlipSwitchModel::layoutIconLayer() {
    if (!inactiveIcon_ || !knobLayer_) {
        return;
    }
    const double iw = inactiveIcon_->get_width();
    const double ih = inactiveIcon_->get_height();
    const Rect knob = knobLayer_->frame;
    // Centred in the knob's own coordinates: a 12-point icon in a 24-point knob gets offset 6, and
    // a larger icon gets a negative one.
    iconLayer_.frame = {(knob.width - iw) / 2, (knob.height - ih) / 2, iw, ih};
    iconLayer_.contents = inactiveIcon_;
}

bool FlipSwitchModel::showsOnLook() const { return (hasDragged_ && isDraggingTowardsOn_) || (!hasDragged_ && isOn); }

void FlipSwitchModel::reloadLayer(bool animated) {
    // Stops the setEnabled() call made before setupLayers(), when the root and knob layers
    // dereferenced below are empty too.
    if (!backgroundLayer_) {
        return;
    }
    LayerTransaction transaction;
    transaction.duration = animated ? animationDuration : 0.0;
    if (showsOnLook()) {
        backgroundLayer_->borderColor = tintColor_;
        backgroundLayer_->backgroundColor = tintColor_;
    } else {
        backgroundLayer_->borderColor = disabledBorderColor_;
        backgroundLayer_->backgroundColor = disabledBackgroundColor_;
    }
    transaction.borderColor = backgroundLayer_->borderColor;
    transaction.fill = backgroundLayer_->backgroundColor;
    if (knobLayer_) {
        knobLayer_->shadowColor = isEnabled_ ? Color::black() : Color::clear();
        transaction.knobShadowColor = knobLayer_->shadowColor;
    }
    rootLayer_->opacity = isEnabled_ ? kEnabledOpacity : kDisabledOpacity;
    transaction.rootOpacity = rootLayer_->opacity;
    if (hasDragged_) {
        transaction.timing = TimingFunction::overshoot();
    }
    knobLayer_->frame = knobFrame();
    transaction.knobFrame = knobLayer_->frame;
    commit(transaction);
    updateIcon();
}

void FlipSwitchModel::updateIcon() {
    ContentsAnimation animation;
    // Follows isOn and not the drag direction, so the icon keeps its image while a drag previews
    // the other side.
    animation.to = isOn ? activeIcon_ : inactiveIcon_;
    animation.from = iconLayer_.contents;
    animation.duration = 0.5;
    iconLayer_.contents = animation.to;
    if (onContentsAnimation) {
        onContentsAnimation(animation);
    }
}

// Does not call action, which mouseUp() sends for the user's own changes.
void FlipSwitchModel::setOn(bool on, bool animated) {
    if (on == isOn) {
        return;
    }
    isOn = on;
    reloadLayer(animated);
}

void FlipSwitchModel::setTintColor(const Color& color) {
    tintColor_ = color;
    reloadLayer();
}

void FlipSwitchModel::setKnobBackgroundColor(const Color& color) {
    knobBackgroundColor_ = color;
    reloadLayer();
}

void FlipSwitchModel::setDisabledBorderColor(const Color& color) {
    disabledBorderColor_ = color;
    reloadLayer();
}

void FlipSwitchModel::setDisabledBackgroundColor(const Color& color) {
    disabledBackgroundColor_ = color;
    reloadLayer();
}

void FlipSwitchModel::setInactiveBackgroundColor(const Color& color) {
    inactiveBackgroundColor_ = color;
    reloadLayer();
}

void FlipSwitchModel::setInactiveIcon(const Icon& icon) {
    inactiveIcon_ = icon;
    reloadLayer();
}

void FlipSwitchModel::setActiveIcon(const Icon& icon) {
    activeIcon_ = icon;
    reloadLayer();
}

void FlipSwitchModel::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    reloadLayer(true);
}

void FlipSwitchModel::setState(bool state) {
    state_ = state;
    isOn = state;
    reloadLayer(false);
}

void FlipSwitchModel::mouseDown() {
    if (!isEnabled_ || lockInteraction) {
        return;
    }
    isActive_ = true;
    reloadLayer();
}

void FlipSwitchModel::mouseDragged(Point location) {
    ++dragEvents_;
    // Events 1 to 3 are dropped and the 4th is handled, so a press released after three drag
    // events still counts as a click.
    if (dragEvents_ < 4) {
        return;
    }
    dragEvents_ = 0;
    if (!isEnabled_ || lockInteraction) {
        return;
    }
    hasDragged_ = true;
    isDraggingTowardsOn_ = location.x > rootLayer_->frame.width / 2;
    reloadLayer();
}

void FlipSwitchModel::mouseUp() {
    dragEvents_ = 0;
    if (!isEnabled_ || lockInteraction) {
        return;
    }
    // A drag takes the side last recorded, a click flips the value. Dragging an on switch left and
    // back right leaves newValue equal to isOn, so action is not called.
    const bool newValue = hasDragged_ ? isDraggingTowardsOn_ : !isOn;
    isActive_ = false;
    if (newValue != isOn) {
        isOn = newValue;
        if (action) {
            action();
        }
    }
    // Cleared before the reload so that the look follows isOn again, including a value set by
    // action itself.
    hasDragged_ = false;
    isDraggingTowardsOn_ = false;
    reloadLayer();
}

} // namespace vessamont
