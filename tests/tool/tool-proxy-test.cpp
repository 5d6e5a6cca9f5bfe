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

void expect_route(const ProxyRow &row)
{
    const std::string what =
        testing::PrintToString(row.arguments) + " with " + testing::PrintToString(row.environment);
    const LoopbackPeer service({sending(reply_of("Message: direct"))});
    const LoopbackPeer proxy({sending(reply_of("Message: proxy"))});
    const bool through_proxy = row.route == ThroughProxy;
    Strings arguments = {"-service", service.address()};
    for (const std::string &argument : row.arguments)
        arguments.push_back(with_proxy(argument, proxy));
    ChildOptions options;
    for (const auto &[name, value] : row.environment)
        options.environment.emplace_back(name, with_proxy(value, proxy));
    const ChildResult result = run_tool(arguments, options);
    expect_ended(result, 0, through_proxy ? "proxy\n" : "direct\n", "", what);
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
        {{"-proxy", "PROXY", "-proxy-user", "user1"}, {}, ThroughProxy},
        {{"-proxy", "PROXY", "-proxy-pass", "pw1"}, {}, ThroughProxy},
        {{"-proxy", "PROXY", "-proxy-user", "", "-proxy-pass", "pw1"}, {}, ThroughProxy},
        {{"-proxy", "PROXY", "-proxy-user", "user1", "-proxy-pass", ""}, {}, ThroughProxy},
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
        {{"-proxy-user", "user1", "-proxy-pass", "pw1"}, {}, Direct},
        {{}, {{"http_proxy", "PROXY"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://PROXY"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://PROXY/"}}, ThroughProxy},
        {{}, {{"http_proxy", "http://user1:pw1@PROXY/"}}, ThroughProxy},
        {{"-proxy-user", "u", "-proxy-pass", "p"}, {{"http_proxy", "PROXY"}}, ThroughProxy},
        // unusable, or under another name
        {{}, {{"http_proxy", ""}}, Direct},
        {{}, {{"http_proxy", "127.0.0.1"}}, Direct},
        {{}, {{"http_proxy", "127.0.0.1:0"}}, Direct},
        {{}, {{"http_proxy", "127.0.0.1:65536"}}, Direct},
        {{}, {{"http_proxy", "PROXYx"}}, Direct},
        {{}, {{"http_proxy", ":PORT"}}, Direct},
        {{}, {{"http_proxy", "ftp://PROXY"}}, Direct},
        {{}, {{"HTTP_PROXY", "PROXY"}}, Direct},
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
        {credentials, {proxy, {"no_proxy", "127.0.0.1"}}, Direct},
        {{}, {proxy, {"no_proxy", ""}}, ThroughProxy},
        {{}, {proxy, {"no_proxy", "localhost"}}, ThroughProxy},
        {{}, {proxy, {"no_proxy", "127.0.0.11,27.0.0.1"}}, ThroughProxy},
        {{}, {proxy, {"NO_PROXY", "127.0.0.1"}}, ThroughProxy},
    };
    for (const ProxyRow &row : rows)
        expect_route(row);
}

// The host is compared without its port.
TEST(ToolProxy, NoProxyAppliesToTheHostOfTheService)
{
    const LoopbackPeer proxy({sending(reply_of("Message: proxy"))});
    ChildOptions options;
    options.environment = {{"http_proxy", proxy.address()}, {"no_proxy", "Example, a..b"}};
    const ChildResult result = run_tool({"-service", "a..b:8080"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error.find("Error: Can't find web server 'A..B': "), 0U) << result.error;
    EXPECT_EQ(proxy.connection_count(), 0);
}

} // namespace
} // namespace quintral::tests::tool
