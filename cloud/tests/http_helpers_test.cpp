/*
 * Checks the free functions behind HTTP requests and replies: reading request lines, response
 * heads and query strings, building escaped queries and request bodies, and reading loosely typed
 * JSON values. Nothing here touches a network; a test hands over bytes or parameters and compares
 * the result exactly. Escaping and parsing are tested separately and then as a pair, because a
 * value written into a query has to come back unchanged. The request builder is examined through
 * the url, headers and body of the HttpRequest it returns, with the length header compared to the
 * body it describes.
 */
#include "cloud/http/HttpHelpers.h"
#include "cloud/http/JsonValues.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

namespace qv {
namespace {

TEST(HttpHelpersTest, MethodNamesBothWays)
{
    const std::pair<uint64_t, const char*> methods[] = {
        {kHttpMethodGet, "GET"}, {kHttpMethodPost, "POST"}, {kHttpMethodDelete, "DELETE"},
        {kHttpMethodPut, "PUT"}, {kHttpMethodPatch, "PATCH"}};
    // Both directions share one table, so a method code whose name reads back as a different code
    // fails here.
    for (const auto& [code, name] : methods) {
        EXPECT_EQ(HttpMethodToString(code), QLatin1String(name));
        EXPECT_EQ(HttpMethodFromString(QLatin1String(name)), code);
    }
}

TEST(HttpHelpersTest, RequestTargetFromRequestLine)
{
    const struct {
        QByteArray head;
        QString target; // null: no target
    } cases[] = {
        {"GET /callback?code=abc&state=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", "/callback?code=abc&state=1"},
        {"POST /x HTTP/1.0\nHost: a\n\n", "/x"},
        {"GET / HTTP/1.1", "/"},
        {"PUT /x HTTP/1.1\r\n", QString()},
        {"GET /x\r\n", QString()},
        {"GET /x FTP/1.1\r\n", QString()},
        {"GET  /x HTTP/1.1\r\n", QString()}, // a double blank leaves an empty second part
        {"", QString()},
    };
    for (const auto& c : cases) {
        const QString target = HttpRequestTargetFromRequestLine(c.head);
        // QString compares a null string equal to an empty one, so the equality below can't tell
        // "no target" from an empty target; the null check does that.
        EXPECT_EQ(target.isNull(), c.target.isNull()) << c.head.constData();
        EXPECT_EQ(target, c.target) << c.head.constData();
    }
}

TEST(HttpHelpersTest, ParseResponseHead)
{
    // Starts at a value no reply has, so the 429 below must have been written by the parser.
    int status = -1;
    auto headers = HttpParseResponseHead("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\ncontent-type: "
                                         "application/json\r\nbroken line\r\n\r\n",
                                         &status);
    EXPECT_EQ(status, 429);
    // Looked up in capitals although the head spells the names "Retry-After" and "content-type":
    // the spelling a server picks must not matter.
    EXPECT_EQ(headers.value("RETRY-AFTER"), "30");
    EXPECT_EQ(headers.value("CONTENT-TYPE"), "application/json");
    // "broken line" has no colon and is skipped without spoiling the headers around it.
    EXPECT_EQ(headers.size(), 2);

    // An empty head, a foreign protocol name, a missing status and a status that is no number. The
    // last two carry a well-formed "A: b", which must still not be returned.
    const QByteArray bad[] = {"", "ICY 200 OK\r\n", "HTTP/1.1\r\nA: b\r\n", "HTTP/1.1 abc\r\nA: b\r\n"};
    for (const QByteArray& head : bad) {
        headers = HttpParseResponseHead(head, &status);
        // The status still holds 429 when the first bad head is parsed, so the parser has to write
        // the 0 itself and not merely leave the variable alone.
        EXPECT_EQ(status, 0) << head.constData();
        EXPECT_TRUE(headers.isEmpty()) << head.constData();
    }
}

TEST(HttpHelpersTest, QueryParamsFromString)
{
    const struct {
        QString query;
        QMap<QString, QString> expected;
    } cases[] = {
        {"a+b=c+d", {{"a+b", "c d"}}},             // keys stay as they are
        {"k=a%2Bb", {{"k", "a+b"}}},               // an escaped plus is a plus, not a blank
        {"k=a%2B+b%20c", {{"k", "a+ b c"}}},
        {"k=x=y&j=1", {{"j", "1"}}},               // two "=" make three parts: skipped
        {"k&j=1&=2", {{"j", "1"}, {"", "2"}}},
        {"k=1&k=2", {{"k", "2"}}},                 // the later one wins
        {"name=%C3%A9t%C3%A9", {{"name", QString::fromUtf8("\xC3\xA9t\xC3\xA9")}}},
        {"", {}},
    };
    // Order matters in decoding a value: a plus becomes a blank before percent escapes are
    // resolved. "a%2B+b%20c" turns into "a%2B b%20c" and then "a+ b c"; the other way round the
    // escaped plus would be lost as a blank too.
    for (const auto& c : cases)
        EXPECT_EQ(HttpQueryParamsFromString(c.query), c.expected) << c.query.toStdString();
}

TEST(HttpHelpersTest, PercentEscapeAndQueryStrings)
{
    // Letters, digits and - . _ ~ pass unchanged. The other characters tried here become a percent
    // sign and two capital hex digits for each UTF-8 byte, so the one letter é gives two escapes.
    EXPECT_EQ(HttpPercentEscape("az09-._~"), "az09-._~");
    EXPECT_EQ(HttpPercentEscape("!*'();:@&=+$,/?%#[] "),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    EXPECT_EQ(HttpPercentEscape(QString::fromUtf8("\xC3\xA9")), "%C3%A9");

    HttpParams params{{"b", "x y"}, {"a", "1"}, {"empty", ""}, {"c&", "p=q"}};
    // Three rules in one string: keys come out sorted, a parameter with an empty value is dropped,
    // and values are escaped while keys are written as they are ("c&" stays, "p=q" becomes
    // "p%3Dq").
    EXPECT_EQ(HttpQueryStringFromParams(params), "a=1&b=x%20y&c&=p%3Dq");
    EXPECT_EQ(HttpQueryStringFromParams({}), "");
    EXPECT_EQ(HttpUrlStringWithQueryParams("https://h/p", {}), "https://h/p");
    // A parameter list that holds nothing but empty values counts as no query, so no lone "?" is
    // appended.
    EXPECT_EQ(HttpUrlStringWithQueryParams("https://h/p", {{"only", ""}}), "https://h/p");
    EXPECT_EQ(HttpUrlStringWithQueryParams("https://h/p", {{"a", "b"}}), "https://h/p?a=b");
}

TEST(HttpHelpersTest, TokensSurviveTheQueryStringRoundTrip)
{
    // "+/=&%2B" is the hardest value: its own percent sign is sent as "%25", so the text travels
    // as "%2B%2F%3D%26%252B". Decoding must happen exactly once, or the final "%2B" would come
    // back as a plus.
    for (const QString value : {"a+b", "a/b=c", "x&y", "100%", "+/=&%2B", "with blank"}) {
        const QString query = HttpQueryStringFromParams({{"t", value}});
        EXPECT_EQ(HttpQueryParamsFromString(query).value("t"), value) << query.toStdString();
    }
}

TEST(HttpHelpersTest, SmallStringHelpers)
{
    // Despite its name the function gives back a string: the address itself when it has four
    // parts, a null string otherwise.
    EXPECT_EQ(HttpIsIPv4AddressString("127.0.0.1"), "127.0.0.1");
    EXPECT_TRUE(HttpIsIPv4AddressString("localhost").isNull());
    EXPECT_TRUE(HttpIsIPv4AddressString("1.2.3").isNull());
    EXPECT_TRUE(HttpIsIPv4AddressString("1.2.3.4.5").isNull());

    // Only a backslash directly before a dot is an escape, and it is removed with the dot kept; in
    // the last pair the backslash precedes "b" and stays. A leading dot gives an empty component,
    // while empty input gives null.
    const std::pair<QString, QString> dots[] = {
        {"a.b.c", "a"}, {"a\\.b.c", "a.b"}, {"a\\.b\\.c", "a.b.c"}, {"abc", "abc"}, {".a", ""}, {"a\\b.c", "a\\b"}};
    for (const auto& [in, out] : dots)
        EXPECT_EQ(StringFirstComponentWithEscapedDots(in), out) << in.toStdString();
    EXPECT_TRUE(StringFirstComponentWithEscapedDots("").isNull());

    // Header names match in whatever case, and blanks around the number are ignored. A date, a
    // negative number and a missing header all give 0, so callers can't tell these from a wait of
    // zero seconds.
    const std::pair<QMap<QString, QString>, int64_t> retries[] = {
        {{{"Retry-After", "120"}}, 120}, {{{"RETRY-AFTER", "7"}}, 7}, {{{"retry-after", " 3 "}}, 3},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 0}, {{{"Retry-After", "-5"}}, 0}, {{}, 0}};
    for (const auto& [headers, seconds] : retries)
        EXPECT_EQ(HttpRetryAfterFromHeaders(headers), seconds);
}

TEST(HttpHelpersTest, BodyKinds)
{
    // The empty parameter is there to show that a form body leaves it out.
    const HttpParams params{{"name", "a b"}, {"empty", ""}};

    HttpRequest form = HttpMakeBodifulRequestFromUrlAndQueryParams("https://h/t?x=1", params, kHttpMethodPost,
                                                                    kHttpContentTypeForm, "Bearer T");
    EXPECT_EQ(form.url.toString(), "https://h/t?x=1"); // no query is added to a body request
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(form.body, "name=a%20b");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
    // "name=a%20b" is 10 bytes: the length is taken after escaping, when the blank has grown to
    // three characters.
    EXPECT_EQ(form.header("Content-Length"), "10");
    EXPECT_EQ(form.header("Authorization"), "Bearer T");

    HttpRequest json = HttpMakeBodifulRequestFromUrlAndQueryParams("https://h/j", {{"path", ""}, {"n", 2}},
                                                                    kHttpMethodPost, kHttpContentTypeJson, "");
    // Unlike a form, a JSON body keeps empty values. The default "x" would show if the key were
    // missing, so a result of "" proves that it was sent.
    EXPECT_EQ(QJsonDocument::fromJson(json.body).object().value("path").toString("x"), "");
    EXPECT_EQ(QJsonDocument::fromJson(json.body).object().value("n").toInt(), 2);
    EXPECT_EQ(json.header("Content-Type"), "application/json");
    // An empty authorization argument means no header at all, not a header with an empty value.
    EXPECT_FALSE(json.hasHeader("Authorization"));

    HttpRequest text = HttpMakeBodifulRequestFromUrlAndQueryParams("https://h/t", params, kHttpMethodDelete,
                                                                    kHttpContentTypeText, "");
    // For plain text the parameters are ignored and no body exists, yet the length header is still
    // sent as 0.
    EXPECT_FALSE(text.hasBody);
    EXPECT_EQ(text.header("Content-Type"), "text/plain");
    EXPECT_EQ(text.header("Content-Length"), "0");

    HttpRequest none = HttpMakeBodifulRequestFromUrlAndQueryParams("https://h/t", params, kHttpMethodPut,
                                                                    kHttpContentTypeNone, "");
    EXPECT_FALSE(none.hasHeader("Content-Type"));
    EXPECT_EQ(none.header("Content-Length"), "0");
}

TEST(HttpHelpersTest, MultipartBodiesCarryTheirBoundary)
{
    HttpRequest request = HttpMakeBodifulRequestFromUrlAndQueryParams(
        "https://h/m", {{"a", "1"}, {"b", "two"}}, kHttpMethodPost, kHttpContentTypeMultipart, "");
    const QByteArray type = request.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=x-mime-boundary://"));
    // Cuts at the first "=", the one after "boundary"; what follows is the boundary without
    // quotes.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    // The layout is fixed to the byte: a line break comes before every delimiter, even the first,
    // and the closing one has two more dashes. Parts follow key order.
    EXPECT_EQ(request.body, "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\n1"
                                "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\ntwo"
                                "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());

    // The length 2 is given because the data begins with a zero byte, where a plain C string would
    // end. Byte arrays get no Content-Type line in their part, while strings are marked as UTF-8
    // text.
    HttpRequest post
        = HttpRequestWithUrlPostForm("https://h/f", {{"file", QByteArray("\x00\x01", 2)}, {"t", QString("x")}});
    const QByteArray postType = post.header("Content-Type");
    const QByteArray postBoundary = postType.mid(postType.indexOf('=') + 1);
    EXPECT_NE(postBoundary, boundary); // a new boundary each time
    EXPECT_EQ(post.body, "\r\n--" + postBoundary + "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
                             QByteArray("\x00\x01", 2) + "\r\n--" + postBoundary +
                             "\r\nContent-Disposition: form-data; name=\"t\"\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\nx\r\n--" +
                             postBoundary + "--\r\n");
    EXPECT_EQ(post.header("Content-Length").toLongLong(), post.body.size());
}

TEST(JsonValuesTest, Accessors)
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"t":true,"T":"TRUE","f":"false","n":1,"s":"x",
        "big":"18446744073709551615","huge":"99999999999999999999","neg":"-12","lead":"42abc",
        "num":12345678901,"a":[1],"o":{"k":1},"nul":null})")
                                   .object();
    EXPECT_TRUE(JsonBoolValue(object["t"]));
    EXPECT_TRUE(JsonBoolValue(object["T"]));
    EXPECT_FALSE(JsonBoolValue(object["f"]));
    EXPECT_FALSE(JsonBoolValue(object["s"]));
    EXPECT_FALSE(JsonBoolValue(object["missing"]));
    // Booleans are lenient: strings are compared with "true" regardless of case, the number 1
    // counts as true, and other text or a missing key is false.
    EXPECT_TRUE(JsonBoolValue(object["n"]));

    // Numbers sent as strings are clamped, not wrapped: too large gives the maximum, negative
    // gives 0. Leading digits count, so "42abc" is 42, and text without digits is 0.
    EXPECT_EQ(JsonUInt64Value(object["big"]), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(JsonUInt64Value(object["huge"]), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(JsonUInt64Value(object["neg"]), 0u);
    EXPECT_EQ(JsonUInt64Value(object["lead"]), 42u);
    // Larger than 32 bits can hold, so a narrowing step on the way would show here.
    EXPECT_EQ(JsonUInt64Value(object["num"]), 12345678901u);
    EXPECT_EQ(JsonUInt64Value(object["s"]), 0u);
    EXPECT_EQ(JsonUInt64Value(object["nul"]), 0u);
    EXPECT_EQ(JsonIntegerValue(object["neg"]), -12);
    // The largest unsigned value doesn't fit a signed one and is clamped to the signed maximum
    // instead of turning into -1.
    EXPECT_EQ(JsonIntegerValue(object["big"]), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(JsonIntegerValue(object["num"]), 12345678901);

    EXPECT_EQ(JsonStringValue(object["s"]).value_or("?"), "x");
    // These accessors return an optional and don't convert: a value of another kind, such as a
    // number asked for as a string, comes back empty.
    EXPECT_FALSE(JsonStringValue(object["n"]));
    EXPECT_TRUE(JsonArrayValue(object["a"]));
    EXPECT_FALSE(JsonArrayValue(object["o"]));
    EXPECT_TRUE(JsonDictionaryValue(object["o"]));
    EXPECT_FALSE(JsonDictionaryValue(object["nul"]));
}

} // namespace
} // namespace qv
