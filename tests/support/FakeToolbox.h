#pragma once
// Fake system tools under the test system root: each prints recorded output and exits with a
// chosen status, chosen by its exact argument list (or a prefix of it), and records every call in
// one log shared by all tools of the box, so tests can assert the exact sequence across tools.
// Tools installed by a box are removed when it goes away.
#include <string>
#include <vector>

namespace testsupport {

class FakeToolbox {
public:
    struct Response {
        std::string output;
        int status = 0;
        std::string delaySeconds = "0"; // slept before answering, as sleep(1) reads it
    };
    struct Rule {
        std::vector<std::string> arguments;
        // The n-th matching call gets responses[n]; calls after the last get the last one.
        std::vector<Response> responses;
        bool prefix = false; // match calls whose arguments start with `arguments`
    };
    struct Call {
        std::string tool;
        std::vector<std::string> arguments;
        bool operator==(const Call&) const = default;
    };

    FakeToolbox();
    ~FakeToolbox();
    FakeToolbox(const FakeToolbox&) = delete;
    FakeToolbox& operator=(const FakeToolbox&) = delete;

    // Installs (or replaces) the tool at its system path; calls matching no rule get `fallback`.
    void install(const std::string& systemPath, const std::vector<Rule>& rules, const Response& fallback);
    void install(const std::string& systemPath, const std::vector<Rule>& rules); // fallback: no output, 0
    void remove(const std::string& systemPath);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& tool) const;
    void clearCalls();

private:
    std::string stateDir_;
    std::string callLog_;
    std::vector<std::string> installed_;
    int nextRule_ = 0;
};

} // namespace testsupport
