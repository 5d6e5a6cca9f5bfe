// Web addresses that -open may pass to the desktop, and strings that it must reject.
#ifndef QUINTRAL_TESTS_TOOL_ADDRESS_ROWS_H
#define QUINTRAL_TESTS_TOOL_ADDRESS_ROWS_H

namespace quintral::tests::tool {

struct AddressRow {
    const char *address;
    bool accepted;
};

constexpr AddressRow address_rows[] = {
    {"http://host", true},
    {"https://host", true},
    {"HTTP://HOST/", true},
    {"hTTpS://host/path?query#fragment", true},
    {"http://host:8080/", true},
    {"http://h", true},
    {"http://127.0.0.1/", true},
    {"http://[::1]:80/", true},
    {"http://[::]", true},
    {"http://host:", true},
    {"http://host:/", true},
    {"http://user:pass@host/", true},
    {"http://a@b@host/", true},
    {"http://host/a@:b", true},
    {"http://host?x", true},
    {"http://host/~!$&'()*+,;=%20", true},
    // no host
    {"http://", false},
    {"https://", false},
    {"http:///path", false},
    {"http://?x", false},
    {"http://#x", false},
    {"http://:80/", false},
    {"http://user@/", false},
    {"http://user@:80/", false},
    {"http://@", false},
    {"http://\\host", false},
    {"http://[]/", false},
    {"http://[:]/", false},
    {"http://[", false},
    {"http://[::1", false},
    {"http://]", false},
    {"http://[::1]x/", false},
    {"http://a[b]/", false},
    {"http://user@[]:80/", false},
    {"http://a:b:c/", false},
    {"http://a:80x/", false},
    {"http://a:8:0/", false},
    // another scheme, or none
    {"", false},
    {"h", false},
    {"http", false},
    {"http:", false},
    {"http:/", false},
    {"http:/host", false},
    {"http:host", false},
    {"http;//host", false},
    {"httpx://host", false},
    {"httpss://host", false},
    {"shttp://host", false},
    {"file:///etc/passwd", false},
    {"file://host/share", false},
    {"ftp://host/", false},
    {"javascript://host/%0aalert(1)", false},
    {"mailto:user@host", false},
    {"//host/", false},
    {"/usr/bin/true", false},
    {"host", false},
    {"-h", false},
    {"--version", false},
    {"-http://host", false},
    {"x http://host", false},
    {" http://host", false},
    // spaces, control characters, non-ASCII bytes
    {"http://host/a b", false},
    {"http://host/\t", false},
    {"http://ho st/", false},
    {"http://host/ ", false},
    {"http://host/\x01", false},
    {"http://host/\x1b[31m", false},
    {"http://host/\n", false},
    {"http://host/\x7f", false},
    {"http://h\xc3\xb6st/", false},
    {"http://host/\xff", false},
    {"http://host/\x80", false},
    {"http\x3a\xc2\xa0//host", false},
};

} // namespace quintral::tests::tool

#endif
