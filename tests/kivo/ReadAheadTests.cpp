// The NFS read-ahead chosen from the hardware, and the hardware report.
#include <gtest/gtest.h>

#include "EngineHarness.h"

using enginetest::EngineHarness;
using testsupport::FakeToolbox;

namespace {

// 64 bits wide, because products such as 32 * GiB (34,359,738,368) do not fit in a 32-bit integer.
constexpr std::int64_t GiB = 1'073'741'824;

// Answers only the query for this one name; any other sysctl run ends with status 1 and no output.
void threadCountTool(EngineHarness& h, const FakeToolbox::Response& response) {
    h.tools.install("/usr/sbin/sysctl", {{{"machdep.cpu.thread_count"}, {response}}}, {"", 1});
}

} // namespace

TEST(ReadAhead, RatingBounds) {
    // The ratings sit on both sides of each step, so a bound moved by one fails: 12 still gives
    // "16" and 13 gives "32", 29 gives "96" and 30 gives "128".
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {-5, "16"}, {0, "16"}, {12, "16"}, {13, "32"}, {19, "32"}, {20, "64"},
        {23, "64"}, {24, "96"}, {29, "96"}, {30, "128"}, {500, "128"}};
    for (const auto& [rating, expected] : table) {
        EXPECT_EQ(kivo::KivoServerCommunication::readAheadForRating(rating), expected) << rating;
    }
}

// A model outside the known families, or no model at all, gets the neutral 1.0. "Mac14,13" shows
// that sharing the start "Mac" with MacPro or MacBook is not enough.
TEST(ReadAhead, ModelFactor) {
    const std::vector<std::pair<std::optional<std::string>, double>> table = {
        {"MacPro7,1", 2.5},       {"iMacPro1,1", 2.5},      {"iMac20,1", 1.5}, {"MacBookAir10,1", 1.25},
        {"MacBookPro18,3", 1.25}, {"Macmini9,1", 0.75},     {"Mac14,13", 1.0}, {"Raspberry Pi 4 Model B", 1.0},
        {std::nullopt, 1.0}};
    for (const auto& [model, factor] : table) {
        EngineHarness::Options options;
        options.model = model;
        EngineHarness h(options);
        // Exact comparison of doubles works here because each factor, such as 0.75 or 1.25, has an
        // exact binary form.
        EXPECT_EQ(h.engine->modelPerformanceFactor(), factor) << model.value_or("(none)");
    }
}

// The result is the printed number less one, so 16 gives 15. A failed run, text that is not a
// whole number, a trailing blank or a value outside 64 bits gives 0, as does a missing tool.
TEST(ReadAhead, ThreadCountFromTheTool) {
    const std::vector<std::pair<FakeToolbox::Response, std::int64_t>> table = {
        {{"machdep.cpu.thread_count: 16\n", 0}, 15},
        {{"8", 0}, 7},
        {{"machdep.cpu.thread_count: 8\n", 1}, 0},
        {{"sysctl: unknown oid 'machdep.cpu.thread_count'\n", 0}, 0},
        {{"machdep.cpu.thread_count: 8 \n", 0}, 0},
        {{"", 0}, 0},
        {{"\xff", 0}, 0},
        {{"+12\n", 0}, 11},
        {{"+-12\n", 0}, 0},
        {{"-9223372036854775808\n", 0}, 0}, // one less would not fit
        {{"9223372036854775808\n", 0}, 0},
    };
    for (const auto& [response, expected] : table) {
        EngineHarness h;
        threadCountTool(h, response);
        EXPECT_EQ(h.engine->threadCount(), expected) << response.output;
    }
    EngineHarness withoutTool;
    EXPECT_EQ(withoutTool.engine->threadCount(), 0);
}

// Where the clock is 0, the rating is the memory in whole units of 1,000,000,000 bytes: 16 GiB is
// 17,179,869,184 bytes and gives 17. In the threads-per-core row the tool's 8 becomes 7, 7 / 2
// processors is 3, the memory part is 17 / 3 = 5, and 6 + 5 = 11 selects "16". Zero processors
// must not lead to a division by zero.
TEST(ReadAhead, ReadAheadFromTheHardware) {
    struct Case {
        std::string name;
        std::int64_t memory;
        std::int64_t processors;
        std::string threads; // what the tool prints
        std::int64_t clock;
        std::string model;
        std::string expected;
        std::int64_t rating;
    };
    const std::vector<Case> cases = {
        {"arm64 16 GiB", 16 * GiB, 8, "8", 0, "Mac14,3", "32", 17},
        {"arm64 8 GiB", 8 * GiB, 8, "8", 0, "Mac14,3", "16", 8},
        {"arm64 24 GiB", 24 * GiB, 8, "8", 0, "Mac14,3", "96", 25},
        {"arm64 32 GiB", 32 * GiB, 8, "8", 0, "Mac14,3", "128", 34},
        {"x86 iMac 3.6 GHz", 32 * GiB, 16, "16", 3'600'000'000, "iMac20,1", "128", 55},
        {"x86 mini: factor counts as 0", 8 * GiB, 8, "8", 3'600'000'000, "Macmini8,1", "16", 8},
        {"threads per core divide the memory", 16 * GiB, 2, "8", 2'000'000'000, "Mac99,1", "16", 6 + 17 / 3},
        {"no processors", 16 * GiB, 0, "8", 0, "Mac99,1", "32", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine computes its read-ahead once, at construction.
        EngineHarness::Options options;
        options.physicalMemory = c.memory;
        options.processorCount = c.processors;
        options.cpuFrequency = c.clock;
        options.model = c.model;
        EngineHarness probe(options);
        threadCountTool(probe, {c.threads + "\n", 0});
        // The tool was installed after the engine was built, so the calculation is called again
        // here to take the thread count into account.
        EXPECT_EQ(probe.engine->calculateNFSReadAhead(), c.expected);
        // The logged rating is compared too, since different ratings can share a result: 34 and 55
        // both give "128".
        EXPECT_EQ(probe.takeLog(), (std::vector<std::string>{"calculateNFSReadAhead() start",
                                                             "calculateNFSReadAhead() is not arm64",
                                                             "calculateNFSReadAhead() pcrating: " + std::to_string(c.rating)}));
    }
}

// No clock is set in the options, so the speed line stays empty after its label, and the thread
// count is the tool's 8 less one.
TEST(ReadAhead, SystemSpecsReport) {
    EngineHarness::Options options;
    options.processorCount = 8;
    options.physicalMemory = 8'589'934'592;
    options.model = "MacBookPro18,3";
    EngineHarness h(options);
    threadCountTool(h, {"machdep.cpu.thread_count: 8\n", 0});
    EXPECT_EQ(h.engine->systemSpecsFormatted(), "Model is: MacBookPro18,3 and model value is 1.25\n"
                                                "System Specs are:\nProcessor Count 8\nMemory: 8589934592\n"
                                                "Processor Speed \nThread Count is minus 1 from total : 7");

    EngineHarness::Options unknown = options;
    unknown.model = std::nullopt;
    EngineHarness u(unknown);
    const std::string report = u.engine->systemSpecsFormatted();
    // rfind with position 0 matches only at the start, so this checks the first line and leaves
    // the rest of the report open.
    EXPECT_EQ(report.rfind("Model is: unknown and model value is 1.0\n", 0), 0u) << report;
}
