/*
 * Drives HttpClient against loopback servers and checks both ends: the response the client returns
 * and the connections or requests the server recorded. A response without a body means that the
 * fetch failed, while an error status with a body is still an answer. The server's records tell a
 * refusal made before connecting from one made during the TLS handshake or after a wait. Tests
 * that are not about TLS use a plain server and must set allowPlainHttp, since HTTPS is otherwise
 * required. The last test needs no server and checks only how addresses are split.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/web/HttpClient.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ScopedEnvironmentVariable.h"

namespace {

using platform::HttpClient;
using testsupport::LoopbackHttpsServer;

TEST(HttpClient, FetchesFromAVerifiedHost) {
    LoopbackHttpsServer server;
    ASSERT_TRUE(server.running());
    server.setAnswer("/updates.json", {200, R"({"vtmacbuild":"106"})"});
    server.setAnswer("/missing", {404, "gone", "text/plain"});
    server.trust();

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
        // Without the setting, the system's authorities: the test certificate is not among them.
        // (No background request runs in this test while the variable is unset.)
        testsupport::ScopedEnvironmentVariable systemAuthorities("VESSAMONT_CA_FILE", std::nullopt);
        const platform::HttpResponse response = HttpClient::get({server.url("/updates.json")});
        EXPECT_FALSE(response.body.has_value());
        EXPECT_FALSE(response.error.empty());
    }
    {
        // Another server's certificate is trusted, not this one's.
        LoopbackHttpsServer other;
        other.trust();
        // No answer was set for this server, yet any body will do: the fetch shows that trusting a
        // certificate works, so the next refusal comes from the certificate and not from the
        // setup.
        EXPECT_TRUE(HttpClient::get({other.url("/updates.json")}).body.has_value());
        EXPECT_FALSE(HttpClient::get({server.url("/updates.json")}).body.has_value());
    }
    // The refusals came before any request was sent, so this server never saw a path.
    EXPECT_TRUE(server.requests().empty());

    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    plain.setAnswer("/updates.json", {200, "{}"});
    EXPECT_FALSE(HttpClient::get({plain.url("/updates.json")}).body.has_value());
    EXPECT_FALSE(HttpClient::get({"file:///etc/hostname"}).body.has_value());
    // Plain HTTP is turned down by its scheme, before a connection is opened.
    EXPECT_EQ(plain.connectionCount(), 0U);
}

TEST(HttpClient, GivesUpAtItsTimeLimitAndOnOversizedAnswers) {
    LoopbackHttpsServer silent(LoopbackHttpsServer::Mode::silent);
    ASSERT_TRUE(silent.running());
    silent.trust();
    const auto start = std::chrono::steady_clock::now();
    // The limit is half a second; the bound of ten seconds below leaves room for a slow machine
    // and still catches a client that ignores its limit.
    const platform::HttpResponse response =
        HttpClient::get({silent.url("/updates.json"), std::chrono::milliseconds(500)});
    EXPECT_FALSE(response.body.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // One connection shows that the client did reach the server and did not try again after the
    // time ran out.
    EXPECT_EQ(silent.connectionCount(), 1U);

    LoopbackHttpsServer server;
    server.trust();
    server.setAnswer("/big", {200, std::string(100, 'x')});
    // The third field limits the size of the body, and the limit itself is allowed: 100 bytes fail
    // against 99 and pass against 100.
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
    // The same request object is used again, so allowPlainHttp stays set for this fetch and for
    // the file address below.
    request.url = plain.url("/");
    EXPECT_EQ(HttpClient::get(request).statusCode, 200);
    // Still no other scheme.
    request.url = "file:///etc/hostname";
    EXPECT_FALSE(HttpClient::get(request).body.has_value());
    EXPECT_EQ(plain.requests(), (std::vector<std::string>{"/media", "/"}));
}

TEST(HttpClient, SendsTheMethodHeadersAndBodyItIsGiven) {
    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    // The answer is set for the path alone, while the request adds a query; the query is still
    // checked in the recorded target.
    plain.setAnswer("POST", "/login", {401, R"({"token":"t"})"});
    platform::HttpClient::Request request{plain.url("/login?token=")};
    request.allowPlainHttp = true;
    request.method = "POST";
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer "}};
    request.body = std::string(1536 * 1024, 'b'); // large enough for a client to ask "100-continue" first
    const platform::HttpResponse answer = HttpClient::send(request);
    EXPECT_EQ(answer.statusCode, 401);
    EXPECT_EQ(answer.body, R"({"token":"t"})");

    // A POST without a body must still state its length, which the second recorded request shows
    // as Content-Length 0.
    request.body.reset();
    EXPECT_EQ(HttpClient::send(request).statusCode, 401);
    const auto requests = plain.recordedRequests();
    // Stops the test here if a request is absent, since the lines below index both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/login?token=");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer "); // the blank stays
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, std::string(1536 * 1024, 'b'));
    EXPECT_EQ(requests[1].header("Content-Length"), "0");
    EXPECT_EQ(requests[1].body, "");
}

TEST(HttpClient, ReadsARedirectAsTheAnswerWhenAskedTo) {
    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    plain.setAnswer("GET", "/old", {302, "moved", "text/plain", {{"Location", "/new"}}});
    plain.setAnswer("GET", "/new", {200, "new"});
    platform::HttpClient::Request request{plain.url("/old")};
    request.allowPlainHttp = true;
    // Redirects are followed by default, so this send makes two requests, /old and then /new.
    EXPECT_EQ(HttpClient::send(request).body, "new");
    request.followRedirects = false;
    const platform::HttpResponse redirect = HttpClient::send(request);
    EXPECT_EQ(redirect.statusCode, 302);
    EXPECT_EQ(redirect.body, "moved");
    // The last /old stands alone: with following turned off, the Location header led to no further
    // request.
    EXPECT_EQ(plain.requests(), (std::vector<std::string>{"/old", "/new", "/old"}));
}

TEST(HttpClient, RefusesHeaderLinesAndMethodsThatWouldChangeTheRequest) {
    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    platform::HttpClient::Request request{plain.url("/")};
    request.allowPlainHttp = true;
    // The line break inside the value would end this header and start a second one of the caller's
    // making.
    request.headers = {{"Authorization", "Bearer x\r\nX-Injected: 1"}};
    EXPECT_FALSE(HttpClient::send(request).body.has_value());
    // Here the name is at fault: with its colon and blank it would be read as the header X-A with
    // another value.
    request.headers = {{"X-A: b", "c"}};
    EXPECT_FALSE(HttpClient::send(request).body.has_value());
    // Without the bad headers, only the method can be the cause of the next refusal.
    request.headers.clear();
    // This text would finish the request line early and push the real target into the next line.
    request.method = "GET / HTTP/1.1\r\n";
    EXPECT_FALSE(HttpClient::send(request).body.has_value());
    // Each of the three was refused before anything was sent.
    EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpClient, ParsesAddressesIntoTheirPieces) {
    // The pieces come without their separators: the query loses its question mark and the fragment
    // its hash sign. The port stays text, and a user that is not given is nullopt, not an empty
    // string.
    const auto parts = HttpClient::parseUrl("http://nas.local:8080/api/smbShares?token=#top");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "http");
    EXPECT_EQ(parts->host, "nas.local");
    EXPECT_EQ(parts->port, "8080");
    EXPECT_EQ(parts->path, "/api/smbShares");
    EXPECT_EQ(parts->query, "token=");
    EXPECT_EQ(parts->fragment, "top");
    EXPECT_EQ(parts->user, std::nullopt);
    EXPECT_EQ(HttpClient::parseUrl("https://u:p@h/")->password, "p");
    // In order: nothing at all, no scheme, a scheme other than HTTP or HTTPS, an empty host and
    // port, a blank in the host, and a line break in the path.
    for (const std::string text : {"", "nas.local/x", "ftp://h/", "http://:/auth/login", "http://h a/", "http://h/\n"}) {
        EXPECT_FALSE(HttpClient::parseUrl(text).has_value()) << text;
    }
}

} // namespace
