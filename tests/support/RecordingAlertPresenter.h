#pragma once
// An alert presenter double: records each alert's text and returns at once (as if dismissed).
#include <mutex>
#include <string>
#include <vector>

#include "KivoClientKit/SpotlightAlertPresenter.h"

namespace testsupport {

class RecordingAlertPresenter : public kivo::SpotlightAlertPresenter {
public:
    void presentAlert(const std::string& messageText) override;
    std::vector<std::string> alerts() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> alerts_;
};

} // namespace testsupport
