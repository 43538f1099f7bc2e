/*
 * Guards the alert list with a mutex and hands it out as a copy, so alerts may arrive while a test
 * reads.
 */
#include "support/RecordingAlertPresenter.h"

namespace testsupport {

void RecordingAlertPresenter::presentAlert(const std::string& messageText) {
    std::lock_guard lock(mutex_);
    alerts_.push_back(messageText);
}

std::vector<std::string> RecordingAlertPresenter::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}

} // namespace testsupport
