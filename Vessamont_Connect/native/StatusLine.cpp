/*
 * Follows the status notices with a label: the observer copies the text on the posting thread, and
 * a block on the main queue puts it in the line.
 */
#include "Vessamont_Connect/native/StatusLine.h"

#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {

StatusLine::StatusLine(std::shared_ptr<platform::NotificationCenter> center)
    : self_(std::make_shared<StatusLine*>(this)) {
    VessaMontColors::installStyleSheet();
    set_xalign(0.0);
    set_ellipsize(Pango::ELLIPSIZE_END);
    setTextColor(*this, VessaMontColors::gray85());
    // The blocks hold a weak pointer, not the label, so a text still queued when the line is
    // destroyed finds nothing to lock.
    std::weak_ptr<StatusLine*> weak = self_;
    observation_ = center->addObserver(kNotificationUpdateStatusLabel, nullptr, [weak](const platform::Notification& n) {
        const auto* text = platform::userInfoValue<std::string>(n.userInfo, kUserInfoStatusLabel);
        if (text == nullptr) {
            return;
        }
        platform::DispatchQueue::main()->async([weak, value = *text] {
            if (auto self = weak.lock()) {
                (*self)->set_text(value);
            }
        });
    });
}

StatusLine::~StatusLine() {
    // Stop new notices first, then empty the handle that the queued ones look for.
    observation_.remove();
    self_.reset();
}

} // namespace vessamont
