// Whether the request is sent directly or through a proxy.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/query.h"
#include "tests/tool/tool-run.h"

namespace quintral::tests::tool {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

enum Route { Direct, ThroughProxy };

// In arguments and environment, PROXY becomes the address of the proxy, PORT its port, and FAR its
// port plus 65536.
struct ProxyRow {
    Strings arguments;
    Environment environment;
    Route route;
    const char *credentials = ""; // as sent
    Strings ignored = {};         // the settings that a note names, and why
};

std::string with_proxy(std::string text, const LoopbackPeer &proxy)
{
    const std::pair<std::string, std::string> replacements[] = {
        {"PROXY", proxy.address()},
        {"PORT", std::to_string(proxy.port())},
        {"FAR", std::to_string(proxy.port() + 65536)},
    };
    for (const auto &[name, value] : replacements) {
        const std::size_t found = text.find(name);
        if (found != std::string::npos)
            text.replace(found, name.size(), value);
    }
    return text;
}

std::string notes_of(const ProxyRow &row)
{
    std::string notes;
    for (const std::string &ignored : row.ignored)
        notes += "Note: " + ignored + "\n";
    return notes;
}

// What the notes say

const char no_password[] = "-proxy-user is ignored: there is no password";
const char no_user[] = "-proxy-pass is ignored: there is no user name";
const char user_without_proxy[] = "-proxy-user is ignored: it needs -proxy";
const char password_without_proxy[] = "-proxy-pass is ignored: it needs -proxy";
const char bad_scheme[] = "http_proxy is ignored: its scheme is not http";
const char bad_address[] = "http_proxy is ignored: it is not host:port with a port from 1 to 65535";
const char upper_proxy[] = "HTTP_PROXY is ignored: only http_proxy in lower case is read";
const char upper_exceptions[] = "NO_PROXY is ignored: only no_proxy in lower case is read";

void expect_route(const ProxyRow &row)
{
    const std::string what =
        testing::PrintToString(row.arguments) + " with " + testing::PrintToString(row.environment);
    const LoopbackPeer service({sending(reply_of("Version: 1\nMessage: direct"))});
    const LoopbackPeer proxy({sending(reply_of("Version: 1\nMessage: proxy"))});
    const bool through_proxy = row.route == ThroughProxy;
    Strings arguments = {"-service", service.address()};
    for (const std::string &argument : row.arguments)
        arguments.push_back(with_proxy(argument, proxy));
    ChildOptions options;
    for (const auto &[name, value] : row.environment)
        options.environment.emplace_back(name, with_proxy(value, proxy));
    const ChildResult result = run_tool(arguments, options);
    expect_ended(result, 0, through_proxy ? "Version: 1\nproxy\n" : "Version: 1\ndirect\n",
                 notes_of(row), what);
    ASSERT_EQ(service.connection_count(), through_proxy ? 0 : 1) << what;
    ASSERT_EQ(proxy.connection_count(), through_proxy ? 1 : 0) << what;
    EXPECT_EQ((through_proxy ? proxy : service).received(0),
              request_of({service.address(), default_values(), row.credentials}))
        << what;
}

TEST(ToolProxy, TheProxyOfTheCommandLineIsUsed)
{
    const ProxyRow rows[] = {
        {{"-proxy", "PROXY"}, {}, ThroughProxy},
        {{"-proxy=PROXY"}, {}, ThroughProxy},
        {{"-proxy", "127.0.0.1:1", "-proxy", "PROXY"}, {}, ThroughProxy},
        {{"-proxy", "PROXY:9"}, {}, ThroughProxy},
        {{"-proxy", "PROXYx"}, {}, ThroughProxy},
        {{"-proxy", "127.0.0.1:FAR"}, {}, ThroughProxy},
        // credentials need both a name and a password
        {{"-proxy", "PROXY", "-proxy-user", "u", "-proxy-pass", "p"}, {}, ThroughProxy, "dTpw"},
        {{"-proxy-pass=p", "--proxy-user=u", "-proxy", "PROXY"}, {}, ThroughProxy, "dTpw"},
        {{"-proxy=PROXY", "-proxy-user=a:b", "-proxy-pass=c d"}, {}, ThroughProxy, "YTpiOmMgZA=="},
        {{"-proxy", "PROXY", "-proxy-user", "user1"}, {}, ThroughProxy, "", {no_password}},
        {{"-proxy", "PROXY", "-proxy-pass", "pw1"}, {}, ThroughProxy, "", {no_user}},
        {{"-proxy", "PROXY", "-proxy-user", "", "-proxy-pass", "pw1"},
         {},
         ThroughProxy,
         "",
         {no_user}},
        {{"-proxy", "PROXY", "-proxy-user", "user1", "-proxy-pass", ""},
         {},
         ThroughProxy,
         "",
         {no_password}},
        {{"-proxy", "PROXY", "-proxy-user", "", "-proxy-pass", ""},
         {},
         ThroughProxy,
         "",
         {no_password, no_user}},
        // it takes precedence over the environment
        {{"-proxy", "PROXY"}, {{"http_proxy", "127.0.0.1:1"}}, ThroughProxy},
        {{"-proxy", "PROXY"}, {{"no_proxy", "*"}}, ThroughProxy},
        {{"-proxy", "PROXY"}, {{"no_proxy", "127.0.0.1"}}, ThroughProxy},
    };
    for (const ProxyRow &row : rows)
        expect_route(row);
}

TEST(ToolProxy, AnEmptyHostForcesADirectConnection)
{
    const Environment system = {{"http_proxy", "PROXY"}};
    const ProxyRow rows[] = {
        {{"-proxy", ":1"}, {}, Direct},
        {{"-proxy", ":PORT"}, {}, Direct},
        {{"-proxy", ":1"}, system, Direct},
        {{"-proxy", ":1", "-proxy-user", "u", "-proxy-pass", "p"}, system, Direct, "dTpw"},
    };
    for (const ProxyRow &row : rows)
        expect_route(row);
}

TEST(ToolProxy, TheSystemProxyIsUsedWithoutCredentials)
{
    const ProxyRow rows[] = {
        {{}, {}, Direct},
        {{"-proxy-user", "user1", "-proxy-pass", "pw1"},
         {},
         Direct,
         "",
         {user_without_proxy, password_without_proxy}},
        {{"-proxy-user", "user1"}, {}, Direct, "", {user_without_proxy}},
        {{"-proxy-pass", "pw1"}, {}, Direct, "", {password_without_proxy}},
        {{"-password-file", "/dev/null"},
         {},
         Direct,
         "",
         {"-password-file is ignored: it needs -proxy"}},
        {{}, {{"http_proxy", "PROXY"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://PROXY"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://PROXY/"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://user1:pw1@PROXY/"}}, ThroughProxy},
        {{"-proxy-user", "u", "-proxy-pass", "p"},
         {{"http_proxy", "PROXY"}},
         ThroughProxy,
         "",
         {user_without_proxy, password_without_proxy}},
        // unusable, or under another name
        {{}, {{"http_proxy", ""}}, Direct},
        {{}, {{"http_proxy", "127.0.0.1"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", "127.0.0.1:0"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", "127.0.0.1:65536"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", "PROXYx"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", ":PORT"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", "ftp://PROXY"}}, Direct, "", {bad_scheme}},
        {{}, {{"http_proxy", "https://PROXY"}}, Direct, "", {bad_scheme}},
        {{}, {{"http_proxy", "http://127.0.0.1"}}, Direct, "", {bad_address}},
        {{}, {{"http_proxy", "ftp://PROXY"}, {"HTTP_PROXY", "PROXY"}}, Direct, "", {bad_scheme}},
        {{}, {{"HTTP_PROXY", "PROXY"}}, Direct, "", {upper_proxy}},
        {{}, {{"HTTP_PROXY", "PROXY"}, {"http_proxy", ""}}, Direct},
        {{}, {{"HTTP_PROXY", ""}}, Direct},
        {{}, {{"HTTP_PROXY", "127.0.0.1:1"}, {"http_proxy", "PROXY"}}, ThroughProxy},
        {{}, {{"HTTP_PROXY", "a"}, {"NO_PROXY", "b"}}, Direct, "", {upper_proxy, upper_exceptions}},
        {{"-proxy-user", "u"},
         {{"HTTP_PROXY", "a"}},
         Direct,
         "",
         {upper_proxy, user_without_proxy}},
        {{}, {{"all_proxy", "PROXY"}, {"https_proxy", "PROXY"}}, Direct},
    };
    for (const ProxyRow &row : rows)
        expect_route(row);
}

TEST(ToolProxy, TheSystemProxyIsBypassedForNoProxyHosts)
{
    const std::pair<std::string, std::string> proxy = {"http_proxy", "PROXY"};
    const Strings credentials = {"-proxy-user", "user1", "-proxy-pass", "pw1"};
    const ProxyRow rows[] = {
        {{}, {proxy, {"no_proxy", "127.0.0.1"}}, Direct},
        {{}, {proxy, {"no_proxy", "*"}}, Direct},
        {{}, {proxy, {"no_proxy", "localhost, 127.0.0.1"}}, Direct},
        {{}, {proxy, {"no_proxy", "localhost 127.0.0.1 update.quintral.example"}}, Direct},
        {credentials,
         {proxy, {"no_proxy", "127.0.0.1"}},
         Direct,
         "",
         {user_without_proxy, password_without_proxy}},
        {{}, {{"http_proxy", "ftp://a"}, {"no_proxy", "*"}}, Direct, "", {bad_scheme}},
        {{}, {proxy, {"no_proxy", ""}}, ThroughProxy},
        {{}, {proxy, {"no_proxy", "localhost"}}, ThroughProxy},
        {{}, {proxy, {"no_proxy", "127.0.0.11,27.0.0.1"}}, ThroughProxy},
        {{}, {proxy, {"NO_PROXY", "127.0.0.1"}}, ThroughProxy, "", {upper_exceptions}},
        {{}, {proxy, {"NO_PROXY", "127.0.0.1"}, {"no_proxy", "a"}}, ThroughProxy},
        // -proxy comes before all of it
        {{"-proxy", "PROXY"},
         {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}, {"NO_PROXY", "c"}},
         ThroughProxy},
    };
    for (const ProxyRow &row : rows)
        expect_route(row);
}

// The host is compared without its port.
TEST(ToolProxy, NoProxyAppliesToTheHostOfTheService)
{
    const LoopbackPeer proxy({sending(reply_of("Version: 1\nMessage: proxy"))});
    ChildOptions options;
    options.environment = {{"http_proxy", proxy.address()}, {"no_proxy", "Example, a..b"}};
    const ChildResult result = run_tool({"-service", "a..b:8080"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error.find("Error: Can't find web server 'A..B': "), 0U) << result.error;
    EXPECT_EQ(proxy.connection_count(), 0);
}

TEST(ToolProxy, QuietSuppressesTheNotesAboutIgnoredSettings)
{
    ChildOptions options;
    options.environment = {{"http_proxy", "ftp://a"}, {"NO_PROXY", "b"}};
    const PeerScript script = sending(reply_of("Version: 1\nMessage: Hello\n"));
    expect_ended(ask(script, {"-quiet", "-proxy-user", "u"}, options).result, 0,
                 "Version: 1\nHello\n", "");
}

// -explain-proxy

struct ExplanationRow {
    Strings arguments;
    Environment environment;
    std::string explanation;
};

const char no_credentials[] = "Credentials: none\n";

TEST(ToolProxy, ExplainProxySaysWhichSettingAppliesAndWhyOthersDoNot)
{
    const std::pair<std::string, std::string> system = {"http_proxy", "http://cache:3128/"};
    const std::string none = "Proxy: none (no setting names one)\nCredentials: none\n";
    const std::string by_option = "Proxy: h:80 (from -proxy)\n";
    const std::string by_system = "Proxy: cache:3128 (from http_proxy)\nCredentials: none\n";
    const ExplanationRow rows[] = {
        {{}, {}, none},
        {{"-proxy", "h:80"}, {}, by_option + no_credentials},
        {{"-proxy", "h:65616"}, {}, by_option + no_credentials}, // modulo 65536
        {{"-proxy", "h:80", "-proxy-user", "u", "-proxy-pass", "secret"},
         {},
         by_option + "Credentials: user u and a password\n"},
        {{"-proxy", "h:80"},
         {system},
         by_option + no_credentials +
             "Not used: http_proxy (cache:3128), because -proxy comes first\n"},
        {{"-proxy", ":1"},
         {},
         "Proxy: none (-proxy forces a direct connection)\nCredentials: none\n"},
        {{"-proxy", ":1"},
         {system},
         "Proxy: none (-proxy forces a direct connection)\nCredentials: none\n"
         "Not used: http_proxy (cache:3128), because -proxy comes first\n"},
        {{}, {system}, by_system},
        {{"-service", "a.example:81"},
         {system, {"no_proxy", "b.example,.example"}},
         "Proxy: none (no_proxy lists a.example)\nCredentials: none\n"
         "Not used: http_proxy (cache:3128), because no_proxy lists the service's host\n"},
        {{}, {system, {"no_proxy", "b.test"}}, by_system},
        {{}, {{"no_proxy", "*"}}, none},
        // ignored
        {{},
         {{"http_proxy", "https://cache:3128"}},
         none + "Ignored: http_proxy, because its scheme is not http\n"},
        {{},
         {{"http_proxy", "cache"}},
         none + "Ignored: http_proxy, because it is not host:port with a port from 1 to 65535\n"},
        {{},
         {{"HTTP_PROXY", "cache:1"}, {"NO_PROXY", "a"}},
         none + "Ignored: HTTP_PROXY, because only http_proxy in lower case is read\n"
                "Ignored: NO_PROXY, because only no_proxy in lower case is read\n"},
        {{"-proxy-user", "u", "-proxy-pass", "secret"},
         {system},
         by_system + "Ignored: -proxy-user, because it needs -proxy\n"
                     "Ignored: -proxy-pass, because it needs -proxy\n"},
        {{"-password-file", "/dev/null"},
         {},
         none + "Ignored: -password-file, because it needs -proxy\n"},
        {{"-proxy", "h:80", "-proxy-user", "u"},
         {},
         by_option + no_credentials + "Ignored: -proxy-user, because there is no password\n"},
        {{"-proxy", "h:80", "-proxy-pass", "secret"},
         {},
         by_option + no_credentials + "Ignored: -proxy-pass, because there is no user name\n"},
        {{"-proxy", "h:80", "-password-file", "/dev/null", "-proxy-user", "u"},
         {},
         by_option + no_credentials + "Ignored: -proxy-user, because there is no password\n"},
        // nothing reaches the terminal raw
        {{"-proxy", "\x1B[2J:80", "-proxy-user", "\xE2\x80\xAE", "-proxy-pass", "p"},
         {},
         "Proxy: \\x1B[2J:80 (from -proxy)\nCredentials: user \\xE2\\x80\\xAE and a password\n"},
    };
    for (const ExplanationRow &row : rows) {
        ChildOptions options;
        options.environment = row.environment;
        expect_ended(run_tool(joined({"-explain-proxy"}, row.arguments), options), 0,
                     row.explanation, "", row.explanation);
    }
}

TEST(ToolProxy, ExplainProxySendsNothing)
{
    const LoopbackPeer service({sending(reply_of("Message: a"))});
    const LoopbackPeer proxy({sending(reply_of("Message: a"))});
    EXPECT_EQ(run_tool({"-explain-proxy", "-service", service.address()}).exit_status, 0);
    EXPECT_EQ(run_tool({"-explain-proxy", "-proxy", proxy.address()}).exit_status, 0);
    EXPECT_EQ(service.connection_count() + proxy.connection_count(), 0);
}

} // namespace
} // namespace quintral::tests::tool
