#include <gtest/gtest.h>

#include <string>

#include "Platform/web/NavigationPolicy.h"

namespace {

using platform::NavigationPolicy;
using Decision = NavigationPolicy::Decision;

struct NavigationCase {
    const char* url;
    bool userGesture;
    bool newWindow;
    Decision expected;
};

void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.url; }

class Navigations : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigations, StayOnTheLocalServersOrigin) {
    const auto allowed = NavigationPolicy::originOf("http://127.0.0.1:43210/");
    ASSERT_TRUE(allowed.has_value());
    const auto& c = GetParam();
    EXPECT_EQ(NavigationPolicy::decide(c.url, *allowed, c.userGesture, c.newWindow), c.expected) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    WebView, Navigations,
    ::testing::Values(
        NavigationCase{"http://127.0.0.1:43210/", false, false, Decision::allow},
        NavigationCase{"HTTP://127.0.0.1:43210/index.html?x=1#shares", true, false, Decision::allow},
        NavigationCase{"about:blank", false, false, Decision::allow},
        // Another port or host is another origin, in any frame.
        NavigationCase{"http://127.0.0.1:43211/", false, false, Decision::refuse},
        NavigationCase{"http://localhost:43210/", false, false, Decision::refuse},
        NavigationCase{"https://127.0.0.1:43210/", false, false, Decision::refuse},
        // Outside http(s) pages the user asked for open in the browser; loads by the page do not.
        NavigationCase{"https://support.example.com/kb", true, false, Decision::openExternally},
        NavigationCase{"http://support.example.com/", true, true, Decision::openExternally},
        NavigationCase{"https://support.example.com/kb", false, false, Decision::refuse},
        NavigationCase{"https://support.example.com/kb", false, true, Decision::refuse},
        // Other schemes, user info and new windows of our own origin are refused.
        NavigationCase{"file:///etc/passwd", true, false, Decision::refuse},
        NavigationCase{"javascript:alert(1)", true, false, Decision::refuse},
        NavigationCase{"data:text/html,<script>1</script>", false, false, Decision::refuse},
        NavigationCase{"ftp://files.example.com/", true, false, Decision::refuse},
        NavigationCase{"http://127.0.0.1:43210@evil.example/", true, false, Decision::refuse},
        NavigationCase{"http://127.0.0.1:43210.evil.example/", true, false, Decision::refuse},
        NavigationCase{"http://127.0.0.1:43210/other", true, true, Decision::refuse},
        NavigationCase{"about:blank", false, true, Decision::refuse},
        NavigationCase{"", false, false, Decision::refuse}),
    [](const auto& paramInfo) { return "case" + std::to_string(paramInfo.index); });

TEST(NavigationPolicy, OriginNamesTheDefaultPort) {
    EXPECT_EQ(NavigationPolicy::originOf("https://Example.COM/a"), (platform::Origin{"https", "example.com", 443}));
    EXPECT_EQ(NavigationPolicy::originOf("http://example.com"), (platform::Origin{"http", "example.com", 80}));
    EXPECT_EQ(NavigationPolicy::originOf("http://example.com:80/"), NavigationPolicy::originOf("http://example.com/"));
    EXPECT_FALSE(NavigationPolicy::originOf("/index.html").has_value());
    EXPECT_FALSE(NavigationPolicy::originOf("mailto:a@example.com").has_value());
}

} // namespace
