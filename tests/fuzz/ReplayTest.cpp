// Every fuzz target's seed corpus and kept findings, run through the same target code as the fuzz
// build, so a mended fault cannot come back unnoticed.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzTarget.h"

namespace {

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, function] : fuzzing::targets()) {
        names.push_back(name);
    }
    return names;
}

std::vector<std::filesystem::path> inputsOf(const std::string& target) {
    std::vector<std::filesystem::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir = std::filesystem::path(VESSAMONT_FUZZ_DIR) / folder / target;
        if (!std::filesystem::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    }
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, EverySeedAndKeptFindingRunsThrough) {
    const auto inputs = inputsOf(GetParam());
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam();
    const auto& run = fuzzing::targets().at(GetParam());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        run(bytes.str()); // a fault shows as a crash or a sanitizer report of this process
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace
