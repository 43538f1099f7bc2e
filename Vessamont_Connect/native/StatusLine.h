#pragma once
// A line of text at the foot of a native pane that shows the latest status text
// (kNotificationUpdateStatusLabel, any sender). Texts are posted from any thread; the line takes
// each on the main thread, in the order they were posted. An empty text clears it. Main thread only
// (made, shown and destroyed there).
#include <memory>
#include <string>

#include <gtkmm/label.h>

#include "Platform/runtime/NotificationCenter.h"

namespace vessamont {

class StatusLine : public Gtk::Label {
public:
    explicit StatusLine(std::shared_ptr<platform::NotificationCenter> center =
                            platform::NotificationCenter::defaultCenter());
    ~StatusLine() override;
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    std::string text() const { return get_text(); }

private:
    // Queued texts reach the line only while it lives.
    std::shared_ptr<StatusLine*> self_;
    platform::Observation observation_;
};

} // namespace vessamont
