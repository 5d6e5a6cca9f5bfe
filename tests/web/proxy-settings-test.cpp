// Choosing the proxy from the command line or the system. Records and buffers are filled with '#'
// before the call.
#include "web/proxy-settings.h"

#include "tests/harness/test-main.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace quintral {
namespace {

std::string quoted(const char *text)
{
    return text != nullptr ? '"' + std::string(text) + '"' : "null";
}

// Sets an environment variable and removes it at the end of the scope.
class Environment {
public:
    explicit Environment(const char *value, const char *variable = "http_proxy") : name(variable)
    {
        if (value != nullptr)
            setenv(name, value, 1);
    }
    ~Environment()
    {
        unsetenv(name);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    const char *name;
};

TEST(ProxySettings, HoldsThreeStringsOf256BytesAndThePort)
{
    EXPECT_EQ(offsetof(ProxySettings, host), 0u);
    EXPECT_EQ(offsetof(ProxySettings, user), 256u);
    EXPECT_EQ(offsetof(ProxySettings, password), 512u);
    EXPECT_EQ(offsetof(ProxySettings, port), 768u);
    EXPECT_EQ(sizeof(ProxySettings), 772u);
}

// settle_proxy

struct SettleRow {
    const char *system; // the value of http_proxy; null if it is not set
    const char *proxy;
    const char *user;
    const char *password;
    const char *host; // from here on the expected result
    std::int32_t port;
    const char *used_user;
    const char *used_password;
};

std::string described(const SettleRow &row)
{
    return "-proxy " + quoted(row.proxy) + " -proxy-user " + quoted(row.user) + " -proxy-pass " +
           quoted(row.password) + ", http_proxy " + quoted(row.system);
}

ProxySettings filled_record()
{
    ProxySettings settings;
    std::memset(&settings, '#', sizeof settings);
    return settings;
}

// A string of a record, which is terminated within its 256 bytes.
template <std::size_t size> std::string text_of(const char (&buffer)[size])
{
    return std::string(buffer, strnlen(buffer, size));
}

void expect_settled(const SettleRow &row)
{
    const Environment environment(row.system);
    for (ProxySettings settings : {ProxySettings(), filled_record()}) {
        EXPECT_EQ(settle_proxy(&settings, row.proxy, row.user, row.password), 0) << described(row);
        EXPECT_EQ(text_of(settings.host), row.host) << described(row);
        EXPECT_EQ(settings.port, row.port) << described(row);
        EXPECT_EQ(text_of(settings.user), row.used_user) << described(row);
        EXPECT_EQ(text_of(settings.password), row.used_password) << described(row);
    }
}

TEST(SettleProxy, SplitsTheArgumentAtItsFirstColon)
{
    const SettleRow rows[] = {
        {nullptr, "cache:3128", nullptr, nullptr, "cache", 3128, "", ""},
        {nullptr, "10.0.0.1:8080", nullptr, nullptr, "10.0.0.1", 8080, "", ""},
        {nullptr, ":3128", nullptr, nullptr, "", 3128, "", ""},
        {nullptr, ":1", nullptr, nullptr, "", 1, "", ""},
        {nullptr, "cache:8080:9", nullptr, nullptr, "cache", 8080, "", ""},
        {nullptr, "a host:80", nullptr, nullptr, "a host", 80, "", ""},
        {nullptr, "  cache  :80", nullptr, nullptr, "  cache  ", 80, "", ""},
        {nullptr, "Cache.Example:80", nullptr, nullptr, "Cache.Example", 80, "", ""},
        {nullptr, "c\344che:80", nullptr, nullptr, "c\344che", 80, "", ""},
    };
    for (const SettleRow &row : rows)
        expect_settled(row);
}

TEST(SettleProxy, ReadsThePortLikeAtoiWithoutARangeCheck)
{
    const struct {
        const char *text;
        std::int32_t port;
    } rows[] = {
        {"3128", 3128},
        {"1", 1},
        {"65535", 65535},
        {"65536", 65536},
        {"70000", 70000},
        {"-5", -5},
        {"+80", 80},
        {"080", 80},
        {" 80", 80},
        {" \t\n\v\f\r80", 80},
        {"80 ", 80},
        {"80:9", 80},
        {"80/", 80},
        {"80abc", 80},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647}, // out of range: the nearest limit, on every system
        {"99999999999", 2147483647},
        {"4294967296", 2147483647},
        {"18446744073709551616", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto &row : rows) {
        const std::string argument = std::string("cache:") + row.text;
        expect_settled({nullptr, argument.c_str(), nullptr, nullptr, "cache", row.port, "", ""});
    }
}

TEST(SettleProxy, TakesUserAndPasswordIfGiven)
{
    const SettleRow rows[] = {
        {nullptr, "cache:3128", "user1", "pw1", "cache", 3128, "user1", "pw1"},
        {nullptr, "cache:3128", "user1", nullptr, "cache", 3128, "user1", ""},
        {nullptr, "cache:3128", nullptr, "pw1", "cache", 3128, "", "pw1"},
        {nullptr, "cache:3128", "", "", "cache", 3128, "", ""},
        {nullptr, "cache:3128", "us er:1", "p@:%\xff", "cache", 3128, "us er:1", "p@:%\xff"},
        {nullptr, ":3128", "user1", "pw1", "", 3128, "user1", "pw1"},
    };
    for (const SettleRow &row : rows)
        expect_settled(row);
}

TEST(SettleProxy, KeepsTheFirst255BytesOfEachString)
{
    for (const std::size_t length : {254u, 255u, 256u, 300u, 5000u}) {
        const std::string host(length, 'h');
        const std::string user(length, 'u');
        const std::string password(length, 'p');
        const std::string argument = host + ":3128";
        const std::string kept_host = host.substr(0, 255);
        const std::string kept_user = user.substr(0, 255);
        const std::string kept_password = password.substr(0, 255);
        expect_settled({nullptr, argument.c_str(), user.c_str(), password.c_str(),
                        kept_host.c_str(), 3128, kept_user.c_str(), kept_password.c_str()});
    }
}

TEST(SettleProxy, RejectsAnArgumentWithoutAColonOrWithPort0)
{
    const char *const rows[] = {
        "",
        "cache",
        "3128",
        "cache:",
        ":",
        "cache:0",
        "cache:000",
        "cache:-0",
        "cache:+",
        "cache:http",
        "cache:x80",
        "cache:0x50",
        "cache: ",
        "cache::80",
        "cache:- 80",
        "http://cache:3128",
        "user1:pw1@cache:3128",
        "[::1]:3128",
    };
    for (const char *proxy : rows) {
        const Environment environment("other:80");
        for (ProxySettings settings : {ProxySettings(), filled_record()})
            EXPECT_EQ(settle_proxy(&settings, proxy, "user1", "pw1"), -1) << quoted(proxy);
    }
}

TEST(SettleProxy, DoesNotAskTheSystemIfAProxyIsGiven)
{
    const SettleRow rows[] = {
        {"other:80", "cache:3128", nullptr, nullptr, "cache", 3128, "", ""},
        {"other:80", ":1", nullptr, nullptr, "", 1, "", ""},
    };
    for (const SettleRow &row : rows)
        expect_settled(row);
}

TEST(SettleProxy, UsesTheSystemProxyWithoutCredentialsIfNoneIsGiven)
{
    const SettleRow rows[] = {
        {nullptr, nullptr, nullptr, nullptr, "", 0, "", ""},
        {nullptr, nullptr, "user1", "pw1", "", 0, "", ""},
        {"cache:3128", nullptr, nullptr, nullptr, "cache", 3128, "", ""},
        {"cache:3128", nullptr, "user1", nullptr, "cache", 3128, "", ""},
        {"cache:3128", nullptr, "user1", "pw1", "cache", 3128, "", ""},
        {"http://user2:pw2@cache:3128/", nullptr, nullptr, nullptr, "cache", 3128, "", ""},
        {"cache", nullptr, "user1", "pw1", "", 0, "", ""},
        {"cache:0", nullptr, nullptr, nullptr, "", 0, "", ""},
        {"", nullptr, nullptr, nullptr, "", 0, "", ""},
    };
    for (const SettleRow &row : rows)
        expect_settled(row);
}

TEST(SettleProxy, TakesASystemHostOfUpTo255Bytes)
{
    const std::string fitting(255, 'h');
    const std::string fitting_proxy = fitting + ":3128";
    expect_settled(
        {fitting_proxy.c_str(), nullptr, nullptr, nullptr, fitting.c_str(), 3128, "", ""});
    const std::string longer_proxy = fitting + "h:3128";
    expect_settled({longer_proxy.c_str(), nullptr, nullptr, nullptr, "", 0, "", ""});
}

// read_proxy_text and system_http_proxy

constexpr std::size_t buffer_size = 300;

struct TextRow {
    const char *text;
    const char *host; // null if the string is rejected
    std::int32_t port;
    std::size_t size = 256;
};

// Also checks that nothing is written past the size.
void expect_host(const std::string &buffer, const TextRow &row, bool answer, std::int32_t port)
{
    const bool is_accepted = row.host != nullptr;
    EXPECT_EQ(answer, is_accepted) << quoted(row.text) << ", size " << row.size;
    EXPECT_EQ(std::string(buffer.c_str()), is_accepted ? row.host : "") << quoted(row.text);
    EXPECT_EQ(port, is_accepted ? row.port : 0) << quoted(row.text);
    EXPECT_EQ(buffer.substr(row.size), std::string(buffer_size - row.size, '#'))
        << quoted(row.text);
}

// Reads the string directly and through the environment.
void expect_text(const TextRow &row)
{
    std::string buffer(buffer_size, '#');
    std::int32_t port = 99;
    const bool was_read = read_proxy_text(row.text, buffer.data(), row.size, &port);
    expect_host(buffer, row, was_read, port);

    const Environment environment(row.text);
    buffer.assign(buffer_size, '#');
    port = 99;
    const bool was_found = system_http_proxy(buffer.data(), row.size, &port);
    expect_host(buffer, row, was_found, port);
}

TEST(ReadProxyText, ReadsHostAndPortFromEachForm)
{
    const TextRow rows[] = {
        {"cache:3128", "cache", 3128},
        {"cache:3128/", "cache", 3128},
        {"http://cache:3128", "cache", 3128},
        {"http://cache:3128/", "cache", 3128},
        {"HTTP://cache:3128", "cache", 3128},
        {"hTTp://cache:3128/", "cache", 3128},
        {"10.0.0.1:8080", "10.0.0.1", 8080},
        {"Cache.Example:80", "Cache.Example", 80},
        {"my-cache.example.:80", "my-cache.example.", 80},
        {"http:3128", "http", 3128},
    };
    for (const TextRow &row : rows)
        expect_text(row);
}

TEST(ReadProxyText, SkipsCredentials)
{
    const TextRow rows[] = {
        {"user1:pw1@cache:3128", "cache", 3128},
        {"user1:pw1@cache:3128/", "cache", 3128},
        {"http://user1:pw1@cache:3128", "cache", 3128},
        {"http://user1:pw1@cache:3128/", "cache", 3128},
        {"http://user1:p@w:1@cache:3128", "cache", 3128},
        {"http://user1:p/w1@cache:3128", "cache", 3128},
        {"http://user1:@cache:3128", "cache", 3128},
        {"http://:@cache:3128", "cache", 3128},
    };
    for (const TextRow &row : rows)
        expect_text(row);
}

TEST(ReadProxyText, TakesAPortFrom1To65535InDigitsOnly)
{
    const TextRow rows[] = {
        {"cache:1", "cache", 1},
        {"cache:65535", "cache", 65535},
        {"cache:03128", "cache", 3128},
        {"cache:00000000000000000000080", "cache", 80},
        {"cache:0", nullptr, 0},
        {"cache:00000", nullptr, 0},
        {"cache:65536", nullptr, 0},
        {"cache:70000", nullptr, 0},
        {"cache:99999999999", nullptr, 0},
        {"cache:4294967297", nullptr, 0},           // 2^32 + 1
        {"cache:18446744073709551617", nullptr, 0}, // 2^64 + 1
        {"cache:-80", nullptr, 0},
        {"cache:+80", nullptr, 0},
        {"cache: 80", nullptr, 0},
        {"cache:80 ", nullptr, 0},
        {"cache:80\n", nullptr, 0},
        {"cache:8o", nullptr, 0},
        {"cache:0x50", nullptr, 0},
        {"cache:8\xb2", nullptr, 0}, // a superscript 2 in Latin-1
        {"cache:http", nullptr, 0},
        {"cache:80:9", nullptr, 0},
        {"cache:80//", nullptr, 0},
        {"cache:80/path", nullptr, 0},
        {"cache:80?x", nullptr, 0},
    };
    for (const TextRow &row : rows)
        expect_text(row);
}

TEST(ReadProxyText, RejectsAStringWithoutHostOrPort)
{
    const TextRow rows[] = {
        {nullptr, nullptr, 0},
        {"", nullptr, 0},
        {"/", nullptr, 0},
        {":", nullptr, 0},
        {"@", nullptr, 0},
        {"cache", nullptr, 0},
        {"cache/", nullptr, 0},
        {"cache:", nullptr, 0},
        {"cache:/", nullptr, 0},
        {":3128", nullptr, 0},
        {"http://", nullptr, 0},
        {"http:///", nullptr, 0},
        {"http://cache", nullptr, 0},
        {"http://cache/", nullptr, 0},
        {"http://cache:", nullptr, 0},
        {"http://:3128", nullptr, 0},
        {"http://:3128/", nullptr, 0},
        {"user1:pw1@", nullptr, 0},
        {"user1:3128@cache", nullptr, 0},
        {"user1:pw1@:3128", nullptr, 0},
        {"http://user1:pw1@:3128/", nullptr, 0},
        {"[::1]:3128", nullptr, 0},
    };
    for (const TextRow &row : rows)
        expect_text(row);
}

TEST(ReadProxyText, RejectsEverySchemeExceptHttp)
{
    const char *const rows[] = {
        "https://cache:3128",
        "HTTPS://cache:3128",
        "socks5://cache:3128",
        "ftp://cache:3128/",
        "htt://cache:3128",
        "httq://cache:3128",
        "xhttp://cache:3128",
        " http://cache:3128",
        "://cache:3128",
        "https://user1:pw1@cache:3128/",
        "http://http://cache:3128",
    };
    for (const char *text : rows)
        expect_text({text, nullptr, 0});
}

TEST(ReadProxyText, RejectsAHostThatDoesNotFit)
{
    const TextRow rows[] = {
        {"cache:3128", "cache", 3128, 7},
        {"cache:3128", "cache", 3128, 6},
        {"cache:3128", nullptr, 0, 5},
        {"cache:3128", nullptr, 0, 1},
        {"c:3128", "c", 3128, 2},
        {"c:3128", nullptr, 0, 1},
        {"http://long-user:long-password@c:3128/", "c", 3128, 2},
    };
    for (const TextRow &row : rows)
        expect_text(row);
    for (const std::size_t length : {254u, 255u, 256u, 100000u}) {
        const std::string host(length, 'h');
        const std::string text = "http://" + host + ":3128/";
        expect_text({text.c_str(), length < 256 ? host.c_str() : nullptr, 3128});
    }
}

TEST(ReadProxyText, IsIndependentOfTheLocale)
{
    ASSERT_NE(std::setlocale(LC_ALL, tests::comma_locale), nullptr);
    expect_text({"HTTP://user1:pw1@cache:3128/", "cache", 3128});
    expect_text({"cache:8\xb2", nullptr, 0});
    expect_text({"cache:3128\xa0", nullptr, 0});
    std::setlocale(LC_ALL, "C");
}

// A web server passes a request's "Proxy" header to its programs as HTTP_PROXY, so a client could
// redirect their traffic.
TEST(SystemHttpProxy, ReadsNoOtherVariable)
{
    const char *const names[] = {"HTTP_PROXY",  "Http_Proxy", "https_proxy",
                                 "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    for (const char *name : names) {
        const Environment environment("http://cache:3128/", name);
        std::string host(buffer_size, '#');
        std::int32_t port = 99;
        EXPECT_FALSE(system_http_proxy(host.data(), 256, &port)) << name;
        EXPECT_STREQ(host.c_str(), "") << name;
        EXPECT_EQ(port, 0) << name;
    }
}

TEST(SystemHttpProxy, PrefersNoOtherVariable)
{
    const Environment upper("http://other:80/", "HTTP_PROXY");
    const Environment lower("http://cache:3128/");
    std::string host(buffer_size, '#');
    std::int32_t port = 99;
    EXPECT_TRUE(system_http_proxy(host.data(), 256, &port));
    EXPECT_STREQ(host.c_str(), "cache");
    EXPECT_EQ(port, 3128);
}

} // namespace
} // namespace quintral
