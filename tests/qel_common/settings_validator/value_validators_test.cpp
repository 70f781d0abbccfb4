#include "qel_common/settings_validator/value_validators.h"

#include <string>

#include <gtest/gtest.h>

#include "ozu/trace/recording_tracer.h"
#include "qel_common/settings_tools/change_application.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

using test::ExpectedMessage;
using test::ExpectedMessages;
using test::ExpectMessages;

ExpectedMessage OutOfRange(const char* name, const char* min, const char* max) {
    return {Msg::SettingValueIsOutOfRangeInt3,
            {name, min, max},
            std::string("'") + name + "' setting is out of range [" + min + ", " + max + "]"};
}

ExpectedMessage NotInteger(const char* name) {
    return {Msg::SettingValueIsNotValidInteger,
            {name},
            std::string("'") + name + "' setting is not a valid integer"};
}

ExpectedMessage NotPortRange(const char* name) {
    return {Msg::SettingValueIsNotValidPortRange,
            {name},
            std::string("'") + name + "' setting is not a valid port range"};
}

ExpectedMessage NotPrefix(const char* name) {
    return {Msg::SettingValueIsNotValidAddressPrefix,
            {name},
            std::string("'") + name + "' setting is not a valid address prefix"};
}

ExpectedMessage BadProxyUrl(const char* text) {
    return {Msg::InvalidProxyUrl1, {text}, std::string("invalid proxy server URL '") + text + "'"};
}

ExpectedMessage BadProxyPort(const char* text) {
    return {Msg::InvalidProxyPort1, {text}, std::string("invalid proxy server port '") + text + "'"};
}

struct NumberCase {
    const char* name;
    uint32_t value, min, max;
    result_t result;
    ExpectedMessages messages;
};

class ValidateNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ValidateNumberTest, ChecksBothBounds) {
    ValidationMessages messages;
    EXPECT_EQ(ValidateNumber(nullptr, GetParam().value, GetParam().min, GetParam().max, "Limit", messages),
              GetParam().result);
    ExpectMessages(messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValidateNumberTest,
    testing::Values(
        NumberCase{"Inside", 5, 1, 10, ozu::sOk, {}}, NumberCase{"AtMin", 1, 1, 10, ozu::sOk, {}},
        NumberCase{"AtMax", 10, 1, 10, ozu::sOk, {}},
        NumberCase{"BelowMin", 0, 1, 10, ozu::eFail, {OutOfRange("Limit", "1", "10")}},
        NumberCase{
            "AboveMax", 4294967295u, 0, 4294967294u, ozu::eFail, {OutOfRange("Limit", "0", "4294967294")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    const char16_t* text;
    result_t result;
    ExpectedMessages messages;
};

class ValidateNumberStringTest : public testing::TestWithParam<TextCase> {};

TEST_P(ValidateNumberStringTest, ConvertsThenChecksTheRange) {
    ValidationMessages messages;
    EXPECT_EQ(ValidateNumberString(nullptr, ozu::types::string16_t(GetParam().text), 0, 100,
                                   "MaxEventsNumber", messages),
              GetParam().result);
    ExpectMessages(messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ValidateNumberStringTest,
    testing::Values(TextCase{"Plain", u"7", ozu::sOk, {}}, TextCase{"Plus", u"+7", ozu::sOk, {}},
                    TextCase{"Trailing", u"12abc", ozu::eFail, {NotInteger("MaxEventsNumber")}},
                    TextCase{"Empty", u"", ozu::eFail, {NotInteger("MaxEventsNumber")}},
                    TextCase{"Blank", u" 7", ozu::eFail, {NotInteger("MaxEventsNumber")}},
                    TextCase{"TooWide", u"4294967296", ozu::eFail, {NotInteger("MaxEventsNumber")}},
                    // "-" wraps around, so the range check refuses it.
                    TextCase{"Negative", u"-1", ozu::eFail, {OutOfRange("MaxEventsNumber", "0", "100")}},
                    TextCase{"AboveMax", u"101", ozu::eFail, {OutOfRange("MaxEventsNumber", "0", "100")}}),
    [](const auto& info) { return std::string(info.param.name); });

class ValidatePortsTest : public testing::TestWithParam<TextCase> {};

TEST_P(ValidatePortsTest, AcceptsAnyOnePortOrARange) {
    ValidationMessages messages;
    EXPECT_EQ(ValidatePorts(nullptr, ozu::types::string16_t(GetParam().text), "RemotePorts", messages),
              GetParam().result);
    ExpectMessages(messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ValidatePortsTest,
    testing::Values(
        TextCase{"Any", u"Any", ozu::sOk, {}}, TextCase{"One", u"80", ozu::sOk, {}},
        TextCase{"Zero", u"0", ozu::sOk, {}},
        TextCase{"AnyIsCaseSensitive", u"any", ozu::eFail, {NotInteger("RemotePorts")}},
        TextCase{"TooHigh", u"65536", ozu::eFail, {OutOfRange("RemotePorts", "0", "65535")}},
        TextCase{"Range", u"1000-2000", ozu::sOk, {}}, TextCase{"OnePortRange", u"443-443", ozu::sOk, {}},
        TextCase{"Reversed", u"2000-1000", ozu::eFail, {NotPortRange("RemotePorts")}},
        TextCase{"HighBoundTooHigh", u"0-70000", ozu::eFail, {OutOfRange("RemotePorts", "0", "65535")}},
        TextCase{"BothWrong",
                 u"70000-65536",
                 ozu::eFail,
                 {OutOfRange("RemotePorts", "0", "65535"), OutOfRange("RemotePorts", "0", "65535"),
                  NotPortRange("RemotePorts")}},
        TextCase{"NoLowBound", u"-5", ozu::eFail, {NotInteger("RemotePorts")}},
        TextCase{"NoHighBound", u"5-", ozu::eFail, {NotInteger("RemotePorts")}},
        TextCase{"ThreeParts", u"1-2-3", ozu::eFail, {NotInteger("RemotePorts")}},
        TextCase{"List", u"80,443", ozu::eFail, {NotInteger("RemotePorts")}},
        TextCase{"Empty", u"", ozu::eFail, {NotInteger("RemotePorts")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
    const char* name;
    const char16_t* text;
    result_t result;
    uint32_t family;  // 99: left alone
};

class ValidateAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ValidateAddressTest, ParsesAddressAndPrefix) {
    ValidationMessages messages;
    uint32_t family = 99;
    EXPECT_EQ(ValidateAddress(nullptr, ozu::types::string16_t(GetParam().text), "Address", family, messages),
              GetParam().result);
    EXPECT_EQ(family, GetParam().family);
    ExpectMessages(messages, GetParam().result == ozu::sOk ? ExpectedMessages{}
                                                           : ExpectedMessages{NotPrefix("Address")});
}

const char16_t kAddressWithZero[] = {u'1', u'0', u'.', u'0', u'.', u'0', u'.', u'1', 0, u'x', 0};

INSTANTIATE_TEST_SUITE_P(Texts, ValidateAddressTest,
                         testing::Values(AddressCase{"Network4", u"192.168.0.0/16", ozu::sOk, 4},
                                         AddressCase{"Host4", u"10.0.0.1", ozu::sOk, 4},
                                         AddressCase{"Host6", u"fe80::1", ozu::sOk, 6},
                                         AddressCase{"Network6", u"2001:db8::/32", ozu::sOk, 6},
                                         AddressCase{"HostBitsSet", u"192.168.0.1/16", ozu::eFail, 99},
                                         AddressCase{"PrefixTooLong", u"10.0.0.0/33", ozu::eFail, 99},
                                         AddressCase{"Name", u"localhost", ozu::eFail, 99},
                                         AddressCase{"Empty", u"", ozu::eFail, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateAddress, ZeroUnitDoesNotHideTheRestOfTheValue) {
    ValidationMessages messages;
    uint32_t family = 99;
    const ozu::types::string16_t text(kAddressWithZero, 10);
    EXPECT_EQ(ValidateAddress(nullptr, text, "Address", family, messages), ozu::eFail);
    EXPECT_EQ(family, 99u);
    ExpectMessages(messages, {NotPrefix("Address")});
}

TEST(ValidateAddressList, ReportsEveryRefusedItemUnderItsIndex) {
    qel::settings::AddressList list;
    for (const char16_t* text : {u"10.0.0.0/8", u"10.0.0.1/8", u"fe80::1", u"Local"}) {
        list.address.push_back(ozu::types::string16_t(text));
    }
    ValidationMessages messages;
    EXPECT_EQ(ValidateAddressList(nullptr, list, "NetworkZonesLocal", messages), ozu::eFail);
    ExpectMessages(messages, {NotPrefix("NetworkZonesLocal.Address.item_0001"),
                              NotPrefix("NetworkZonesLocal.Address.item_0003")});

    ValidationMessages none;
    EXPECT_EQ(ValidateAddressList(nullptr, qel::settings::AddressList{}, "NetworkZonesTrusted", none),
              ozu::sOk);
    EXPECT_TRUE(none.empty());
}

struct HostCase {
    const char16_t* text;
    bool host;
};

class IsHostAddressTest : public testing::TestWithParam<HostCase> {};

TEST_P(IsHostAddressTest, WholeTextMustBeOneForm) {
    const ozu::types::string16_t text(GetParam().text);
    EXPECT_EQ(IsHostAddress(text), GetParam().host);
    ValidationMessages messages;
    EXPECT_EQ(ValidateHostAddress(nullptr, text, "ProxyHost", messages),
              GetParam().host ? ozu::sOk : ozu::eFail);
    ExpectMessages(messages,
                   GetParam().host
                       ? ExpectedMessages{}
                       : ExpectedMessages{{Msg::SettingValueIsNotValidAddress,
                                           {"ProxyHost"},
                                           "The value of parameter 'ProxyHost' is not a valid address"}});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IsHostAddressTest,
    testing::Values(HostCase{u"10.0.0.1", true}, HostCase{u"010.0.0.1", true},
                    HostCase{u"255.255.255.255", true}, HostCase{u"2001:db8::1", true}, HostCase{u"::", true},
                    HostCase{u"::ffff:1.2.3.4", true}, HostCase{u"1:2:3:4:5:6:7:8", true},
                    HostCase{u"1:2:3:4:5:6:1.2.3.4", true}, HostCase{u"localhost", true},
                    HostCase{u"proxy-1.example", true}, HostCase{u"a1.b-2.c3", true},
                    HostCase{u"001.002.003.004", true}, HostCase{u"::ffff:010.1.1.1", true},
                    HostCase{u"0000::1", true}, HostCase{u"1:2:3:4:5:6:7::", true},
                    HostCase{u"1.2.3.1000.com", true},  // no address at the front: a host name
                    HostCase{u"00000::1", false}, HostCase{u"::ffff:1.2.3.1000", false},
                    HostCase{u"::1.2.3", false}, HostCase{u"0x1.2.3.4", false},
                    HostCase{u"1.2.3.4:80", false}, HostCase{u"1::2:3:4:5:6:7:8", false},
                    HostCase{u"1.2.3.4x", false}, HostCase{u"1.2.3.4.com", false},
                    HostCase{u"256.1.1.1", false}, HostCase{u"1.2.3", false}, HostCase{u"1.2.3.1000", false},
                    HostCase{u"a.b.c.", false}, HostCase{u"a.b.1", false}, HostCase{u"-host", false},
                    HostCase{u"host-", false}, HostCase{u"a--b", false}, HostCase{u"a..b", false},
                    HostCase{u"[::1]", false}, HostCase{u"fe80::1%eth0", false},
                    HostCase{u"1:2:3:4:5:6:7", false}, HostCase{u"1:2:3:4:5:6:7:8:9", false},
                    HostCase{u"1::2::3", false}, HostCase{u"1:2:3:4:5:6:7::8", false},
                    HostCase{u"12345::1", false}, HostCase{u"h\u00f6st", false}, HostCase{u"", false}));

struct ProxyCase {
    const char* name;
    const char16_t* text;
    result_t result;  // starting from sFalse: left alone on acceptance
    ExpectedMessages messages;
};

class ValidateProxyTest : public testing::TestWithParam<ProxyCase> {};

TEST_P(ValidateProxyTest, NeedsAHostAndAPort) {
    ozu::RecordingTracer tracer;
    ValidationMessages messages;
    result_t result = ozu::sFalse;
    ValidateProxy(&tracer, ozu::types::string16_t(GetParam().text), messages, result);
    EXPECT_EQ(result, GetParam().result);
    ExpectMessages(messages, GetParam().messages);
    for (const auto& line : tracer.Lines()) {
        EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ValidateProxyTest,
    testing::Values(
        ProxyCase{"Empty", u"", ozu::sFalse, {}},
        ProxyCase{"HostAndPort", u"http://proxy.example:3128", ozu::sFalse, {}},
        ProxyCase{"NoScheme", u"10.0.0.1:8080", ozu::sFalse, {}},
        ProxyCase{"UrlPrefixAndLogin", u"URL:http://user:secret@proxy:3128/path", ozu::sFalse, {}},
        ProxyCase{"NoPort", u"http://proxy.example", ozu::eFail, {BadProxyPort("")}},
        ProxyCase{"PortZero", u"proxy.example:0", ozu::eFail, {BadProxyPort("0")}},
        ProxyCase{"PortTooHigh", u"proxy.example:65536", ozu::eFail, {BadProxyPort("65536")}},
        ProxyCase{"PortNotNumber", u"http://proxy.example:http/", ozu::eFail, {BadProxyPort("http")}},
        ProxyCase{"Refused", u"http://:3128", ozu::eFail, {BadProxyUrl("http://:3128"), BadProxyPort("")}},
        ProxyCase{"PrefixAlone", u"url:", ozu::eFail, {BadProxyUrl("url:"), BadProxyPort("")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateProxy, RefusedUrlShowsItsPasswordMasked) {
    const char text[] = "http://user:secret@:3128";
    ozu::RecordingTracer tracer;
    ValidationMessages messages;
    result_t result = ozu::sOk;
    ValidateProxy(&tracer, ozu::types::string16_t(u"http://user:secret@:3128"), messages, result);

    EXPECT_EQ(result, ozu::eFail);
    const std::string masked = qel::tools::MaskCredentials(text);
    EXPECT_EQ(masked.find("secret"), std::string::npos);
    EXPECT_NE(masked.find("***@:3128"), std::string::npos);
    ExpectMessages(messages, {BadProxyUrl(masked.c_str()), BadProxyPort("")});
    for (const auto& line : tracer.Lines()) {
        EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    }
}

}  // namespace
}  // namespace qel::validators
