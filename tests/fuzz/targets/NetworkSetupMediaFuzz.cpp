// networksetup -listvalidmedia and -getmedia, read for the link speed and the media to set.
#include <algorithm>
#include <cctype>
#include <string>

#include "FuzzEngine.h"
#include "FuzzTarget.h"

namespace {
// "Active: none" makes the engine ask again up to its fixed count while the link settles: a bounded
// wait that the engine's own tests cover, not a parser question.
bool asksAgain(std::string_view input) {
    std::string lower(input);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("active: none") != std::string::npos;
}
} // namespace

VESSAMONT_FUZZ_TARGET(networksetup_media) {
    static fuzzing::FuzzEngine fuzz;
    static const bool selected = (fuzz.engine().setSelectedNetworkService(fuzzing::FuzzEngine::service()), true);
    (void)selected;
    fuzz.setToolOutput(input);
    (void)fuzz.engine().getValidMediaOptionsForSpeed("9000");
    (void)fuzz.engine().getValidMediaOptionsForSpeed("1500");
    if (!asksAgain(input)) {
        (void)fuzz.engine().calculateMtuSetting();
    }
}
