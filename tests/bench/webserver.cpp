// Benchmark (not a test): reads from the front end's web server against a minimal cpp-httplib server
// (its own mount point, TCP_NODELAY) over the same folder. Each case's rounds alternate the two
// servers; the report gives requests per second of both and their ratio (the front end's server over
// the minimal one), median over the rounds, per case:
//   keep-alive   one connection, sequential GETs of app.js (29 KB), index.html (8 KB), a 1 MiB file
//   close        a new connection per GET ("Connection: close") of index.html
//   parallel     eight keep-alive connections at once, GETs of index.html
//   bench_webserver [FOLDER [REQUESTS [ROUNDS]]]
// Defaults: the source tree's front-end folder, 2000 requests per case and round, 7 rounds.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/runtime/FileManager.h"
#include "Vessamont_Connect/shell/WebServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    std::string path;
    bool keepAlive;
    int clients;
};

// Requests per second of `count` GETs over `clients` connections at once; 0 when an answer is
// not the file.
double rate(int port, const Case& c, int count, std::size_t expectedSize) {
    std::atomic<bool> wrong{false};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int k = 0; k < c.clients; ++k) {
        clients.emplace_back([&, share = count / c.clients] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(c.keepAlive);
            client.set_tcp_nodelay(true);
            for (int i = 0; i < share && !wrong.load(); ++i) {
                const auto response = client.Get(c.path.c_str());
                if (!response || response->status != 200 || response->body.size() != expectedSize) {
                    wrong.store(true);
                }
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return wrong.load() ? 0.0 : (count / c.clients * c.clients) / took.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string source = argc > 1 ? argv[1] : VESSAMONT_SOURCE_DIR "/Vessamont_Connect/frontend";
    const int requests = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    if (requests <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_webserver [FOLDER [REQUESTS [ROUNDS]]]\n");
        return 2;
    }
    // The source folder's files and a large one, in a scratch folder both servers serve.
    const auto folder = std::filesystem::temp_directory_path() / ("bench-webserver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive);
    std::string large(1 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>('a' + i % 26);
    }
    platform::FileManager::writeAtomically((folder / "large.bin").string(), large);

    vessamont::WebServer ours;
    ours.addGETHandler("/", folder.string(), "index.html", 0);
    if (!ours.startWithPort(0)) {
        std::fprintf(stderr, "the front end's server did not start\n");
        return 1;
    }
    httplib::Server minimal;
    minimal.set_mount_point("/", folder.string());
    minimal.set_tcp_nodelay(true); // as ours: without it both sides wait on delayed acknowledgements
    const int minimalPort = minimal.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { minimal.listen_after_bind(); });
    while (!minimal.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const Case cases[] = {
        {"keep-alive app.js", "/app.js", true, 1},     {"keep-alive index.html", "/index.html", true, 1},
        {"keep-alive 1 MiB", "/large.bin", true, 1},   {"close index.html", "/index.html", false, 1},
        {"parallel 8 index.html", "/index.html", true, 8},
    };
    int status = 0;
    for (const auto& c : cases) {
        const auto content = platform::FileManager::readBytes((folder / c.path.substr(1)).string());
        if (!content) {
            std::fprintf(stderr, "%s: no such file in the folder\n", c.name);
            status = 1;
            continue;
        }
        // Fewer requests of the large file: each moves a mebibyte.
        const int count = c.path == "/large.bin" ? std::max(requests / 10, 8) : requests;
        rate(ours.port(), c, std::max(count / 10, 8), content->size()); // warm both up
        rate(minimalPort, c, std::max(count / 10, 8), content->size());
        std::vector<double> oursRates;
        std::vector<double> minimalRates;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const double a = rate(ours.port(), c, count, content->size());
            const double b = rate(minimalPort, c, count, content->size());
            if (a == 0.0 || b == 0.0) {
                std::fprintf(stderr, "%s: a server answered something other than the file\n", c.name);
                status = 1;
                break;
            }
            oursRates.push_back(a);
            minimalRates.push_back(b);
            ratios.push_back(a / b);
        }
        if (ratios.empty()) {
            continue;
        }
        std::printf("%-22s ours %8.0f/s  minimal %8.0f/s  median ratio %.2f (min %.2f, max %.2f)\n", c.name,
                    median(oursRates), median(minimalRates), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        std::fflush(stdout);
    }
    minimal.stop();
    listener.join();
    ours.stop();
    std::filesystem::remove_all(folder);
    return status;
}
