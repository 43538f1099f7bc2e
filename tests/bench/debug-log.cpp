// Benchmark (not a test): "getDebugLog" answered from a large log. The main loop ticks every
// millisecond; the longest gap between two ticks is the longest main-thread stall. Also prints the
// main thread's CPU per answer, and what making the call itself costs the thread that makes it.
//   bench_debug_log [MEGABYTES [REQUESTS]]     (defaults: 10 MB, 10 requests)
#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/Logger.h"
#include "Platform/web/ScriptCall.h"
#include "Platform/web/WebView.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Takes the call as a web view would: a copy handed on. Counts the calls.
class CopyingWebView : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override {
        last = script;
        ++count;
    }
    std::string last;
    int count = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 10;
    g_main_context_default();

    char pattern[] = "/tmp/bench-debug-log-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string home = pattern;
    {
        std::ofstream log(home + "/.vessamont.log", std::ios::binary);
        const std::string line = "2021-03-04T17:05:09.123+0100 Setup: checking service 'Vessamont NAS' at 10.0.0.5 "
                                 "with \"quotes\" and \\backslashes\\ ...\n";
        for (long written = 0; written < megabytes * 1000 * 1000; written += static_cast<long>(line.size())) {
            log << line;
        }
    }

    auto view = std::make_shared<CopyingWebView>();
    auto logger = kivo::Logger::make(home);
    logger->setWebview(view);
    logger->drain(std::chrono::seconds(60));

    // The ticker: the longest gap between two runs of a 1 ms timer on the main loop.
    double longestGapMs = 0;
    auto lastTick = Clock::now();
    struct Ticker {
        double* longest;
        Clock::time_point* last;
    } ticker{&longestGapMs, &lastTick};
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticker*>(data);
            const auto now = Clock::now();
            *t->longest = std::max(*t->longest, std::chrono::duration<double, std::milli>(now - *t->last).count());
            *t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticker);

    std::vector<double> handOverCpu;
    std::vector<double> answerWall;
    for (int i = 0; i < requests; ++i) {
        const int before = view->count;
        const auto asked = Clock::now();
        logger->syncFrontEnd();
        double cpu = 0;
        while (view->count == before) {
            const double start = threadCpuMs();
            g_main_context_iteration(nullptr, TRUE);
            cpu += threadCpuMs() - start;
        }
        handOverCpu.push_back(cpu);
        answerWall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }

    // The same call made on this thread, as the main thread once did.
    const std::string prefix = "setDebugLog('";
    const std::string argument = view->last.substr(prefix.size(), view->last.size() - prefix.size() - 3);
    std::string json;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        json += argument[i] == '\\' && i + 1 < argument.size() ? argument[++i] : argument[i];
    }
    const auto payload = nlohmann::json::parse(json);
    const double buildStart = threadCpuMs();
    const std::string rebuilt = platform::ScriptCall::withJson("setDebugLog", payload);
    const double buildCpu = threadCpuMs() - buildStart;

    std::printf("log %ld MB, %d requests, call %.2f MB, %zu lines sent\n", megabytes, requests,
                static_cast<double>(view->last.size()) / 1e6, payload.at("logs").size());
    std::printf("longest main-thread stall: %.1f ms\n", longestGapMs);
    std::printf("main-thread CPU per answer (median): %.2f ms\n", median(handOverCpu));
    std::printf("answer time (median, wall): %.1f ms\n", median(answerWall));
    std::printf("making the call on one thread: %.1f ms CPU (%.0fx the hand-over)\n", buildCpu,
                buildCpu / std::max(median(handOverCpu), 0.001));
    std::printf("rebuilt call %s the sent one\n", rebuilt == view->last ? "equals" : "DIFFERS FROM");

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
