// The utility as a process: arguments in, the bytes on the wire and on both streams and the exit
// status out. Its pure parts are in tool-parts-test.cpp.
#include "platform/platform.h"
#include "support/error.h"
#include "tool/options.h"
#include "tool/termination.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include "tests/harness/allocation.h"
#include "tests/harness/child-process.h"
#include "tests/harness/loopback-peer.h"
#include "tests/harness/temp-folder.h"
#include "tests/harness/test-main.h"
#include "tests/tool/tool-run.h"

#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_IS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_IS_SANITIZED 1
#endif
#endif

namespace quintral {
namespace {

using tests::Child;
using tests::child_signal;
using tests::child_wait;
using tests::ChildOptions;
using tests::ChildResult;
using tests::ChildStream;
using tests::LoopbackPeer;
using tests::PeerAct;
using tests::PeerScript;
using tests::PeerStep;
using namespace tests::tool;

using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr int patience = 20000; // milliseconds until a child or a peer must have come to a point

const char cancelled_text[] = "User canceled web transaction";

std::string cancelled_json(int signal_number)
{
    return unanswered_json("cancelled", 128 + signal_number, cancelled_text);
}

// JSON

bool take(const std::string &text, std::size_t *at, const std::string &expected)
{
    if (text.compare(*at, expected.size(), expected) != 0)
        return false;
    *at += expected.size();
    return true;
}

bool take_some_of(const std::string &text, std::size_t *at, const char *characters,
                  std::size_t most)
{
    const std::size_t end = std::min(text.find_first_not_of(characters, *at), *at + most);
    const bool taken = end > *at;
    *at = end;
    return taken;
}

bool take_json_escape(const std::string &text, std::size_t *at)
{
    if (!take(text, at, "u"))
        return take_some_of(text, at, "\"\\/bfnrt", 1);
    const std::size_t start = *at;
    return take_some_of(text, at, "0123456789abcdefABCDEF", 4) && *at == start + 4;
}

bool take_json_string(const std::string &text, std::size_t *at)
{
    if (!take(text, at, "\""))
        return false;
    while (*at < text.size()) {
        const char c = text[(*at)++];
        if (c == '"')
            return true;
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c == '\\' && !take_json_escape(text, at))
            return false;
    }
    return false;
}

bool take_json_value(const std::string &text, std::size_t *at)
{
    return take(text, at, "null") || take(text, at, "true") || take(text, at, "false") ||
           take_some_of(text, at, "0123456789", 3) || take_json_string(text, at);
}

// The number of bytes of the well-formed character that a text goes on with, or 0.
std::size_t character_length(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
    };
    const unsigned lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    const bool too_short = (lead >= 0x80 && lead < 0xC2) || (lead == 0xE0 && byte(1) < 0xA0) ||
                           (lead == 0xF0 && byte(1) < 0x90);
    const bool too_far = lead > 0xF4 || (lead == 0xF4 && byte(1) > 0x8F);
    const bool surrogate = lead == 0xED && byte(1) > 0x9F;
    return too_short || too_far || surrogate ? 0 : length;
}

bool is_utf8(const std::string &text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = character_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// True for exactly one object (RFC 8259) with the eight keys, on one line.
bool is_json_line(const std::string &text)
{
    static const char *const keys[] = {"status", "exit_status", "newer",   "version",
                                       "url",    "button",      "message", "error"};
    std::size_t at = 0;
    const char *before = "{";
    for (const char *key : keys) {
        if (!take(text, &at, std::string(before) + "\"" + key + "\":") ||
            !take_json_value(text, &at))
            return false;
        before = ",";
    }
    return is_utf8(text) && take(text, &at, "}\n") && at == text.size();
}

TEST(JsonLine, TheCheckOfTheseTestsTellsGoodFromBad)
{
    const std::string good = unanswered_json("failed", 1, "a\\n\\u001b\\\"\xC3\xA4");
    EXPECT_TRUE(is_json_line(good));
    for (const std::string &bad :
         {good + good, good + "\n", good.substr(1), "x" + good, std::string(),
          unanswered_json("failed", 1, "\x1B"), unanswered_json("failed", 1, "\n"),
          unanswered_json("failed", 1, "\""), unanswered_json("failed", 1, "\\x41"),
          unanswered_json("failed", 1, "\\u12"), unanswered_json("failed", 1, "\x80"),
          unanswered_json("failed", 1, "\xED\xA0\x80"), unanswered_json("failed", 1, "\xC0\x80")})
        EXPECT_FALSE(is_json_line(bad)) << bad;
}

// Requests

// What the service or a proxy must be sent.
struct Query {
    std::string address; // of the service, as it stands in the URL
    Texts values;        // of the eight fields
    std::string credentials = {};
};

std::string escaped(const std::string &text)
{
    std::string result;
    for (char c : text) {
        char escape[4] = {c, '\0'};
        if (std::strchr("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", c) ==
            nullptr)
            std::snprintf(escape, sizeof escape, "%%%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
        result += escape;
    }
    return result;
}

std::string form_of(const Texts &values)
{
    static const char *const names[] = {
        "product", "productline",  "version",      "version%5fname",
        "os",      "os%5fversion", "machine%5fid", "processor%5farch"};
    std::string form;
    for (std::size_t i = 0; i < values.size(); ++i)
        form += (i > 0 ? "&" : "") + std::string(names[i]) + "=" + escaped(values[i]);
    return form;
}

std::string host_line(const std::string &address)
{
    std::string host = address.substr(0, address.find(':'));
    for (char &c : host)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return "Host: " + host + "\r\n";
}

std::string request_of(const Query &query)
{
    const std::string form = form_of(query.values);
    std::string request = "POST http://" + query.address + "/version-update.php HTTP/1.0\r\n";
    request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
               "Accept-Language: en-us\r\n"
               "User-Agent: Velmora_Auto1\r\n"
               "Referer: " QUINTRAL_WEB_DOMAIN "\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: ";
    request += std::to_string(form.size()) + "\r\n" + host_line(query.address);
    if (!query.credentials.empty())
        request += "Authorization: Basic " + query.credentials + "\r\n";
    return request + "\r\n" + form;
}

Texts default_values()
{
    utsname system = {};
    EXPECT_EQ(uname(&system), 0);
    char os_name[9];
    char os_version[sizeof system.release];
    platform_os_name(os_name);
    platform_os_version(os_version, sizeof os_version);
    char version[32];
    std::snprintf(version, sizeof version, "%.3f", std::strtod(QUINTRAL_VERSION, nullptr));
    return {"Quintral", "Quintral", version, QUINTRAL_VERSION_NAME,
            os_name,    os_version, "",      system.machine};
}

TEST(ToolRequest, NamesTheUtilityAndTheSystemAndNothingThatIdentifiesTheMachine)
{
    const Exchange exchange = ask(sending(reply_of("Message: Hello\n")));
    EXPECT_EQ(exchange.request, request_of({exchange.address, default_values()}));
    expect_ended(exchange.result, 0, "Hello\n", "");
}

// One command line with every option that does not end it, and -service in front.
Texts all_options(const std::string &dash)
{
    Texts texts;
    for (const Texts &option : std::vector<Texts>{{"product", "Velours & Co"},
                                                  {"productline", "a=b"},
                                                  {"product-version", "5.25"},
                                                  {"version-name", "5.2 \"beta\""},
                                                  {"machine-id", "m-1.2_3~4"},
                                                  {"os", "Hurd+"},
                                                  {"os-version", "-0.9"},
                                                  {"processor-arch", "x\xC3\xA4\xFF%"},
                                                  {"max-time", "30"},
                                                  {"proxy", ":1"},
                                                  {"proxy-user", "user1"},
                                                  {"proxy-pass", "pw1"},
                                                  {"json"},
                                                  {"quiet"},
                                                  {"exit-code"},
                                                  {"open"}}) {
        texts.push_back(dash + option[0]);
        texts.insert(texts.end(), option.begin() + 1, option.end());
    }
    return texts;
}

TEST(ToolRequest, EveryExactNameCanBeTypedWithOneDashTwoDashesAndAPlus)
{
    const Texts values = {"Velours & Co", "a=b",  "5.250",     "5.2 \"beta\"",
                          "Hurd+",        "-0.9", "m-1.2_3~4", "x\xC3\xA4\xFF%"};
    for (const std::string dash : {"-", "--", "+"}) {
        const LoopbackPeer peer({sending(reply_of("Version: 5.3\nMessage: New\n"))});
        const ChildResult result =
            run_tool(joined({dash + "service", peer.address()}, all_options(dash)));
        EXPECT_EQ(peer.received(0), request_of({peer.address(), values, "dXNlcjE6cHcx"})) << dash;
        expect_ended(
            result, 10,
            json_line("answered", 10, "true", {"\"5.3\"", "null", "null", "\"New\\n\""}, "null"),
            "", dash);
    }
}

TEST(ToolRequest, TheVersionGoesOutWithAPointAndThreeDigitsInEveryLocale)
{
    const struct {
        const char *typed;
        const char *sent;
    } rows[] = {
        {"5", "5.000"},           {"5.2", "5.200"},
        {"5.25", "5.250"},        {"0005.125", "5.125"},
        {"0", "0.000"},           {"16777216", "16777216.000"},
        {"8192.001", "8192.001"}, {"123456.789", "123456.789"},
    };
    for (const auto &row : rows) {
        ChildOptions options;
        options.environment = {{"LC_ALL", tests::comma_locale}};
        Texts values = default_values();
        values[2] = row.sent;
        const Exchange exchange =
            ask(sending(reply_of("Message: ")), {"-product-version", row.typed}, options);
        EXPECT_EQ(exchange.request, request_of({exchange.address, values})) << row.typed;
        expect_ended(exchange.result, 0, "", "", row.typed);
    }
}

TEST(ToolRequest, ANameMayBeShortenedWhileItIsTheOnlyOne)
{
    const struct {
        const char *typed;
        const char *message;
    } rows[] = {
        {"-productl", "productline"}, {"--productl", "productline"}, {"-version-", "version_name"},
        {"-mac", "machine_id"},       {"-os-", "os_version"},        {"-proc", "processor_arch"},
    };
    static const char *const names[] = {"product", "productline", "version",    "version_name",
                                        "os",      "os_version",  "machine_id", "processor_arch"};
    for (const auto &row : rows) {
        Texts values = default_values();
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = row.message == std::string(names[i]) ? "short" : values[i];
        const Exchange exchange = ask(sending(reply_of("Message: ")), {row.typed, "short"});
        EXPECT_EQ(exchange.request, request_of({exchange.address, values})) << row.typed;
    }
}

TEST(ToolRequest, TheBuildsOwnServiceIsAskedUnlessAnotherIsNamed)
{
    const LoopbackPeer proxy({sending(reply_of("Message: Hello\n"))});
    const ChildResult result = run_tool({"-proxy", proxy.address()});
    EXPECT_EQ(proxy.received(0), request_of({QUINTRAL_SERVICE_HOST, default_values()}));
    expect_ended(result, 0, "Hello\n", "");
}

TEST(ToolRequest, TheLaunchArgumentOfTheDesktopIsDropped)
{
    const LoopbackPeer peer({sending(reply_of("Message: Hello\n"))});
    expect_ended(run_tool({"-psn_0_12345", "-service", peer.address()}), 0, "Hello\n", "");
    expect_ended(run_tool({"-psn_0_12345", "-product"}), 2, "",
                 QUINTRAL_TOOL ": argument required for option `--product'\n" +
                     std::string(usage_text()));
    expect_ended(run_tool({"-json", "-psn_0_12345"}), 2, "",
                 error_line("Unknown option -psn_0_12345") + usage_text());
    expect_ended(run_tool({"-psn"}), 2, "", error_line("Unknown option -psn") + usage_text());
}

TEST(ToolRequest, TwoDashesEndTheOptions)
{
    const LoopbackPeer peer({sending(reply_of("Message: Hello\n"))});
    expect_ended(run_tool({"-service", peer.address(), "--"}), 0, "Hello\n", "");
    expect_ended(run_tool({"-service", peer.address(), "--", "-json"}), 2, "",
                 error_line("Unexpected argument -json") + usage_text());
}

// Proxies

struct ProxyRow {
    Texts arguments; // PROXY and FAR stand for the proxy's port, the latter with 65536 added
    Environment environment;
    bool through_proxy;
    const char *credentials; // as sent
};

std::string with_ports(std::string text, const LoopbackPeer &proxy)
{
    const std::string names[] = {"PROXY", "FAR"};
    for (int i = 0; i < 2; ++i) {
        const std::size_t found = text.find(names[i]);
        if (found != std::string::npos)
            text.replace(found, names[i].size(), std::to_string(proxy.port() + i * 65536));
    }
    return text;
}

void expect_way(ProxyRow row)
{
    const std::string what =
        testing::PrintToString(row.arguments) + " with " + testing::PrintToString(row.environment);
    const LoopbackPeer service({sending(reply_of("Message: direct"))});
    const LoopbackPeer proxy({sending(reply_of("Message: proxy"))});
    for (std::string &argument : row.arguments)
        argument = with_ports(argument, proxy);
    ChildOptions options;
    for (const auto &[name, value] : row.environment)
        options.environment.emplace_back(name, with_ports(value, proxy));
    const ChildResult result =
        run_tool(joined({"-service", service.address()}, row.arguments), options);
    expect_ended(result, 0, row.through_proxy ? "proxy\n" : "direct\n", "", what);
    ASSERT_EQ(service.connection_count(), row.through_proxy ? 0 : 1) << what;
    ASSERT_EQ(proxy.connection_count(), row.through_proxy ? 1 : 0) << what;
    EXPECT_EQ((row.through_proxy ? proxy : service).received(0),
              request_of({service.address(), default_values(), row.credentials}))
        << what;
}

TEST(ToolProxy, TheOneOfTheCommandLineIsUsed)
{
    const ProxyRow rows[] = {
        {{"-proxy", "127.0.0.1:PROXY"}, {}, true, ""},
        {{"-proxy=127.0.0.1:PROXY"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:1", "-proxy", "127.0.0.1:PROXY"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY:9"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:PROXYx"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:FAR"}, {}, true, ""},
        // credentials need both texts
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-user", "user1", "-proxy-pass", "pw1"},
         {},
         true,
         "dXNlcjE6cHcx"},
        {{"-proxy-pass=pw1", "--proxy-user=user1", "-proxy", "127.0.0.1:PROXY"},
         {},
         true,
         "dXNlcjE6cHcx"},
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-user", "a:b", "-proxy-pass", "c d"},
         {},
         true,
         "YTpiOmMgZA=="},
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-user", "user1"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-pass", "pw1"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-user", "", "-proxy-pass", "pw1"}, {}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY", "-proxy-user", "user1", "-proxy-pass", ""}, {}, true, ""},
        // it goes before the environment's settings
        {{"-proxy", "127.0.0.1:PROXY"}, {{"http_proxy", "127.0.0.1:1"}}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY"}, {{"no_proxy", "*"}}, true, ""},
        {{"-proxy", "127.0.0.1:PROXY"}, {{"no_proxy", "127.0.0.1"}}, true, ""},
    };
    for (const ProxyRow &row : rows)
        expect_way(row);
}

TEST(ToolProxy, AnEmptyHostForcesADirectConnection)
{
    const ProxyRow rows[] = {
        {{"-proxy", ":1"}, {}, false, ""},
        {{"-proxy", ":PROXY"}, {}, false, ""},
        {{"-proxy", ":1"}, {{"http_proxy", "127.0.0.1:PROXY"}}, false, ""},
        {{"-proxy", ":1", "-proxy-user", "user1", "-proxy-pass", "pw1"},
         {{"http_proxy", "127.0.0.1:PROXY"}},
         false,
         "dXNlcjE6cHcx"},
    };
    for (const ProxyRow &row : rows)
        expect_way(row);
}

TEST(ToolProxy, TheOneOfTheSystemIsUsedWithoutCredentials)
{
    const ProxyRow rows[] = {
        {{}, {}, false, ""},
        {{"-proxy-user", "user1", "-proxy-pass", "pw1"}, {}, false, ""},
        {{}, {{"http_proxy", "127.0.0.1:PROXY"}}, true, ""},
        {{}, {{"http_proxy", "http://127.0.0.1:PROXY"}}, true, ""},
        {{}, {{"http_proxy", "http://127.0.0.1:PROXY/"}}, true, ""},
        {{}, {{"http_proxy", "http://user1:pw1@127.0.0.1:PROXY/"}}, true, ""},
        {{"-proxy-user", "user1", "-proxy-pass", "pw1"},
         {{"http_proxy", "127.0.0.1:PROXY"}},
         true,
         ""},
        // unusable, or under another name
        {{}, {{"http_proxy", ""}}, false, ""},
        {{}, {{"http_proxy", "127.0.0.1"}}, false, ""},
        {{}, {{"http_proxy", "127.0.0.1:0"}}, false, ""},
        {{}, {{"http_proxy", "127.0.0.1:65536"}}, false, ""},
        {{}, {{"http_proxy", "127.0.0.1:PROXYx"}}, false, ""},
        {{}, {{"http_proxy", ":PROXY"}}, false, ""},
        {{}, {{"http_proxy", "ftp://127.0.0.1:PROXY"}}, false, ""},
        {{}, {{"HTTP_PROXY", "127.0.0.1:PROXY"}}, false, ""},
        {{}, {{"all_proxy", "127.0.0.1:PROXY"}, {"https_proxy", "127.0.0.1:PROXY"}}, false, ""},
    };
    for (const ProxyRow &row : rows)
        expect_way(row);
}

TEST(ToolProxy, TheOneOfTheSystemIsPassedOverForAHostThatNoProxyNames)
{
    const std::pair<std::string, std::string> proxy = {"http_proxy", "127.0.0.1:PROXY"};
    const ProxyRow rows[] = {
        {{}, {proxy, {"no_proxy", "127.0.0.1"}}, false, ""},
        {{}, {proxy, {"no_proxy", "*"}}, false, ""},
        {{}, {proxy, {"no_proxy", "localhost, 127.0.0.1"}}, false, ""},
        {{}, {proxy, {"no_proxy", "localhost 127.0.0.1 update.quintral.example"}}, false, ""},
        {{"-proxy-user", "user1", "-proxy-pass", "pw1"},
         {proxy, {"no_proxy", "127.0.0.1"}},
         false,
         ""},
        {{}, {proxy, {"no_proxy", ""}}, true, ""},
        {{}, {proxy, {"no_proxy", "localhost"}}, true, ""},
        {{}, {proxy, {"no_proxy", "127.0.0.11,27.0.0.1"}}, true, ""},
        {{}, {proxy, {"NO_PROXY", "127.0.0.1"}}, true, ""},
    };
    for (const ProxyRow &row : rows)
        expect_way(row);
}

// The build's own service is matched too, and the host alone, without its port.
TEST(ToolProxy, TheHostOfTheServiceIsWhatNoProxyIsAskedFor)
{
    const LoopbackPeer proxy({sending(reply_of("Message: proxy"))});
    ChildOptions options;
    options.environment = {{"http_proxy", proxy.address()}, {"no_proxy", "Example, a..b"}};
    const ChildResult result = run_tool({"-service", "a..b:8080"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error.find("Error: Can't find web server 'A..B': "), 0U) << result.error;
    EXPECT_EQ(proxy.connection_count(), 0);
}

// Wrong usage

struct UsageRow {
    Texts arguments;
    std::string line;
};

// With -json in front as well: a usage error prints no object.
void expect_usage_error(const UsageRow &row, const ChildOptions &options = {})
{
    for (const Texts &start : {Texts{}, Texts{"-json"}})
        expect_ended(run_tool(joined(start, row.arguments), options), 2, "",
                     row.line + usage_text(), testing::PrintToString(row.arguments));
}

TEST(ToolUsage, AnUnknownWordIsNamedUpToItsEqualsSign)
{
    const UsageRow rows[] = {
        {{"-nonsense"}, error_line("Unknown option -nonsense")},
        {{"--nonsense"}, error_line("Unknown option --nonsense")},
        {{"+nonsense"}, error_line("Unknown option +nonsense")},
        {{"-nonsense=secret"}, error_line("Unknown option -nonsense")},
        {{"--nonsense=secret=x"}, error_line("Unknown option --nonsense")},
        {{"+proxypass=secret"}, error_line("Unknown option +proxypass")},
        {{"-jsonx"}, error_line("Unknown option -jsonx")},
        {{"-Json"}, error_line("Unknown option -Json")},
        {{"-5x"}, error_line("Unknown option -5x")},
        {{"---json"}, error_line("Unknown option ---json")},
        {{"+5"}, error_line("Unknown option +5")},
        {{"-quiet", "-nonsense", "-help"}, error_line("Unknown option -nonsense")},
        {{"-help", "--nonsense"}, error_line("Unknown option --nonsense")},
        {{"operand", "-nonsense"}, error_line("Unknown option -nonsense")},
        {{"operand", "--nonsense"}, error_line("Unknown option --nonsense")},
        {{"operand", "other", "-nonsense=secret"}, error_line("Unknown option -nonsense")},
        {{"-\x1B[2J\r\n"}, error_line("Unknown option -\\x1B[2J\\x0D\\x0A")},
        {{"-\xFFx"}, error_line("Unknown option -\\xFFx")},
        {{"-x" + std::string(2000, 'y')}, error_line("Unknown option -x" + std::string(986, 'y'))},
    };
    for (const UsageRow &row : rows)
        expect_usage_error(row);
}

TEST(ToolUsage, AnOperandIsNamedUpToItsEqualsSign)
{
    const UsageRow rows[] = {
        {{"operand"}, error_line("Unexpected argument operand")},
        {{"one", "two"}, error_line("Unexpected argument one")},
        {{"password=secret"}, error_line("Unexpected argument password")},
        {{"=secret"}, error_line("Unexpected argument ")},
        {{""}, error_line("Unexpected argument ")},
        {{"-"}, error_line("Unexpected argument -")},
        {{"-5"}, error_line("Unexpected argument -5")},
        {{"-0.25"}, error_line("Unexpected argument -0.25")},
        {{"-inf"}, error_line("Unexpected argument -inf")},
        {{"operand", "-quiet"}, error_line("Unexpected argument operand")},
        {{"-help", "operand"}, error_line("Unexpected argument operand")},
        {{"--", "-help"}, error_line("Unexpected argument -help")},
        {{"bad\nline\x07"}, error_line("Unexpected argument bad\\x0Aline\\x07")},
    };
    for (const UsageRow &row : rows)
        expect_usage_error(row);
}

std::string ambiguous(const std::string &typed, const char *first, const char *second)
{
    return std::string(QUINTRAL_TOOL) + ": option `" + typed + "' is ambiguous (could be `--" +
           first + "' or `--" + second + "')\n";
}

TEST(ToolUsage, TheParsersOwnLineTellsOfAnAmbiguousWord)
{
    const UsageRow rows[] = {
        {{"-p"}, ambiguous("-p", "product", "productline")},
        {{"--prod"}, ambiguous("--prod", "product", "productline")},
        {{"+"}, ambiguous("+", "product", "productline")},
        {{"-vers"}, ambiguous("-vers", "version", "version-name")},
        {{"-o"}, ambiguous("-o", "os", "os-version")},
        {{"-m"}, ambiguous("-m", "machine-id", "max-time")},
        {{"-proxy-"}, ambiguous("-proxy-", "proxy-user", "proxy-pass")},
        {{"--=x"}, ambiguous("--=x", "product", "productline")},
        {{"operand", "-p"}, ambiguous("-p", "product", "productline")},
    };
    for (const UsageRow &row : rows)
        expect_usage_error(row);
}

TEST(ToolUsage, TheParsersOwnLineTellsOfAMissingArgument)
{
    for (const char *name : {"product", "productline", "product-version", "version-name",
                             "machine-id", "os", "os-version", "processor-arch", "service", "proxy",
                             "proxy-user", "proxy-pass", "max-time"}) {
        const std::string line =
            std::string(QUINTRAL_TOOL) + ": argument required for option `--" + name + "'\n";
        expect_usage_error({{std::string("-") + name}, line});
        expect_usage_error({{"-quiet", std::string("--") + name + "="}, line});
    }
    expect_usage_error(
        {{"+mac"}, std::string(QUINTRAL_TOOL) + ": argument required for option `--machine-id'\n"});
}

void expect_refused(const char *option, const std::vector<std::string> &values, const char *line)
{
    expect_usage_error({{option, values[0]}, error_line(line)});
    for (const std::string &value : values)
        expect_ended(run_tool({"-json", option, value}), 2, "", error_line(line) + usage_text(),
                     value);
}

TEST(ToolUsage, ABadProductVersionIsRefused)
{
    expect_refused("-product-version",
                   {"", "5.", ".5", "5.1234", "5.2.1", "-5", "+5", " 5", "5 ", "1e3", "nan", "inf",
                    "0x5", "5,2", "secret", "16777217", "16384.001", std::string(40, '9')},
                   "-product-version takes a number with at most three decimal places that a float "
                   "represents exactly");
}

TEST(ToolUsage, ABadServiceIsRefused)
{
    expect_refused("-service",
                   {"",
                    ":",
                    ":80",
                    "host:",
                    "host:0",
                    "host:00",
                    "host:65536",
                    "host:4294967376",
                    "host:" + std::string(40, '9'),
                    "host:80x",
                    "host:x",
                    "host:+80",
                    "host:-80",
                    "host: 80",
                    "host:80:80",
                    "host:80/",
                    "ho st",
                    "ho_st",
                    "host/",
                    "http://host",
                    "user@host",
                    "[::1]",
                    "h\xC3\xB6st",
                    "host\n",
                    "host?secret",
                    "*"},
                   "-service takes a host name, or host:port with a port from 1 to 65535");
}

TEST(ToolUsage, ABadTimeLimitIsRefused)
{
    expect_refused("-max-time",
                   {"", "0", "00", "-1", "+1", " 1", "1 ", "1.5", "1s", "86401", "4294967297",
                    "18446744073709551617", std::string(40, '9'), "secret", "1e1", "inf"},
                   "-max-time takes a whole number of seconds from 1 to 86400");
}

TEST(ToolUsage, ABadProxyIsRefused)
{
    expect_refused(
        "-proxy",
        {"", "cache", "cache:", "cache:0", "cache:http", "cache:secret", ":", ":0", "http://cache"},
        "-proxy takes host:port with a port that is not 0");
}

// The first bad thing is told of, and only that.
TEST(ToolUsage, OneErrorIsOneLine)
{
    const UsageRow rows[] = {
        {{"-max-time", "0", "-service", "", "-nonsense", "operand"},
         error_line("-max-time takes a whole number of seconds from 1 to 86400")},
        {{"-proxy", "cache", "operand"}, error_line("Unexpected argument operand")},
        {{"-proxy-pass=secret", "-nonsense", "-proxy-pass", "secret"},
         error_line("Unknown option -nonsense")},
    };
    for (const UsageRow &row : rows)
        expect_usage_error(row);
}

TEST(ToolUsage, PosixlyCorrectStopsAtTheFirstOperand)
{
    ChildOptions options;
    options.environment = {{"POSIXLY_CORRECT", ""}};
    expect_usage_error({{"operand", "-nonsense"}, error_line("Unexpected argument operand")},
                       options);
    expect_usage_error({{"-quiet", "-nonsense"}, error_line("Unknown option -nonsense")}, options);
}

TEST(ToolUsage, AnErrorOfUsageReachesNobody)
{
    const LoopbackPeer peer({sending(reply_of("Message: Hello\n"))});
    EXPECT_EQ(run_tool({"-service", peer.address(), "-nonsense"}).exit_status, 2);
    EXPECT_EQ(run_tool({"-service", peer.address(), "-proxy", "cache"}).exit_status, 2);
    EXPECT_EQ(run_tool({"-service", "a:1", "-proxy", peer.address(), "x"}).exit_status, 2);
    EXPECT_EQ(peer.connection_count(), 0);
}

TEST(ToolUsage, HelpAndVersionPrintOnStandardOutputAndReachNobody)
{
    const std::string version = "quintral " QUINTRAL_VERSION_NAME "\n";
    const struct {
        Texts arguments;
        std::string output;
    } rows[] = {
        {{"-help"}, usage_text()},
        {{"--help"}, usage_text()},
        {{"+help"}, usage_text()},
        {{"-h"}, usage_text()},
        {{"-help", "-json", "-quiet"}, usage_text()},
        {{"-help=ignored"}, usage_text()},
        {{"-psn_0_1", "-help"}, usage_text()},
        {{"-version"}, version},
        {{"--version"}, version},
        {{"+version"}, version},
        {{"-json", "-version"}, version},
    };
    const LoopbackPeer peer({sending(reply_of("Message: Hello\n"))});
    for (const auto &row : rows) {
        const Texts arguments = joined(row.arguments, {"-service", peer.address()});
        expect_ended(run_tool(arguments), 0, row.output, "", testing::PrintToString(row.arguments));
    }
    EXPECT_EQ(peer.connection_count(), 0);
}

// Answers

struct AnswerRow {
    std::string body;
    std::string text;                  // standard output
    const char *newer;                 // than 5.2, in JSON
    std::array<std::string, 4> values; // in JSON
};

void expect_answer(const AnswerRow &row)
{
    const std::string what = testing::PrintToString(row.body);
    const PeerScript script = sending(reply_of(row.body));
    const bool newer = std::strcmp(row.newer, "true") == 0;
    const Texts version = {"-product-version", "5.2"};
    expect_ended(ask(script, version).result, 0, row.text, "", what);
    expect_ended(ask(script, joined(version, {"-exit-code"})).result, newer ? 10 : 0, row.text, "",
                 what);
    const ChildResult json = ask(script, joined(version, {"-json"})).result;
    expect_ended(json, 0, json_line("answered", 0, row.newer, row.values, "null"), "", what);
    EXPECT_TRUE(is_json_line(json.output)) << json.output;
    const ChildResult json_10 = ask(script, joined(version, {"-json", "-exit-code"})).result;
    expect_ended(json_10, newer ? 10 : 0,
                 json_line("answered", newer ? 10 : 0, row.newer, row.values, "null"), "", what);
}

TEST(ToolAnswer, EachValueIsOneLineAndTheMessageFollowsAsGiven)
{
    const AnswerRow rows[] = {
        {"Version: 5.3\nURL: http://a/\nButton: Get it\nMessage: One\nTwo\n",
         "Version: 5.3\nURL: http://a/\nButton: Get it\nOne\nTwo\n",
         "true",
         {"\"5.3\"", "\"http://a/\"", "\"Get it\"", "\"One\\nTwo\\n\""}},
        // always in this order
        {"Button: Get it\nURL: http://a/\nVersion: 5.1\nMessage: One\n",
         "Version: 5.1\nURL: http://a/\nButton: Get it\nOne\n",
         "false",
         {"\"5.1\"", "\"http://a/\"", "\"Get it\"", "\"One\\n\""}},
        // with the line endings that services write
        {"Version: 5.3\r\nURL: http://a/\r\nButton: Get it\r\nMessage: One\r\nTwo\r\n",
         "Version: 5.3\nURL: http://a/\nButton: Get it\nOne\nTwo\n",
         "true",
         {"\"5.3\"", "\"http://a/\"", "\"Get it\"", "\"One\\nTwo\\n\""}},
        // a message without a line feed gets one on the text output
        {"Message: One", "One\n", "null", {"null", "null", "null", "\"One\""}},
        {"Message: One\r", "One\n", "null", {"null", "null", "null", "\"One\""}},
        {"Message: One\nTwo", "One\nTwo\n", "null", {"null", "null", "null", "\"One\\nTwo\""}},
        {"Message: \n", "\n", "null", {"null", "null", "null", "\"\\n\""}},
        // an empty message prints nothing
        {"Message: ", "", "null", {"null", "null", "null", "\"\""}},
        {"Message:", "", "null", {"null", "null", "null", "\"\""}},
        {"Message: \r", "", "null", {"null", "null", "null", "\"\""}},
        {"Version: 5.3\nMessage: ", "Version: 5.3\n", "true", {"\"5.3\"", "null", "null", "\"\""}},
        // an empty value counts as not given
        {"Version: \nURL: \nButton: \nMessage: One\n",
         "One\n",
         "null",
         {"null", "null", "null", "\"One\\n\""}},
        {"Version: \r\nURL: \r\nButton: \r\nMessage: One\r\n",
         "One\n",
         "null",
         {"null", "null", "null", "\"One\\n\""}},
        {"Version: \t \r\nURL: http://a/\r\nMessage: One\n",
         "URL: http://a/\nOne\n",
         "null",
         {"null", "\"http://a/\"", "null", "\"One\\n\""}},
        // one carriage return goes, a second one shows
        {"URL: a\r\r\nButton: b\rc\r\nMessage: d\r\r\ne\rf\r\r",
         "URL: a\\x0D\nButton: b\\x0Dc\nd\\x0D\ne\\x0Df\\x0D\n",
         "null",
         {"null", "\"a\\u000d\"", "\"b\\u000dc\"", "\"d\\u000d\\ne\\u000df\\u000d\""}},
        // the later value wins, other keys are passed over
        {"Version: 5.3\nColour: red\nVersion: 5.1\nMessage: One\n",
         "Version: 5.1\nOne\n",
         "false",
         {"\"5.1\"", "null", "null", "\"One\\n\""}},
        {"Message: Version: 5.3\nURL: x\n",
         "Version: 5.3\nURL: x\n",
         "null",
         {"null", "null", "null", "\"Version: 5.3\\nURL: x\\n\""}},
        // tabs stay, in JSON as an escape
        {"Button: a\tb\nMessage: \tc \"d\" \\e\n",
         "Button: a\tb\n\tc \"d\" \\e\n",
         "null",
         {"null", "null", "\"a\\tb\"", "\"\\tc \\\"d\\\" \\\\e\\n\""}},
    };
    for (const AnswerRow &row : rows)
        expect_answer(row);
}

TEST(ToolAnswer, AVersionIsNewerAsADecimalNumber)
{
    const std::string nines(40, '9');
    const struct {
        std::string version;
        const char *newer;
        std::string shown;
    } rows[] = {
        {"5.3", "true", "5.3"},
        {"5.21", "true", "5.21"},
        {"5.2.1", "true", "5.2.1"},
        {"6", "true", "6"},
        {nines, "true", nines},
        {"5.2", "false", "5.2"},
        {"5.20", "false", "5.20"},
        {"5.200", "false", "5.200"},
        {"5.2.0", "false", "5.2.0"},
        {"5.10", "false", "5.10"},
        {"5.1999", "false", "5.1999"},
        {"005.2", "false", "005.2"},
        {" 5.3\t\r", "true", "5.3"},
        {" 5.2 ", "false", "5.2"},
        {"5.3 beta", "null", "5.3 beta"},
        {"5.", "null", "5."},
        {"-6", "null", "-6"},
        {"6,0", "null", "6,0"},
        {"new", "null", "new"},
    };
    for (const auto &row : rows)
        expect_answer({"Version: " + row.version + "\nMessage: ",
                       "Version: " + row.shown + "\n",
                       row.newer,
                       {"\"" + row.shown + "\"", "null", "null", "\"\""}});
}

TEST(ToolAnswer, HostileTextIsWrittenOut)
{
    const AnswerRow row = {
        "Version: \x1B]0;title\a\r\n"
        "URL: http://a/\xE2\x80\xAEmoc.b\xE2\x81\xA9\r\n"
        "Button: \xC2\x9B"
        "2J\x7F\xFF\xD8\x9C\r\n"
        "Message: \x08\x0B\x9B\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80\xC0\x80\xE2\x82\r\n",
        "Version: \\x1B]0;title\\x07\n"
        "URL: http://a/\\xE2\\x80\\xAEmoc.b\\xE2\\x81\\xA9\n"
        "Button: \\xC2\\x9B"
        "2J\\x7F\\xFF\\xD8\\x9C\n"
        "\\x08\\x0B\\x9B\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\\xED\\xA0\\x80\\xC0\\x80\\xE2\\x82\n",
        "null",
        {"\"\\u001b]0;title\\u0007\"", "\"http://a/\\u202emoc.b\\u2069\"",
         "\"\\u009b"
         "2J\\u007f\\ufffd\\u061c\"",
         "\"\\u0008\\u000b\\ufffd\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\\ufffd\\ufffd\\ufffd"
         "\\ufffd\\ufffd\\ufffd\\ufffd\\n\""}};
    expect_answer(row);
}

std::string every_byte()
{
    std::string bytes;
    for (int byte = 1; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

bool is_plain(char c)
{
    return c == '\n' || (c >= ' ' && c <= '~');
}

TEST(ToolAnswer, NoByteOfTheServicesReachesAStreamAsAControl)
{
    std::string values = every_byte();
    values.erase(values.find('\n'), 1);
    const std::string body = "Version: " + values + "\nURL: " + values + "\nButton: " + values +
                             "\nMessage: " + every_byte();
    const ChildResult text = ask(sending(reply_of(body))).result;
    EXPECT_EQ(text.exit_status, 0);
    for (char c : text.output)
        EXPECT_TRUE(is_plain(c) || c == '\t') << static_cast<int>(c);
    const ChildResult json = ask(sending(reply_of(body)), {"-json"}).result;
    EXPECT_TRUE(is_json_line(json.output)) << json.output;
    for (char c : json.output)
        EXPECT_TRUE(is_plain(c)) << static_cast<int>(c);

    const std::string status_line = "HTTP/1.0 500 \x1B" + values + "\r\n\r\n";
    const ChildResult failed = ask(sending(status_line), {"-json"}).result;
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_TRUE(is_json_line(failed.output)) << failed.output;
    for (char c : failed.error + failed.output)
        EXPECT_TRUE(is_plain(c) || c == '\t' || c == '\a') << static_cast<int>(c);
    EXPECT_EQ(failed.error.find('\a'), failed.error.size() - 2) << "one bell, of the line's end";
}

struct LongRow {
    std::string key;
    std::string noted;
};

// Runs a service that gives one value of `length` bytes, quiet or not.
ChildResult ask_for_long_value(const std::string &key, std::size_t length, bool quiet)
{
    const std::string start = key == "Message" ? "" : key + ": " + std::string(length, '7') + "\n";
    const std::string message = key == "Message" ? std::string(length, '7') : "x";
    return ask(sending(reply_of(start + "Message: " + message)), quiet ? Texts{"-quiet"} : Texts{})
        .result;
}

TEST(ToolAnswer, AValueThatFillsItsRoomIsNotedAsMaybeCut)
{
    const LongRow rows[] = {
        {"Version", "The version may have been truncated to 65535 bytes"},
        {"URL", "The web address may have been truncated to 65535 bytes"},
        {"Button", "The button caption may have been truncated to 65535 bytes"},
        {"Message", "The message may have been truncated to 65535 bytes"},
    };
    for (const LongRow &row : rows) {
        const bool is_message = row.key == "Message";
        const auto shown = [&](std::size_t length) {
            const std::string value(length, '7');
            return is_message ? value + "\n" : row.key + ": " + value + "\nx\n";
        };
        const std::string note = "Note: " + row.noted + "\n";
        expect_ended(ask_for_long_value(row.key, 65534, false), 0, shown(65534), "", row.key);
        expect_ended(ask_for_long_value(row.key, 65535, false), 0, shown(65535), note, row.key);
        expect_ended(ask_for_long_value(row.key, 70000, false), 0, shown(65535), note, row.key);
        expect_ended(ask_for_long_value(row.key, 70000, true), 0, shown(65535), "", row.key);
    }
}

TEST(ToolAnswer, ALongMessageIsWholeInJson)
{
    const std::string message = repeated(65535 / 3, "a\x1B\n");
    const ChildResult result = ask(sending(reply_of("Message: " + message)), {"-json"}).result;
    expect_ended(result, 0,
                 json_line("answered", 0, "null",
                           {"null", "null", "null", "\"" + repeated(21845, "a\\u001b\\n") + "\""},
                           "null"),
                 "Note: The message may have been truncated to 65535 bytes\n");
}

// Failures

void expect_failure(const PeerScript &script, const std::string &error,
                    const std::string &json_error)
{
    const std::string line = error_line(error.substr(0, 1003));
    expect_ended(ask(script).result, 1, "", line, error);
    expect_ended(ask(script, {"-quiet", "-exit-code"}).result, 1, "", line, error);
    const ChildResult json = ask(script, {"-json"}).result;
    expect_ended(json, 1, unanswered_json("failed", 1, json_error), line, error);
    EXPECT_TRUE(is_json_line(json.output)) << json.output;
}

TEST(ToolFailure, AReplyThatIsNoUpdateReplyIsSaidToBeNone)
{
    const std::string error = "The web site's answer is not an update reply";
    for (const char *body :
         {"", "Hello", "Hello\n", "<html>\n<p>Hello</p>\n</html>\n", "Version: 5.3\n",
          "Version: 5.3\nURL: http://a/\nButton: b\n", "message: One\n", "Message : One\n",
          " Message: One\n", "Version: 5.3\nMessage", "a:\n:b\n"})
        expect_failure(sending(reply_of(body)), error, error);
}

struct FailureRow {
    std::string reply;
    std::string error;      // on standard error
    std::string json_error; // the same if empty
};

TEST(ToolFailure, ABadReplyIsToldOf)
{
    const FailureRow rows[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\nMessage: One\n",
         "Bad HTTP status 404 from web site: Not Found", ""},
        {"HTTP/1.1 302 Moved\r\nLocation: http://a/\r\n\r\nMessage: One\n",
         "Bad HTTP status 302 from web site: Moved", ""},
        {"HTTP/1.0 500 \x1B[31m\xE2\x80\xAE\r\n\r\n",
         "Bad HTTP status 500 from web site: \\x1B[31m\\xE2\\x80\\xAE",
         "Bad HTTP status 500 from web site: \\u001b[31m\\u202e"},
        {"HTTP/1.0 199 " + std::string(500, 'r') + "\r\n\r\n",
         "Bad HTTP status 199 from web site: " + std::string(127, 'r'), ""},
        {"garbage\r\n\r\n", "Invalid non-HTTP header string returned from web site", ""},
        {"\nHTTP/1.0 200 OK\r\n\r\nMessage: One\n",
         "Invalid non-HTTP header string returned from web site", ""},
        {"", "Invalid non-HTTP header string returned from web site", ""},
        {"HTTP/1.0 200\r\n\r\nMessage: One\n",
         "Invalid HTTP return status (can't parse header HTTP/1.0 200\\x0D\\x0A\\x0D)",
         "Invalid HTTP return status (can't parse header HTTP/1.0 200\\u000d\\n\\u000d)"},
        // cut on standard error, whole in JSON
        {"HTTP/x" + std::string(3000, 'y') + "\r\n\r\n",
         "Invalid HTTP return status (can't parse header HTTP/x" + std::string(3000, 'y'),
         "Invalid HTTP return status (can't parse header HTTP/x" + std::string(3000, 'y') +
             "\\u000d\\n\\u000d)"},
    };
    for (const FailureRow &row : rows)
        expect_failure(sending(row.reply), row.error,
                       row.json_error.empty() ? row.error : row.json_error);
}

TEST(ToolFailure, AResetIsToldOf)
{
    const std::string empty = "Invalid non-HTTP header string returned from web site";
    expect_failure({{PeerAct::ReadRequest}, {PeerAct::Reset}}, empty, empty);
}

TEST(ToolFailure, APeerThatCannotBeReachedIsToldOf)
{
    const std::string port = std::to_string(tests::refused_port());
    const std::string refused = std::string("Can't connect to web server '127.0.0.1': code ") +
                                std::to_string(ECONNREFUSED) + ": " + std::strerror(ECONNREFUSED);
    ASSERT_EQ(gethostbyname("A..B"), nullptr);
    const std::string not_found =
        std::string("Can't find web server 'A..B': ") + hstrerror(h_errno);
    const struct {
        Texts arguments;
        std::string error;
    } rows[] = {
        {{"-service", "127.0.0.1:" + port}, refused},
        {{"-service", "127.0.0.1:1", "-proxy", "127.0.0.1:" + port}, refused},
        {{"-service", "a..b"}, not_found},
        // the service is named, though it is the proxy that is not found
        {{"-service", "a..b:80", "-proxy", "c..d:80"}, not_found},
    };
    for (const auto &row : rows) {
        expect_ended(run_tool(row.arguments), 1, "", error_line(row.error));
        expect_ended(run_tool(joined({"-json"}, row.arguments)), 1,
                     unanswered_json("failed", 1, row.error), error_line(row.error));
    }
}

// Such a reply is never passed off as a whole one, nor does it keep the machine busy for long.
TEST(ToolFailure, AReplyThatEndsInTheMiddleOfAHeaderLineMeetsTheLimit)
{
    const std::string error = "Reply header from web site is longer than 262144 bytes";
    const std::string reply = "HTTP/1.0 200 OK\r\nMessage: One";
    expect_ended(ask(sending(reply)).result, 1, "", error_line(error));
    expect_ended(ask(sending("HTTP/1.0 200 OK"), {"-json"}).result, 1,
                 unanswered_json("failed", 1, error), error_line(error));
}

TEST(ToolFailure, AHeaderThatNeverEndsMeetsTheLimit)
{
    const std::string error = "Reply header from web site is longer than 262144 bytes";
    const PeerScript script = {{PeerAct::ReadRequest},
                               {PeerAct::SendForever, repeated(1000, "a: b\r\n")}};
    expect_ended(ask(script, {"-json"}).result, 1, unanswered_json("failed", 1, error),
                 error_line(error));
}

TEST(ToolFailure, ABodyThatNeverEndsMeetsTheLimit)
{
    const std::string error = "Reply body from web site is longer than 8388608 bytes";
    const PeerScript script = {{PeerAct::ReadRequest},
                               {PeerAct::Send, reply_of("Message: ")},
                               {PeerAct::SendForever, std::string(65536, 'm')}};
    expect_ended(ask(script, {"-json"}).result, 1, unanswered_json("failed", 1, error),
                 error_line(error));
}

TEST(ToolFailure, TheLastByteWithinTheLimitsIsTaken)
{
    const std::string line = "HTTP/1.0 200 OK\r\n";
    const auto header = [&](std::size_t size) {
        return line + std::string(size - line.size() - 3, 'h') + "\r\n\r\n"; // its last \n not kept
    };
    const auto body = [](std::size_t size) { return "Message: x\n" + std::string(size - 11, 'b'); };
    const std::string shown = "x\n" + std::string(65533, 'b') + "\n";
    expect_ended(ask(sending(header(262144) + "Message: x")).result, 0, "x\n", "");
    expect_ended(ask(sending(header(262145) + "Message: x")).result, 1, "",
                 error_line("Reply header from web site is longer than 262144 bytes"));
    expect_ended(ask(sending(reply_of(body(8388608))), {"-quiet"}).result, 0, shown, "");
    expect_ended(ask(sending(reply_of(body(8388609))), {"-quiet"}).result, 1, "",
                 error_line("Reply body from web site is longer than 8388608 bytes"));
}

// Ten seconds of silence: the exchange's own limit

const char silence_text[] = "Timeout waiting for web site";

TEST(ToolSilence, TenSecondsWithoutAByteOfTheHeaderEndInStatus3)
{
    expect_ended(ask(holding(), {"-json"}).result, 3, unanswered_json("timeout", 3, silence_text),
                 error_line(silence_text));
}

TEST(ToolSilence, TenSecondsWithoutAByteOfTheBodyEndInStatus3)
{
    expect_ended(ask(holding(reply_of("Version: 5.3\nMessage: ")), {}).result, 3, "",
                 error_line(silence_text));
}

// The time limit

// A server whose queue is full, so that connecting to it never comes to an end.
struct HangingServer {
    int listener = -1;
    std::array<int, 4> clients = {-1, -1, -1, -1};
    sockaddr_in address = {};

    HangingServer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        sockaddr *const name = reinterpret_cast<sockaddr *>(&address);
        if (bind(listener, name, size) != 0 || getsockname(listener, name, &size) != 0 ||
            listen(listener, 0) != 0)
            ADD_FAILURE() << "can't listen: " << std::strerror(errno);
        for (int &client : clients) {
            client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (connect(client, name, size) == 0)
                ADD_FAILURE() << "connected at once";
        }
    }

    ~HangingServer()
    {
        for (int client : clients)
            close(client);
        close(listener);
    }

    HangingServer(const HangingServer &) = delete;
    HangingServer &operator=(const HangingServer &) = delete;

    std::string service() const
    {
        return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
};

std::string limit_text(int seconds)
{
    return "The time limit of " + std::to_string(seconds) + " s has passed";
}

struct LimitRow {
    const char *name;
    PeerScript script;
};

// A failure, and the test's listed name, show the row by its name.
void PrintTo(const LimitRow &row, std::ostream *stream)
{
    *stream << row.name;
}

class ToolTimeLimitWith : public testing::TestWithParam<LimitRow> {};

const std::string trickled_header = "HTTP/1.0 200 OK\r\n" + std::string(60000, 'h');
const std::string trickled_body = std::string(60000, 'b');

INSTANTIATE_TEST_SUITE_P(
    Peers, ToolTimeLimitWith,
    testing::Values(LimitRow{"SilentPeer", holding()},
                    LimitRow{"SilentBody", holding(reply_of("Message: "))},
                    LimitRow{"HeaderByteNowAndThen", trickling("", trickled_header, 300)},
                    LimitRow{"BodyByteNowAndThen",
                             trickling(reply_of("Message: "), trickled_body, 300)},
                    LimitRow{"HeaderFlowing", trickling("", trickled_header, 1)},
                    LimitRow{"BodyFlowing", trickling(reply_of("Message: "), trickled_body, 1)}),
    [](const testing::TestParamInfo<LimitRow> &row) { return row.param.name; });

TEST_P(ToolTimeLimitWith, EndsTheRunInStatus3)
{
    expect_ended(ask(GetParam().script, {"-max-time", "1", "-json"}).result, 3,
                 unanswered_json("timeout", 3, limit_text(1)), error_line(limit_text(1)));
}

TEST(ToolTimeLimit, EndsAConnectThatHangs)
{
    const HangingServer server;
    expect_ended(run_tool({"-service", server.service(), "-max-time", "1"}), 3, "",
                 error_line(limit_text(1)));
}

TEST(ToolTimeLimit, EndsAConnectThatHangsWithAnObject)
{
    const HangingServer server;
    expect_ended(run_tool({"-service", server.service(), "-max-time", "1", "-json"}), 3,
                 unanswered_json("timeout", 3, limit_text(1)), error_line(limit_text(1)));
}

TEST(ToolTimeLimit, HoldsWhereTheAlarmWasBlockedAndIgnoredAtStart)
{
    ChildOptions options;
    options.blocked_signals = {SIGALRM};
    options.ignored_signals = {SIGALRM};
    expect_ended(ask(holding(), {"-max-time", "2"}, options).result, 3, "",
                 error_line(limit_text(2)));
}

TEST(ToolTimeLimit, IsOfNoAccountToAnAnswerInTime)
{
    const PeerScript script = {{PeerAct::ReadRequest},
                               {PeerAct::Pause, "", 1500},
                               {PeerAct::Send, reply_of("Message: Hello\n")}};
    expect_ended(ask(script, {"-max-time", "60"}).result, 0, "Hello\n", "");
}

TEST(ToolTimeLimit, HoldsForAnOutputThatNobodyReads)
{
    ChildOptions options;
    options.output = ChildStream::StalledPipe;
    expect_ended(ask(sending(reply_of("Message: Hello\n")), {"-max-time", "2"}, options).result, 3,
                 "", error_line(limit_text(2)));
}

TEST(ToolTimeLimit, HoldsForAStandardErrorThatNobodyReads)
{
    ChildOptions options;
    options.error = ChildStream::StalledPipe;
    expect_ended(
        ask(sending("HTTP/1.0 404 Not Found\r\n\r\n"), {"-max-time", "2", "-json"}, options).result,
        3, unanswered_json("timeout", 3, limit_text(2)), "");
}

// The exchange ends by the limit, the output of its object by the limit's second.
TEST(ToolTimeLimit, IsToldOfOnceThoughTheOutputHangsToo)
{
    ChildOptions options;
    options.output = ChildStream::StalledPipe;
    expect_ended(ask(holding(), {"-max-time", "1", "-json"}, options).result, 3, "",
                 error_line(limit_text(1)));
}

// Stops the terminal on the child's standard error, as a user does with Ctrl-S.
void stop_terminal(const Child &child)
{
    const int terminal = open(ptsname(child.error_descriptor), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    EXPECT_EQ(tcflow(terminal, TCOOFF), 0) << std::strerror(errno);
    close(terminal);
}

TEST(ToolTimeLimit, HoldsForATerminalThatIsStopped)
{
    const LoopbackPeer peer({holding()});
    ChildOptions options;
    options.error = ChildStream::Terminal;
    options.limit_seconds = 15;
    Child child = start_tool({"-service", peer.address(), "-max-time", "3", "-json"}, options);
    ASSERT_TRUE(tests::child_wait_for_text(child, "\r", patience));
    stop_terminal(child);
    const ChildResult result = child_wait(child);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.output, unanswered_json("timeout", 3, limit_text(3)));
}

// Interrupts

// What /proc says of a process in the line of this name.
std::string process_status(const Child &child, const std::string &name)
{
    std::ifstream file("/proc/" + std::to_string(child.process_id) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, name.size(), name) == 0)
            return line.substr(name.size());
    }
    return "";
}

bool catches_signals(const Child &child)
{
    const unsigned long long both = 1ULL << (SIGINT - 1) | 1ULL << (SIGTERM - 1);
    return (std::strtoull(process_status(child, "SigCgt:").c_str(), nullptr, 16) & both) == both;
}

// True as soon as the utility has taken over its signals.
bool wait_until_watching(const Child &child)
{
    for (int waited = 0; waited < patience; waited += 5) {
        if (catches_signals(child))
            return true;
        poll(nullptr, 0, 5);
    }
    return false;
}

// The end of every request in these tests.
std::string request_end()
{
    return "processor%5farch=" + escaped(default_values().back());
}

// Starts the utility against the peer and interrupts it once the request has come.
ChildResult interrupt_exchange(const PeerScript &script, int signal_number, const Texts &arguments,
                               const ChildOptions &options = {}, int milliseconds = 0)
{
    const LoopbackPeer peer({script});
    Child child = start_tool(joined({"-service", peer.address()}, arguments), options);
    EXPECT_TRUE(peer.wait_for_text(0, request_end(), patience));
    poll(nullptr, 0, milliseconds);
    child_signal(child, signal_number);
    return child_wait(child);
}

TEST(ToolInterrupt, EndsASilentHeaderByThatSignal)
{
    for (const int number : {SIGINT, SIGTERM}) {
        const std::string what = "signal " + std::to_string(number);
        expect_ended_by(interrupt_exchange(holding(), number, {}), number, "",
                        error_line(cancelled_text), what);
        expect_ended_by(interrupt_exchange(holding(), number, {"-json", "-exit-code"}), number,
                        cancelled_json(number), error_line(cancelled_text), what);
        expect_ended_by(interrupt_exchange(holding("HTTP/1.0 200 OK\r\n"), number, {"-quiet"}),
                        number, "", error_line(cancelled_text), what);
    }
}

TEST(ToolInterrupt, EndsASilentBodyByThatSignal)
{
    for (const int number : {SIGINT, SIGTERM})
        expect_ended_by(
            interrupt_exchange(holding(reply_of("Message: ")), number, {"-json"}, {}, 200), number,
            cancelled_json(number), error_line(cancelled_text));
}

TEST(ToolInterrupt, EndsABodyThatKeepsFlowingByThatSignal)
{
    const PeerScript script = trickling(reply_of("Message: "), trickled_body, 1);
    expect_ended_by(interrupt_exchange(script, SIGINT, {"-json"}, {}, 300), SIGINT,
                    cancelled_json(SIGINT), error_line(cancelled_text));
    expect_ended_by(interrupt_exchange(script, SIGTERM, {}, {}, 300), SIGTERM, "",
                    error_line(cancelled_text));
}

TEST(ToolInterrupt, EndsAHeaderThatKeepsFlowingByThatSignal)
{
    const PeerScript script = trickling("", trickled_header, 1);
    expect_ended_by(interrupt_exchange(script, SIGTERM, {"-json"}, {}, 300), SIGTERM,
                    cancelled_json(SIGTERM), error_line(cancelled_text));
}

TEST(ToolInterrupt, EndsAConnectThatHangsAfterASecond)
{
    for (const int number : {SIGINT, SIGTERM}) {
        const HangingServer server;
        Child child = start_tool({"-service", server.service(), "-json"});
        ASSERT_TRUE(wait_until_watching(child));
        poll(nullptr, 0, 100);
        child_signal(child, number);
        expect_ended_by(child_wait(child), number, cancelled_json(number),
                        error_line(cancelled_text));
    }
}

// The second one is sent again and again, so that one which only started the second's wait anew
// would never end the utility.
TEST(ToolInterrupt, ASecondOneEndsAtOnceByItself)
{
    const HangingServer server;
    Child child = start_tool({"-service", server.service(), "-json"});
    ASSERT_TRUE(wait_until_watching(child));
    poll(nullptr, 0, 100);
    child_signal(child, SIGINT); // pending both, the lower number is delivered first
    int sent = 0;
    while (sent < 25 && process_status(child, "State:").find('Z') == std::string::npos) {
        child_signal(child, SIGTERM);
        poll(nullptr, 0, 200);
        ++sent;
    }
    EXPECT_LT(sent, 25);
    expect_ended_by(child_wait(child), SIGTERM, cancelled_json(SIGTERM),
                    error_line(cancelled_text));
}

TEST(ToolInterrupt, OneThatWasIgnoredAtStartStaysIgnored)
{
    const PeerScript script = {{PeerAct::ReadRequest},
                               {PeerAct::Pause, "", 500},
                               {PeerAct::Send, reply_of("Message: Hello\n")}};
    for (const int number : {SIGINT, SIGTERM}) {
        ChildOptions options;
        options.ignored_signals = {number};
        expect_ended(interrupt_exchange(script, number, {}, options), 0, "Hello\n", "");
        const int other = number == SIGINT ? SIGTERM : SIGINT;
        expect_ended_by(interrupt_exchange(holding(), other, {}, options), other, "",
                        error_line(cancelled_text));
    }
}

TEST(ToolInterrupt, EndsAnOutputThatNobodyReads)
{
    const LoopbackPeer peer({sending(reply_of("Message: Hello\n"))});
    ChildOptions options;
    options.output = ChildStream::StalledPipe;
    Child child = start_tool({"-service", peer.address()}, options);
    peer.received(0);
    poll(nullptr, 0, 200);
    child_signal(child, SIGTERM);
    expect_ended_by(child_wait(child), SIGTERM, "", error_line(cancelled_text));
}

TEST(ToolInterrupt, IsToldOfOnceThoughTheOutputHangsToo)
{
    ChildOptions options;
    options.output = ChildStream::StalledPipe;
    expect_ended_by(interrupt_exchange(holding(), SIGINT, {"-json"}, options), SIGINT, "",
                    error_line(cancelled_text));
}

TEST(ToolInterrupt, EndsAWaitOnATerminalThatIsStopped)
{
    const LoopbackPeer peer({holding()});
    ChildOptions options;
    options.error = ChildStream::Terminal;
    options.limit_seconds = 15;
    Child child = start_tool({"-service", peer.address(), "-json"}, options);
    ASSERT_TRUE(tests::child_wait_for_text(child, "\r", patience));
    stop_terminal(child);
    poll(nullptr, 0, 300); // so that it waits for the terminal
    child_signal(child, SIGINT);
    const ChildResult result = child_wait(child);
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(result.output, cancelled_json(SIGINT));
}

// Endings write their object in one piece, so that nothing can come between its halves.

// A socket that keeps each write of the child apart, for its standard output.
struct MessageSocket {
    int ends[2] = {-1, -1};

    MessageSocket()
    {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            ADD_FAILURE() << "no socket pair: " << std::strerror(errno);
    }

    ~MessageSocket()
    {
        close(ends[0]);
        close(ends[1]);
    }

    MessageSocket(const MessageSocket &) = delete;
    MessageSocket &operator=(const MessageSocket &) = delete;
};

ChildOptions with_output_on(const MessageSocket &socket)
{
    const int descriptor = socket.ends[1];
    ChildOptions options;
    options.prepare = [descriptor] { dup2(descriptor, STDOUT_FILENO); };
    return options;
}

Texts messages_on(const MessageSocket &socket)
{
    Texts messages;
    char buffer[4096];
    for (;;) {
        const ssize_t count = recv(socket.ends[0], buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0)
            return messages;
        messages.emplace_back(buffer, static_cast<std::size_t>(count));
    }
}

TEST(ToolEnding, AnInterruptsObjectIsOneWrite)
{
    const HangingServer server;
    const MessageSocket output;
    Child child = start_tool({"-service", server.service(), "-json"}, with_output_on(output));
    ASSERT_TRUE(wait_until_watching(child));
    child_signal(child, SIGINT);
    child_signal(child, SIGTERM);
    EXPECT_EQ(child_wait(child).signal, SIGTERM);
    EXPECT_EQ(messages_on(output), Texts{cancelled_json(SIGTERM)});
}

TEST(ToolEnding, TheTimeLimitsObjectIsOneWrite)
{
    const HangingServer server;
    const MessageSocket output;
    const ChildResult result =
        run_tool({"-service", server.service(), "-json", "-max-time", "1"}, with_output_on(output));
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(messages_on(output), Texts{unanswered_json("timeout", 3, limit_text(1))});
}

struct FaultRow {
    const char *name;
    void (*fault)();
    const char *error;
};

const FaultRow faults[] = {
    {"exhausted memory", [] { throw std::bad_alloc(); }, "Out of memory"},
    {"an array of a bad size", [] { throw std::bad_array_new_length(); }, "Out of memory"},
    {"an abort", [] { throw_abort(1, "support/c-utils", 369); }, "Aborted by an internal fault"},
    {"another exception", [] { throw std::runtime_error("never shown"); },
     "Ended by an internal fault"},
    {"what is no exception class", [] { throw 5; }, "Ended by an internal fault"},
    {"no exception", [] { std::terminate(); }, "Ended by an internal fault"},
};

TEST(ToolEnding, AnExceptionThatNobodyCatchesIsOneLineAndOneObjectInOneWrite)
{
    for (const FaultRow &row : faults) {
        const MessageSocket output;
        const auto body = [&row] {
            install_terminate_handler();
            prepare_termination(true, 60);
            row.fault();
            return 0;
        };
        const ChildResult result = tests::run_child_function(body, with_output_on(output));
        expect_ended(result, 1, "", error_line(row.error), row.name);
        EXPECT_EQ(messages_on(output), Texts{unanswered_json("failed", 1, row.error)}) << row.name;
    }
}

TEST(ToolEnding, AnExceptionIsToldOfWithoutAllocating)
{
    const struct {
        void (*fault)();
        const char *error;
    } rows[] = {
        {[] { throw std::bad_alloc(); }, "Out of memory"},
        {[] { throw_abort(5, "support/error", 419); }, "Aborted by an internal fault"},
        {[] { throw 5; }, "Ended by an internal fault"},
    };
    for (const auto &row : rows) {
        const auto body = [&row] {
            install_terminate_handler();
            prepare_termination(true, 60);
            tests::allow_allocation = tests::exit_on_allocation;
            row.fault();
            return 0;
        };
        expect_ended(tests::run_child_function(body), 1, unanswered_json("failed", 1, row.error),
                     error_line(row.error));
    }
}

TEST(ToolEnding, AnExceptionPrintsNoObjectWhereNoneIsDue)
{
    for (const FaultRow &row : faults) {
        const auto before_the_options = [&row] {
            install_terminate_handler();
            row.fault();
            return 0;
        };
        expect_ended(tests::run_child_function(before_the_options), 1, "", error_line(row.error),
                     row.name);
        const auto without_json = [&row] {
            install_terminate_handler();
            prepare_termination(false, 60);
            row.fault();
            return 0;
        };
        expect_ended(tests::run_child_function(without_json), 1, "", error_line(row.error),
                     row.name);
        const auto behind_the_output = [&row] {
            install_terminate_handler();
            prepare_termination(true, 60);
            begin_output();
            row.fault();
            return 0;
        };
        expect_ended(tests::run_child_function(behind_the_output), 1, "", error_line(row.error),
                     row.name);
    }
}

#if !defined(MEMORY_IS_SANITIZED)

ChildOptions with_memory(rlim_t bytes)
{
    ChildOptions options;
    options.prepare = [bytes] {
        const rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    };
    return options;
}

// The least memory, in steps, with which the utility starts at all.
rlim_t least_memory(rlim_t step)
{
    rlim_t bytes = step;
    while (bytes < 1024 * step && run_tool({"-version"}, with_memory(bytes)).exit_status != 0)
        bytes += step;
    return bytes;
}

// From there up to where the reply fits: whatever the memory, the run is answered or it fails with
// one line and one object.
TEST(ToolEnding, ExhaustedMemoryIsOneLineAndOneObject)
{
    const rlim_t step = 512 * 1024;
    const LoopbackPeer peer({sending(reply_of("Message: " + std::string(7000000, 'm')))});
    int exhausted = 0;
    ChildResult result;
    rlim_t bytes = least_memory(step);
    for (int tries = 0; result.exit_status != 0 && tries < 200; ++tries, bytes += step) {
        result = run_tool({"-service", peer.address(), "-json", "-quiet"}, with_memory(bytes));
        const std::string what = "with " + std::to_string(bytes) + " bytes";
        EXPECT_EQ(result.signal, 0) << what;
        EXPECT_TRUE(is_json_line(result.output)) << what << ": " << result.output;
        if (result.exit_status == 0 || result.error != error_line("Out of memory"))
            continue;
        ++exhausted;
        expect_ended(result, 1, unanswered_json("failed", 1, "Out of memory"),
                     error_line("Out of memory"), what);
    }
    EXPECT_EQ(result.exit_status, 0) << "the reply never fitted";
    EXPECT_GE(exhausted, 1);
}

#endif

// Streams

std::string output_error(int error)
{
    return error_line("Can't write standard output, code " + std::to_string(error) + ": " +
                      std::strerror(error));
}

TEST(ToolStreams, AnOutputThatCannotBeWrittenEndsInStatus1)
{
    const struct {
        ChildStream output;
        int error;
    } rows[] = {
        {ChildStream::FullDisk, ENOSPC},
        {ChildStream::Closed, EBADF},
        {ChildStream::BrokenPipe, EPIPE},
    };
    for (const auto &row : rows) {
        ChildOptions options;
        options.output = row.output;
        const PeerScript script = sending(reply_of("Version: 5.3\nMessage: Hello\n"));
        for (const Texts &arguments :
             {Texts{}, Texts{"-json"}, Texts{"-quiet"}, Texts{"-exit-code", "-product-version=5"}})
            expect_ended(ask(script, arguments, options).result, 1, "", output_error(row.error),
                         testing::PrintToString(arguments));
        expect_ended(run_tool({"-help"}, options), 1, "", output_error(row.error));
        expect_ended(run_tool({"-version"}, options), 1, "", output_error(row.error));
        expect_ended(ask(sending("HTTP/1.0 404 No\r\n\r\n"), {"-json"}, options).result, 1, "",
                     error_line("Bad HTTP status 404 from web site: No") + output_error(row.error));
    }
}

TEST(ToolStreams, AStandardErrorThatCannotBeWrittenChangesNothingElse)
{
    for (const ChildStream error :
         {ChildStream::FullDisk, ChildStream::Closed, ChildStream::BrokenPipe}) {
        ChildOptions options;
        options.error = error;
        expect_ended(ask(sending(reply_of("Message: Hello\n")), {}, options).result, 0, "Hello\n",
                     "");
        expect_ended(
            ask(sending(reply_of("Message: " + std::string(70000, 'm'))), {}, options).result, 0,
            std::string(65535, 'm') + "\n", "");
        expect_ended(ask(sending("HTTP/1.0 404 No\r\n\r\n"), {"-json"}, options).result, 1,
                     unanswered_json("failed", 1, "Bad HTTP status 404 from web site: No"), "");
        expect_ended(run_tool({"-nonsense"}, options), 2, "", "");
        expect_ended_by(interrupt_exchange(holding(), SIGINT, {"-json"}, options), SIGINT,
                        cancelled_json(SIGINT), "");
    }
}

TEST(ToolStreams, AClosedStandardInputChangesNothing)
{
    ChildOptions options;
    options.prepare = [] { close(STDIN_FILENO); };
    expect_ended(ask(sending(reply_of("Message: Hello\n")), {}, options).result, 0, "Hello\n", "");
}

// The exchange's socket must not get the number of a standard stream, or the utility's own messages
// would go to the service.
TEST(ToolStreams, ClosedStreamsSendNothingToTheService)
{
    ChildOptions options;
    options.output = ChildStream::Closed;
    options.error = ChildStream::Closed;
    options.prepare = [] { close(STDIN_FILENO); };
    const Exchange answered =
        ask(sending(reply_of("Message: " + std::string(70000, 'm'))), {}, options);
    EXPECT_EQ(answered.request, request_of({answered.address, default_values()}));
    EXPECT_EQ(answered.result.exit_status, 1);
    const Exchange limited = ask(holding(), {"-max-time", "1", "-json"}, options);
    EXPECT_EQ(limited.request, request_of({limited.address, default_values()}));
}

TEST(ToolStreams, ClosedStreamsStandOnTheNullDeviceDuringTheExchange)
{
    const LoopbackPeer peer({holding()});
    ChildOptions options;
    options.output = ChildStream::Closed;
    options.error = ChildStream::Closed;
    options.prepare = [] { close(STDIN_FILENO); };
    Child child = start_tool({"-service", peer.address()}, options);
    ASSERT_TRUE(peer.wait_for_text(0, request_end(), patience));
    for (const char *number : {"0", "1", "2"}) {
        char target[256] = "";
        const std::string link = "/proc/" + std::to_string(child.process_id) + "/fd/" + number;
        EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << std::strerror(errno);
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << number;
    }
    child_signal(child, SIGTERM);
    EXPECT_EQ(child_wait(child).signal, SIGTERM);
}

// The sign of life

PeerScript slow_answer()
{
    return {{PeerAct::ReadRequest},
            {PeerAct::Pause, "", 700},
            {PeerAct::Send, reply_of("Message: Hello\n")}};
}

// What stands on a terminal's lines behind these bytes, blanks at the ends of lines left out.
Texts screen_of(const std::string &bytes)
{
    Texts lines = {""};
    std::size_t column = 0;
    for (char c : bytes) {
        if (c == '\n')
            lines.emplace_back();
        if (c == '\n' || c == '\r')
            column = 0;
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        lines.back().resize(std::max(lines.back().size(), column + 1), ' ');
        lines.back()[column++] = c;
    }
    for (std::string &line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

ChildOptions on_terminal()
{
    ChildOptions options;
    options.error = ChildStream::Terminal;
    return options;
}

TEST(ToolSignOfLife, IsShownOnATerminalWhileItWaitsAndClearedForTheAnswer)
{
    const ChildResult result = ask(slow_answer(), {}, on_terminal()).result;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "Hello\n");
    EXPECT_NE(screen_of(result.error.substr(0, result.error.find('\r', 1))), Texts{""});
    EXPECT_EQ(screen_of(result.error), Texts{""});
    EXPECT_EQ(result.error.back(), '\r') << "the cursor is back at the start";
}

TEST(ToolSignOfLife, MovesWhileItWaits)
{
    const std::string error = ask(slow_answer(), {"-json"}, on_terminal()).result.error;
    Texts shown;
    for (std::size_t at = error.find('\r'); at != std::string::npos;) {
        const std::size_t next = error.find('\r', at + 1);
        shown.push_back(error.substr(at, next - at));
        at = next;
    }
    ASSERT_GE(shown.size(), 3U);
    EXPECT_NE(shown[0], shown[1]);
}

TEST(ToolSignOfLife, IsClearedForAFailureAndAnInterruptAndTheTimeLimit)
{
    const PeerScript failing = {{PeerAct::ReadRequest},
                                {PeerAct::Pause, "", 700},
                                {PeerAct::Send, "HTTP/1.0 404 No\r\n\r\n"}};
    const ChildResult failed = ask(failing, {}, on_terminal()).result;
    EXPECT_EQ(screen_of(failed.error), (Texts{"Error: Bad HTTP status 404 from web site: No", ""}));
    const ChildResult interrupted = interrupt_exchange(holding(), SIGINT, {}, on_terminal(), 500);
    EXPECT_EQ(interrupted.signal, SIGINT);
    EXPECT_EQ(screen_of(interrupted.error), (Texts{"Error: User canceled web transaction", ""}));
    const ChildResult limited = ask(holding(), {"-max-time", "1"}, on_terminal()).result;
    EXPECT_EQ(limited.exit_status, 3);
    EXPECT_EQ(screen_of(limited.error), (Texts{"Error: " + limit_text(1), ""}));
}

TEST(ToolSignOfLife, IsDroppedWithQuietAndNeverGoesIntoAPipe)
{
    expect_ended(ask(slow_answer(), {"-quiet"}, on_terminal()).result, 0, "Hello\n", "");
    ChildOptions options;
    options.output = ChildStream::Terminal;
    expect_ended(ask(slow_answer(), {}, options).result, 0, "Hello\n", "");
    expect_ended(ask(slow_answer()).result, 0, "Hello\n", "");
}

TEST(ToolSignOfLife, IsNotShownForAnAnswerAtOnceOrWithoutAnExchange)
{
    expect_ended(run_tool({"-version"}, on_terminal()), 0, "quintral " QUINTRAL_VERSION_NAME "\n",
                 "");
    expect_ended(run_tool({"-nonsense"}, on_terminal()), 2, "",
                 error_line("Unknown option -nonsense") + usage_text());
}

TEST(ToolStreams, HostileTextIsWrittenOutOnATerminalToo)
{
    ChildOptions options;
    options.output = ChildStream::Terminal;
    options.error = ChildStream::Terminal;
    expect_ended(ask(sending(reply_of("Message: \x1B[2J\xC2\x9B\n")), {"-quiet"}, options).result,
                 0, "\\x1B[2J\\xC2\\x9B\n", "");
    expect_ended(ask(sending("HTTP/1.0 404 \x1B[2J\r\n\r\n"), {"-quiet"}, options).result, 1, "",
                 error_line("Bad HTTP status 404 from web site: \\x1B[2J"));
}

std::string read_to_end(int descriptor)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// Whoever starts the utility may share a pipe with it that he has made non-blocking, and be slow to
// read it.
TEST(ToolStreams, AnOutputThatDoesNotBlockIsWaitedFor)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_WRONLY | O_NONBLOCK), 0) << std::strerror(errno);
    ChildOptions options;
    options.prepare = [&ends] { dup2(ends[1], STDOUT_FILENO); };
    const std::string message(60000, 'm');
    const std::string url(60000, 'u'); // together they do not fit into a pipe
    const LoopbackPeer peer({sending(reply_of("URL: " + url + "\nMessage: " + message))});
    Child child = start_tool({"-service", peer.address()}, options);
    close(ends[1]);
    EXPECT_FALSE(peer.received(0).empty());
    poll(nullptr, 0, 500);
    EXPECT_EQ(read_to_end(ends[0]), "URL: " + url + "\n" + message + "\n");
    close(ends[0]);
    expect_ended(child_wait(child), 0, "", "");
}

// A non-blocking pipe that is full when the utility starts.
struct FullPipe {
    int ends[2] = {-1, -1};
    std::size_t filled = 0;

    FullPipe()
    {
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        while (write(ends[1], "x", 1) == 1)
            ++filled;
    }

    ~FullPipe()
    {
        close(ends[0]);
    }

    FullPipe(const FullPipe &) = delete;
    FullPipe &operator=(const FullPipe &) = delete;
};

// Runs the utility with the pipe as one of its streams and reads the pipe only after a while.
// Returns what came behind the filling.
std::string run_with_full_pipe(int stream, const Texts &arguments, int status)
{
    FullPipe pipe;
    ChildOptions options;
    options.prepare = [&pipe, stream] { dup2(pipe.ends[1], stream); };
    Child child = start_tool(arguments, options);
    close(pipe.ends[1]);
    poll(nullptr, 0, 500);
    EXPECT_EQ(fcntl(pipe.ends[0], F_SETFL, O_RDONLY), 0) << std::strerror(errno);
    const std::string bytes = read_to_end(pipe.ends[0]);
    const ChildResult result = child_wait(child);
    EXPECT_EQ(result.exit_status, status) << result.output << result.error;
    EXPECT_EQ(result.output + result.error, "");
    return bytes.substr(std::min(pipe.filled, bytes.size()));
}

TEST(ToolStreams, AMessageOnAStreamThatDoesNotBlockIsWhole)
{
    const std::string refused = "127.0.0.1:" + std::to_string(tests::refused_port());
    EXPECT_EQ(run_with_full_pipe(STDERR_FILENO, {"-service", refused, "-proxy", ":1"}, 1),
              error_line("Can't connect to web server '127.0.0.1': code " +
                         std::to_string(ECONNREFUSED) + ": " + std::strerror(ECONNREFUSED)));
    EXPECT_EQ(run_with_full_pipe(STDERR_FILENO, {"-bogus"}, 2),
              error_line("Unknown option -bogus") + usage_text());
    EXPECT_EQ(run_with_full_pipe(STDOUT_FILENO, {"-help"}, 0), usage_text());
    EXPECT_EQ(run_with_full_pipe(STDOUT_FILENO, {"-version"}, 0), version_line());
}

// A terminal that hung up: its writes fail in the stream before they can fail in a flush.
TEST(ToolStreams, AHelpThatNobodySeesEndsInStatus1)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0) << std::strerror(errno);
    ASSERT_EQ(unlockpt(master), 0) << std::strerror(errno);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    close(master);
    ChildOptions options;
    options.prepare = [terminal] { dup2(terminal, STDOUT_FILENO); };
    expect_ended(run_tool({"-help"}, options), 1, "", output_error(EIO));
    close(terminal);
}

TEST(ToolStreams, AnAnswerWithoutAnythingToPrintDoesNotTouchTheOutput)
{
    for (const ChildStream output : {ChildStream::FullDisk, ChildStream::BrokenPipe}) {
        ChildOptions options;
        options.output = output;
        expect_ended(ask(sending(reply_of("Message: ")), {}, options).result, 0, "", "");
    }
}

TEST(ToolStreams, AnOutputAtItsSizeLimitEndsInStatus1)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    const int descriptor = fileno(file);
    ChildOptions options;
    options.prepare = [descriptor] {
        const rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(descriptor, STDOUT_FILENO);
    };
    expect_ended(ask(sending(reply_of("Message: Hello, hello\n")), {}, options).result, 1, "",
                 output_error(EFBIG));
    std::fclose(file);
}

// The password

std::string command_line_of(const Child &child)
{
    return tests::file_content("/proc/" + std::to_string(child.process_id) + "/cmdline");
}

TEST(ToolPassword, DoesNotStayVisibleInTheProcessList)
{
    const std::vector<Texts> rows = {
        {"-proxy-pass", "secret"},
        {"-proxy-pass=secret"},
        {"--proxy-pass", "secret"},
        {"--proxy-pass=secret"},
        {"+proxy-pass=secret"},
        {"-proxy-p", "secret"},
        {"-proxy-pass", "secret-1", "-proxy-pass=secret-2", "--proxy-pass", "secret"},
    };
    for (const Texts &row : rows) {
        const LoopbackPeer proxy({holding()});
        Child child = start_tool(
            joined({"-service", "a.example", "-proxy", proxy.address(), "-proxy-user", "me"}, row));
        ASSERT_TRUE(proxy.wait_for_text(0, request_end(), patience));
        const std::string line = command_line_of(child);
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_NE(line.find("-proxy-user"), std::string::npos) << line;
        child_signal(child, SIGTERM);
        child_wait(child);
        EXPECT_EQ(proxy.received(0), request_of({"a.example", default_values(), "bWU6c2VjcmV0"}));
    }
}

// The message of a usage error may have to wait for a reader; the passwords behind the error must
// not wait with it.
TEST(ToolPassword, DoesNotStayVisibleBehindAUsageErrorEither)
{
    const std::vector<Texts> errors = {{"-bogus"},      {"--bogus"},         {"operand"},
                                       {"-max-time=0"}, {"-service", "a:0"}, {"--"}};
    for (const Texts &error : errors) {
        ChildOptions options;
        options.error = ChildStream::StalledPipe;
        Child child =
            start_tool(joined(error, {"-proxy-pass", "secret", "--unknown", "-proxy-pass=secret",
                                      "operand", "--proxy-pass", "secret", "-proxy-pass"}),
                       options);
        std::string line = command_line_of(child); // none for a moment behind the start
        for (int i = 0; i < 1000 && (line.empty() || line.find("secret") != line.npos); ++i) {
            poll(nullptr, 0, 10);
            line = command_line_of(child);
        }
        EXPECT_NE(line.find("-unknown"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        child_signal(child, SIGKILL);
        child_wait(child);
    }
}

} // namespace
} // namespace quintral
