// The 802.1X description of a profile's settings: what is shown, and that no secret ever is.
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>

#include "Platform/network/EapolConfiguration.h"

namespace {

using platform::EapolConfiguration;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

std::unique_ptr<GVariant, VariantUnref> settings(const char* text) {
    return std::unique_ptr<GVariant, VariantUnref>(g_variant_ref_sink(g_variant_new_parsed(text)));
}

TEST(EapolConfiguration, DescribesTheSettingWithoutAnySecret) {
    // As a profile's settings would carry them if secrets were sent along: every secret key of the
    // 802-1x setting, a key this libnm does not know, a certificate path and a key's data.
    const auto profile = settings(
        "@a{sa{sv}} {'connection': {'id': <'Office'>, 'type': <'802-3-ethernet'>},"
        " '802-1x': {'eap': <['peap', 'ttls']>, 'identity': <'alice'>, 'anonymous-identity': <'anon'>,"
        " 'phase2-auth': <'mschapv2'>, 'password': <'hunter2-pw'>, 'password-flags': <uint32 0>,"
        " 'password-raw': <b'raw-secret'>, 'private-key-password': <'key-secret'>, 'pin': <'4711'>,"
        " 'phase2-private-key-password': <'phase2-secret'>, 'ca-cert': <b'file:///etc/ssl/ca.pem'>,"
        " 'client-cert': <b'-----BEGIN CERTIFICATE-----'>, 'some-future-key': <'future-secret'>,"
        " 'optional': <true>}}");
    const auto description = EapolConfiguration::describe(profile.get());
    ASSERT_TRUE(description);
    EXPECT_EQ(*description, "{eap = (\"peap\", \"ttls\"); identity = \"alice\"; anonymous-identity = \"anon\"; "
                            "phase2-auth = \"mschapv2\"; password-flags = 0; ca-cert = \"file:///etc/ssl/ca.pem\"; "
                            "client-cert = <28 bytes>; optional = true}");
    for (const char* secret : {"hunter2", "raw-secret", "key-secret", "4711", "phase2-secret", "future-secret",
                               "BEGIN", "Office"}) {
        EXPECT_EQ(description->find(secret), std::string::npos) << secret;
    }
}

TEST(EapolConfiguration, NoneWithoutAnEapolSettingAndOneLineWhateverTheValues) {
    const auto wired = settings("@a{sa{sv}} {'connection': {'id': <'Wired'>}, '802-3-ethernet': {'mtu': <uint32 9000>}}");
    EXPECT_FALSE(EapolConfiguration::describe(wired.get()));
    const auto notSettings = settings("@as ['802-1x']");
    EXPECT_FALSE(EapolConfiguration::describe(notSettings.get()));
    EXPECT_FALSE(EapolConfiguration::describe(nullptr));

    const auto hostile = settings("@a{sa{sv}} {'802-1x': {'identity': <'ali\"ce\\nextConf: x'>}}");
    EXPECT_EQ(EapolConfiguration::describe(hostile.get()), "{identity = \"ali\\\"ce\\nextConf: x\"}");
}

} // namespace
