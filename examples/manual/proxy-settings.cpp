#include <quintral/web/proxy-settings.h>

#include <cstdio>

using namespace quintral;

int main()
{
    ProxySettings proxy = {};
    if (settle_proxy(&proxy, "cache:3128", "render", "secret") != 0)
        return 2; // a usage error
    std::printf("%s %d %s\n", proxy.host, static_cast<int>(proxy.port), proxy.user);
    char host[256];
    std::int32_t port = 0;
    if (read_proxy_text("http://user:password@cache:3128/", host, sizeof host, &port))
        std::printf("%s %d\n", host, static_cast<int>(port));
    return 0;
}
