// The way that the request takes: directly or through a proxy.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/query.h"
#include "tests/tool/tool-run.h"

namespace quintral::tests::tool {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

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

} // namespace
} // namespace quintral::tests::tool
