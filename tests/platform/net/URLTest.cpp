#include <gtest/gtest.h>

#include "platform/net/HTTPMessage.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"

namespace platform::net {
namespace {

TEST(URLTest, ParsesOnlyAbsoluteURLs) {
    struct Case {
        const char* text;
        const char* expected;  // null: does not parse
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a?b=1#c", "http://127.0.0.1:8080/a?b=1#c"},
        {"HTTPS://example.com", "https://example.com/"},
        {"http://example.com/a b", nullptr},
        {"/relative/path", nullptr},
        {"not a url", nullptr},
        {"http://example.com:99999/", nullptr},
        {"", nullptr},
        // The normal form: dot segments out, port numbers in decimal, numeric hosts dotted,
        // IPv6 shortened only where that is shorter, empty query and fragment dropped.
        {"http://h/a/./b/../../c/.", "http://h/c/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h:080/p", "http://h:80/p"},
        {"http://h:/p", "http://h/p"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://0x7f.0.0.1:8/", "http://127.0.0.1:8/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://256.1.1.1/", "http://256.1.1.1/"},
        {"http://[0::1]:8080/x", "http://[::1]:8080/x"},
        {"http://[::FFFF:1.2.3.4]/", "http://[::FFFF:1.2.3.4]/"},
        {"http://h/p?#", "http://h/p"},
        {"http:/h/p", "http://h/p"},
        {"http:///h/p", "http://h/p"},
        {"http:////h/p", nullptr},
        {"http:h/p", nullptr},
        // Hosts a reader could take two ways, and files, which have none, do not parse.
        {"http://a@b@c/", nullptr},
        {"http://ex%41mple.com/", nullptr},
        {"http://[fe80::1%25eth0]/", nullptr},
        {"http://[::g]/", nullptr},
        {"http://h\\x/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"1http://h/", nullptr},
        {"http://h/\x01", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = URL::parse(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(url) << c.text;
        } else {
            ASSERT_TRUE(url) << c.text;
            EXPECT_EQ(url->absoluteString(), c.expected);
        }
    }
}

TEST(URLTest, PartsOfTheNormalForm) {
    const auto url = URL::parse("HTTP://u:p@Host.Example:0081/a/../b?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "Host.Example");
    EXPECT_EQ(url->port(), "81");
    EXPECT_EQ(url->path(), "/b");
    EXPECT_EQ(url->query(), "q=1&r");
    EXPECT_EQ(url->fragment(), "frag");
    const auto bare = URL::parse("http://[::1]");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host(), "[::1]");
    EXPECT_EQ(bare->path(), "/");
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->fragment(), std::nullopt);
}

TEST(URLTest, APortOnlyWhenWritten) {
    EXPECT_EQ(URL::parse("https://127.0.0.1:8443/a")->port(), "8443");
    EXPECT_EQ(URL::parse("https://user@example.com/a")->port(), std::nullopt);
    EXPECT_EQ(URL::parse("https://example.com:8443@other.example/")->host(), "other.example");
}

TEST(URLTest, QueryGoesBeforeTheFragment) {
    struct Case {
        const char* base;
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"http://h/path", "a=1%202", "http://h/path?a=1%202"},
        {"http://h/path?x=1", "a=1%202", "http://h/path?x=1&a=1%202"},
        {"http://h/path#top", "a=1", "http://h/path?a=1#top"},
        {"http://h/path?x=1#top", "a=1", "http://h/path?x=1&a=1#top"},
        {"http://h/path", "", "http://h/path?"},
        {"http://h/path?x=1", "", "http://h/path?x=1&"},
    };
    for (const Case& c : cases) {
        const auto joined = URL::parse(c.base)->appendingQuery(c.query);
        ASSERT_TRUE(joined) << c.base;
        EXPECT_EQ(joined->absoluteString(), c.expected) << c.base << " + " << c.query;
    }
}

TEST(URLTest, ResolvesAgainstABaseWithTrailingSlash) {
    const URL base = URL::parse("http://h/api")->withTrailingSlash();
    EXPECT_EQ(base.absoluteString(), "http://h/api/");
    EXPECT_EQ(URL::resolve("items", base)->absoluteString(), "http://h/api/items");
    EXPECT_EQ(URL::resolve("/root", base)->absoluteString(), "http://h/root");
    EXPECT_EQ(URL::resolve("http://other/x", base)->absoluteString(), "http://other/x");
    EXPECT_EQ(URL::parse("http://h/")->withTrailingSlash().absoluteString(), "http://h/");
    EXPECT_EQ(URL::parse("http://h/a?q#f")->withTrailingSlash().absoluteString(),
              "http://h/a/?q#f");
}

TEST(URLTest, ResolvesEveryKindOfReference) {
    const URL base = *URL::parse("http://h/a/b?c#d");
    const struct {
        const char* reference;
        const char* expected;  // null: no URL
    } cases[] = {
        {"g", "http://h/a/g"},
        {"./g/", "http://h/a/g/"},
        {"../g", "http://h/g"},
        {"../../../g", "http://h/g"},
        {".", "http://h/a/"},
        {"..", "http://h/"},
        {"/g/./x", "http://h/g/x"},
        {"//other:81/x", "http://other:81/x"},
        {"?y", "http://h/a/b?y"},
        {"#s", "http://h/a/b?c#s"},
        {"", "http://h/a/b?c"},
        {"g?y#s", "http://h/a/g?y#s"},
        {"https://x/y", "https://x/y"},
        // As pages and Location fields write them: spaces and bytes beyond ASCII escaped.
        {"a b?c d", "http://h/a/a%20b?c+d"},
        {"\xc3\xa9", "http://h/a/%c3%a9"},
        {"g:h/x", nullptr},
        {"//a@b@c/", nullptr},
    };
    for (const auto& c : cases) {
        const auto resolved = URL::resolve(c.reference, base);
        if (c.expected == nullptr) {
            EXPECT_FALSE(resolved) << c.reference;
        } else {
            ASSERT_TRUE(resolved) << c.reference;
            EXPECT_EQ(resolved->absoluteString(), c.expected) << c.reference;
        }
    }
}

// Whose page an address is: scheme, host in any case and port, the scheme's default port
// written or not; the user part, path and query do not count.
TEST(URLTest, OriginsAndHosts) {
    const struct {
        const char* url;
        const char* host;
        bool on;
    } cases[] = {
        {"https://Apps.Example/p?q=1", "apps.example", true},
        {"https://apps.example:443/", "apps.example", true},
        {"https://apps.example", "apps.example:443", true},
        {"https://apps.example:8443/", "apps.example:8443", true},
        {"https://user@apps.example/", "apps.example", true},
        {"https://127.0.0.1:8443", "127.0.0.1:8443/prefix", true},
        {"http://apps.example/", "apps.example", false},
        {"https://apps.example:8443/", "apps.example", false},
        {"https://apps.example.other/", "apps.example", false},
        {"https://other.example/apps.example", "apps.example", false},
        {"https://apps.example@other.example/", "apps.example", false},
        {"https://apps.example:8443.other/", "apps.example:8443", false},
        {"null", "apps.example", false},
        {"", "apps.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isHttpsOn(c.url, c.host), c.on) << c.url << " on " << c.host;
    }
    EXPECT_TRUE(isSameOrigin("http://apps.example:80/a", "HTTP://apps.example/b?c"));
    EXPECT_FALSE(isSameOrigin("http://apps.example/", "https://apps.example/"));
    EXPECT_EQ(URL::parse("HTTPS://Apps.Example:443/p")->origin(), "https://apps.example");
}

TEST(HTTPHeadersTest, NamesIgnoreCaseAndKeepOrder) {
    HTTPHeaders headers;
    headers.set("Content-Type", "a");
    headers.set("X-One", "1");
    headers.set("content-type", "b");
    EXPECT_EQ(headers.get("CONTENT-TYPE"), "b");
    ASSERT_EQ(headers.fields().size(), 2u);
    EXPECT_EQ(headers.fields()[0].first, "Content-Type");
    headers.remove("x-one");
    EXPECT_FALSE(headers.contains("X-One"));
}

TEST(HTTPHeadersTest, ContentFieldsComeFromTheHeaders) {
    URLResponse response;
    response.headers.add("Content-Type", "Application/JSON; Charset=\"ISO-8859-1\"");
    response.headers.add("Content-Length", " 42 ");
    deriveContentFields(response);
    EXPECT_EQ(response.mimeType, "application/json");
    EXPECT_EQ(response.textEncodingName, "iso-8859-1");
    EXPECT_EQ(response.expectedContentLength, 42);

    URLResponse none;
    none.headers.add("Content-Length", "12x");
    deriveContentFields(none);
    EXPECT_EQ(none.mimeType, "");
    EXPECT_EQ(none.expectedContentLength, -1);
}

TEST(URLErrorTest, CurlResultsMapToThePlatformsCodes) {
    // CURLcode numbers as libcurl defines them.
    const std::pair<int, long> cases[] = {
        {0, 0},
        {1, urlerror::unsupportedURL},
        {3, urlerror::badURL},
        {6, urlerror::cannotFindHost},
        {7, urlerror::cannotConnectToHost},
        {28, urlerror::timedOut},
        {42, urlerror::cancelled},
        {47, urlerror::httpTooManyRedirects},
        {60, urlerror::serverCertificateUntrusted},
        {35, urlerror::secureConnectionFailed},
        {52, urlerror::networkConnectionLost},
        {56, urlerror::networkConnectionLost},
        {61, urlerror::cannotDecodeContentData},
    };
    for (const auto& [curl, code] : cases) {
        EXPECT_EQ(urlErrorCodeForCurlResult(curl, false), code) << curl;
    }
    EXPECT_EQ(urlErrorCodeForCurlResult(35, true), urlerror::serverCertificateUntrusted);
}

}  // namespace
}  // namespace platform::net
