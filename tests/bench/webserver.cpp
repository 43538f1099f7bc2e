// Benchmark (not a test): keep-alive reads of one file from the front end's web server against a
// minimal cpp-httplib server (its own mount point) over the same folder. Each round sends the same
// number of GETs over one connection to each server in turn; the report gives requests per second
// of both and their ratio (the front end's server over the minimal one), median over the rounds.
//   bench_webserver [FOLDER [FILE [REQUESTS [ROUNDS]]]]
// Defaults: the source tree's front-end folder, app.js, 2000 requests, 7 rounds.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/runtime/FileManager.h"
#include "Vessamont_Connect/shell/WebServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Requests per second of `count` keep-alive GETs; 0 when an answer is not the file.
double rate(int port, const std::string& path, int count, std::size_t expectedSize) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto response = client.Get(path.c_str());
        if (!response || response->status != 200 || response->body.size() != expectedSize) {
            return 0.0;
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return count / took.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : VESSAMONT_SOURCE_DIR "/Vessamont_Connect/frontend";
    const std::string file = argc > 2 ? argv[2] : "app.js";
    const int requests = argc > 3 ? std::atoi(argv[3]) : 2000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
    const auto content = platform::FileManager::readBytes(folder + "/" + file);
    if (!content || requests <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_webserver [FOLDER [FILE [REQUESTS [ROUNDS]]]]\n");
        return 2;
    }

    vessamont::WebServer ours;
    ours.addGETHandler("/", folder, "index.html", 0);
    if (!ours.startWithPort(0)) {
        std::fprintf(stderr, "the front end's server did not start\n");
        return 1;
    }
    httplib::Server minimal;
    minimal.set_mount_point("/", folder);
    minimal.set_tcp_nodelay(true); // as ours: without it both sides wait on delayed acknowledgements
    const int minimalPort = minimal.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { minimal.listen_after_bind(); });
    while (!minimal.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const std::string path = "/" + file;
    rate(ours.port(), path, 100, content->size()); // warm both up
    rate(minimalPort, path, 100, content->size());
    std::vector<double> oursRates;
    std::vector<double> minimalRates;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double a = rate(ours.port(), path, requests, content->size());
        const double b = rate(minimalPort, path, requests, content->size());
        if (a == 0.0 || b == 0.0) {
            std::fprintf(stderr, "a server answered something other than the file\n");
            return 1;
        }
        oursRates.push_back(a);
        minimalRates.push_back(b);
        ratios.push_back(a / b);
        std::printf("round %d: ours %.0f/s, minimal %.0f/s, ratio %.2f\n", round + 1, a, b, a / b);
    }
    std::printf("%s (%zu bytes), %d keep-alive GETs x %d rounds: ours %.0f/s, minimal %.0f/s, "
                "median ratio %.2f (min %.2f, max %.2f)\n",
                file.c_str(), content->size(), requests, rounds, median(oursRates), median(minimalRates),
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    minimal.stop();
    listener.join();
    ours.stop();
    return 0;
}
