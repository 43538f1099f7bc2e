/*
 * Drives HttpClient::get against servers on the loopback interface that speak TLS, speak plain
 * HTTP or never answer. A test sets answers by path, points the certificate variable at a server's
 * file and then looks at the response: a body is present when an answer arrived, whatever its
 * status, and absent when the fetch failed. The servers' own records of requests and connections
 * show how far a refused fetch got. The certificate setting is an environment variable and so
 * shared by the whole process, which is why it is tied to a scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/HttpClient.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ScopedEnvironmentVariable.h"

namespace {

using platform::HttpClient;
using testsupport::LoopbackHttpsServer;

// Trusts the given certificate file for one scope (none: the system's authorities).
class TrustedCertificates : public testsupport::ScopedEnvironmentVariable {
public:
    // An empty name is passed on as nullopt, which keeps "no file given" distinct from a variable
    // set to an empty string.
    explicit TrustedCertificates(const std::string& file)
        : ScopedEnvironmentVariable("VESSAMONT_CA_FILE",
                                    file.empty() ? std::nullopt : std::optional<std::string>(file)) {}
};

TEST(HttpClient, FetchesFromAVerifiedHost) {
    LoopbackHttpsServer server;
    ASSERT_TRUE(server.running());
    server.setAnswer("/updates.json", {200, R"({"vtmacbuild":"106"})"});
    server.setAnswer("/missing", {404, "gone", "text/plain"});
    // Has to stay alive across the fetches below, since the certificate file is trusted only while
    // this object exists.
    TrustedCertificates trust(server.caFile());

    const platform::HttpResponse ok = HttpClient::get({server.url("/updates.json")});
    EXPECT_EQ(ok.body, R"({"vtmacbuild":"106"})");
    EXPECT_EQ(ok.statusCode, 200);

    // An error page is still an answer; its status says what it is.
    const platform::HttpResponse missing = HttpClient::get({server.url("/missing")});
    EXPECT_EQ(missing.body, "gone");
    EXPECT_EQ(missing.statusCode, 404);

    // The certificate names 127.0.0.1 and localhost; it is checked against the host asked for.
    const platform::HttpResponse byName =
        HttpClient::get({"https://localhost:" + std::to_string(server.port()) + "/updates.json"});
    EXPECT_TRUE(byName.body.has_value()) << byName.error;
}

TEST(HttpClient, RefusesWhatItCannotVerifyOrIsNotHttps) {
    LoopbackHttpsServer server;
    ASSERT_TRUE(server.running());
    server.setAnswer("/updates.json", {200, "{}"});
    {
        TrustedCertificates trust(""); // the test certificate is not trusted
        const platform::HttpResponse response = HttpClient::get({server.url("/updates.json")});
        EXPECT_FALSE(response.body.has_value());
        EXPECT_FALSE(response.error.empty());
    }
    {
        // Trusted, but asked for under a name the certificate does not hold.
        LoopbackHttpsServer other;
        // The trusted file comes from other while the request goes to server, so having some
        // certificate file set is not enough for the fetch to succeed.
        TrustedCertificates trust(other.caFile());
        EXPECT_FALSE(HttpClient::get({server.url("/updates.json")}).body.has_value());
    }
    // Counts requests, not connections: a client has to connect to see the certificate, but must
    // not send its request once the check fails.
    EXPECT_TRUE(server.requests().empty());

    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    plain.setAnswer("/updates.json", {200, "{}"});
    EXPECT_FALSE(HttpClient::get({plain.url("/updates.json")}).body.has_value());
    EXPECT_FALSE(HttpClient::get({"file:///etc/hostname"}).body.has_value());
    // Here even the connection is missing, so the http address was turned down by its scheme
    // before anything was opened.
    EXPECT_EQ(plain.connectionCount(), 0U);
}

TEST(HttpClient, GivesUpAtItsTimeLimitAndOnOversizedAnswers) {
    LoopbackHttpsServer silent(LoopbackHttpsServer::Mode::silent);
    ASSERT_TRUE(silent.running());
    TrustedCertificates trust(silent.caFile());
    const auto start = std::chrono::steady_clock::now();
    const platform::HttpResponse response =
        HttpClient::get({silent.url("/updates.json"), std::chrono::milliseconds(500)});
    EXPECT_FALSE(response.body.has_value());
    // The limit is 500 ms; the wide bound of 10 s keeps a slow machine from failing the test while
    // still catching a fetch that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // One connection proves that the client reached the server and gave up waiting, and that it
    // did not try again.
    EXPECT_EQ(silent.connectionCount(), 1U);

    LoopbackHttpsServer server;
    // Overrides the same variable as trust above. Being declared later it is destroyed first, so
    // the two settings unwind in the right order.
    TrustedCertificates trustServer(server.caFile());
    server.setAnswer("/big", {200, std::string(100, 'x')});
    // The third field caps the body size, and the cap is inclusive: 100 bytes fail against 99 and
    // pass against 100. A body over the cap is dropped whole, not cut short.
    EXPECT_FALSE(HttpClient::get({server.url("/big"), std::chrono::seconds(10), 99}).body.has_value());
    EXPECT_EQ(HttpClient::get({server.url("/big"), std::chrono::seconds(10), 100}).body, std::string(100, 'x'));
}

TEST(HttpClient, FetchesPlainHttpOnlyWhenTheRequestAllowsIt) {
    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    plain.setAnswer("/media", {404, "none", "text/plain"});
    plain.setAnswer("/", {200, "page", "text/html"});
    platform::HttpClient::Request request{plain.url("/media")};
    request.allowPlainHttp = true;
    const platform::HttpResponse missing = HttpClient::get(request);
    ASSERT_TRUE(missing.body.has_value());
    EXPECT_EQ(missing.statusCode, 404);
    // The same request object is used again, so allowPlainHttp stays set for this fetch and the
    // next.
    request.url = plain.url("/");
    EXPECT_EQ(HttpClient::get(request).statusCode, 200);
    // Still no other scheme.
    request.url = "file:///etc/hostname";
    EXPECT_FALSE(HttpClient::get(request).body.has_value());
    // The list is in order of arrival and holds just the two http fetches.
    EXPECT_EQ(plain.requests(), (std::vector<std::string>{"/media", "/"}));
}

} // namespace
