/*
 * Builds HTTP requests from an address and parameters, and takes apart the text of requests,
 * responses and query strings. Parameters travel either in the address or in a body whose encoding
 * the content type selects, and both ways share the same query encoder. The parsers are lenient: a
 * piece they can't read is skipped or gives an empty result or zero, with no error raised. Apart
 * from the header methods, everything is a free function without shared state.
 */
#include "cloud/http/HttpHelpers.h"

#include "platform/core/Assert.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace qv {

namespace {

// The order is tied to the numeric method constants: a method's number minus one is its index, so
// 1 is GET and 5 is PATCH.
const char* const kMethodNames[] = {"GET", "POST", "DELETE", "PUT", "PATCH"};

QString newMultipartBoundary(const QString& uuid = QString())
{
    // A random UUID makes it practically impossible for the boundary to occur inside a part; a
    // given one makes the body reproducible.
    return QStringLiteral("x-mime-boundary://") +
           (uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : uuid);
}

QByteArray lengthString(const QByteArray& body)
{
    return QByteArray::number(qulonglong(body.size()));
}

} // namespace

// Names are compared without regard to case. A match is overwritten in place and takes the new
// spelling, so setting "content-type" after "Content-Type" leaves one header.
void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header = {name, value};
            return;
        }
    }
    headers.append({name, value});
}

// Removes every match, not just the first, as the header list is open to direct appends too.
void HttpRequest::removeHeader(const QByteArray& name)
{
    headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    // An absent header and one with an empty value look alike here; the presence test below tells
    // them apart.
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString HttpMethodToString(uint64_t method)
{
    QV_ASSERT(method >= kHttpMethodGet && method <= kHttpMethodPatch, "Unsupported http method %lu",
              (unsigned long)method);
    // Keeps the index inside the table: a method of 0 would otherwise wrap round to a huge index.
    if (method < kHttpMethodGet || method > kHttpMethodPatch)
        return {};
    return QString::fromLatin1(kMethodNames[method - 1]);
}

uint64_t HttpMethodFromString(const QString& name)
{
    // The comparison is case-sensitive, so "get" is not found. The result is the index plus one,
    // the inverse of the table lookup above.
    for (uint64_t i = 0; i < 5; ++i)
        if (name == QLatin1String(kMethodNames[i]))
            return i + 1;
    QV_ASSERT(false, "Unsupported http method %s", name.toUtf8().constData());
    return 0;
}

QString HttpPercentEscape(const QString& text)
{
    // Only the unreserved characters (letters, digits, "-._~") stay as they
    // are; that escapes everything illegal in a URL and every delimiter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Pairs come out sorted by key, the map's order. Only values are escaped, so keys must already be
// fit for a URL.
QString HttpQueryStringFromParams(const HttpParams& params)
{
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString value = it.value().toString();
        // Empty values are left out entirely: a = "x y" and b = "" give "a=x%20y". If nothing
        // remains, the result is empty.
        if (value.isEmpty())
            continue;
        pairs.append(it.key() + QLatin1Char('=') + HttpPercentEscape(value));
    }
    return pairs.join(QLatin1Char('&'));
}

QMap<QString, QString> HttpQueryParamsFromString(const QString& query)
{
    QMap<QString, QString> result;
    if (query.isEmpty())
        return result;
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // A piece needs exactly one equals sign, so "a" and "a=b=c" are both skipped, while "a="
        // gives an empty value.
        if (parts.size() != 2)
            continue;
        // "+" is the form encoding of a blank; it must be read before the
        // percent escapes are decoded, or an escaped "%2B" would turn into a
        // blank as well.
        QString value = parts[1];
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        // Only the value is decoded, and a repeated key keeps its last value. For example,
        // "q=a+b%2Bc" yields "a b+c" under "q".
        result.insert(parts[0], QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return result;
}

QString HttpUrlStringWithQueryParams(const QString& url, const HttpParams& params)
{
    if (params.isEmpty())
        return url;
    const QString query = HttpQueryStringFromParams(params);
    // The question mark is added without looking at the address, which therefore must not have a
    // query yet. The second test matters when all values are empty, as it avoids a dangling "?".
    return query.isEmpty() ? url : url + QLatin1Char('?') + query;
}

HttpRequest HttpMakeRequestFromUrlAndQueryParams(const QString& url, const HttpParams& params, uint64_t method,
                                                 const QString& authorization)
{
    HttpRequest request;
    // Strict mode makes a malformed address an invalid URL instead of letting Qt repair it
    // silently, so callers can detect it.
    request.url = QUrl(HttpUrlStringWithQueryParams(url, params), QUrl::StrictMode);
    request.method = HttpMethodToString(method).toLatin1();
    if (!authorization.isEmpty())
        request.setHeader("Authorization", authorization.toUtf8());
    return request;
}

HttpRequest HttpMakeBodifulRequestFromUrlAndQueryParams(const QString& url, const HttpParams& params,
                                                        uint64_t method, uint64_t contentType,
                                                        const QString& authorization)
{
    HttpRequest request;
    // The address is used as given, because here the parameters belong in the body.
    request.url = QUrl(url, QUrl::StrictMode);
    request.method = HttpMethodToString(method).toLatin1();
    QByteArray body;
    switch (contentType) {
    case kHttpContentTypeNone:
        break;
    case kHttpContentTypeForm:
        body = HttpQueryStringFromParams(params).toUtf8();
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        break;
    case kHttpContentTypeMultipart: {
        const QByteArray boundary = newMultipartBoundary().toUtf8();
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            // The line break before the dashes belongs to the delimiter, not to the preceding
            // part's value, so values arrive without extra bytes at the end.
            body += "\r\n--" + boundary + "\r\n";
            body += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"\r\n";
            body += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
            body += it.value().toString().toUtf8();
        }
        // Two more dashes after the boundary mark the end of the multipart body.
        body += "\r\n--" + boundary + "--\r\n";
        request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        break;
    }
    case kHttpContentTypeJson:
        // Unlike the form encoding, this keeps empty values and the JSON types of the variants, so
        // a number stays a number.
        body = QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact);
        request.setHeader("Content-Type", "application/json");
        break;
    case kHttpContentTypeText:
        request.setHeader("Content-Type", "text/plain");
        break;
    default:
        QV_ASSERT(false, "Unsupported http content type %lu", (unsigned long)contentType);
        break;
    }
    if (!authorization.isEmpty())
        request.setHeader("Authorization", authorization.toUtf8());
    request.body = body;
    // Derived from the finished body, so a form whose values are all empty counts as having none,
    // yet still announces a length of 0.
    request.hasBody = !body.isEmpty();
    request.setHeader("Content-Length", lengthString(body));
    return request;
}

HttpRequest HttpRequestWithUrlPostForm(const QString& url, const QVariantMap& form)
{
    // An empty UUID makes the boundary helper create a random one.
    return HttpRequestWithUrlPostForm(url, form, QString());
}

HttpRequest HttpRequestWithUrlPostForm(const QString& url, const QVariantMap& form, const QString& boundaryUuid)
{
    const QByteArray boundary = newMultipartBoundary(boundaryUuid).toUtf8();
    QByteArray body;
    for (auto it = form.cbegin(); it != form.cend(); ++it) {
        body += "\r\n--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"\r\n";
        const QVariant& value = it.value();
        // The variant's type decides the part's form: a byte array goes in unchanged and without a
        // content type, a string goes in as UTF-8 text.
        if (value.typeId() == QMetaType::QByteArray) {
            // This line break is the blank line that ends the part's headers; the raw bytes follow
            // directly.
            body += "\r\n" + value.toByteArray();
        } else if (value.typeId() == QMetaType::QString) {
            body += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + value.toString().toUtf8();
        } else {
            QV_ASSERT(false, "unknown value class: %s", value.typeName() ? value.typeName() : "null");
        }
    }
    body += "\r\n--" + boundary + "--\r\n";

    HttpRequest request;
    request.url = QUrl(url, QUrl::StrictMode);
    request.method = "POST";
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.setHeader("Content-Length", lengthString(body));
    request.body = body;
    request.hasBody = true;
    return request;
}

QString HttpRequestTargetFromRequestLine(const QByteArray& head)
{
    QByteArray line = head;
    // Cuts at the first carriage return or, failing that, the first line feed, so later header
    // lines can't add to the parts counted below.
    if (const qsizetype cr = line.indexOf('\r'); cr >= 0)
        line.truncate(cr);
    else if (const qsizetype lf = line.indexOf('\n'); lf >= 0)
        line.truncate(lf);
    const QList<QByteArray> parts = line.split(' ');
    // "GET /?code=1 HTTP/1.1" gives "/?code=1". Other methods, or a line without a version in
    // third place, give an empty string.
    if (parts.size() < 3 || (parts[0] != "GET" && parts[0] != "POST") || !parts[2].startsWith("HTTP/"))
        return {};
    return QString::fromUtf8(parts[1]);
}

QMap<QString, QString> HttpParseResponseHead(const QByteArray& head, int* statusCode)
{
    QMap<QString, QString> headers;
    int status = 0;
    QString text = QString::fromUtf8(head);
    // Dropping carriage returns lets one split handle both CRLF and bare LF line ends.
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList first = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "HTTP/1.1 200 OK" gives 200. A status that is no number converts to 0, which is treated like
    // a missing status line.
    if (first.size() >= 2 && first[0].startsWith(QLatin1String("HTTP")))
        status = first[1].toInt();
    // Without a valid status line the rest is not taken for headers, and the map stays empty.
    if (status != 0) {
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(QLatin1String(": "));
            if (colon < 0)
                continue;
            // Names are stored in upper case, so look-ups in the result must use that form. The
            // split is at the first ": ", so a value may contain another; a repeated header keeps
            // its last value.
            headers.insert(lines[i].left(colon).toUpper(), lines[i].mid(colon + 2));
        }
    }
    // The pointer is optional, and a failed parse writes 0 through it.
    if (statusCode)
        *statusCode = status;
    return headers;
}

// Returns the text itself when it matches and a null string otherwise, so the result serves as
// both test and value. The pattern checks for four dotted runs of digits, not for their range.
QString HttpIsIPv4AddressString(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return pattern.match(text).hasMatch() ? text : QString();
}

QString StringFirstComponentWithEscapedDots(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash counts as an escape only directly before a dot and stays in the text
        // otherwise. "a\.b.c" gives "a.b": the escaped dot is kept, and the next plain one ends
        // the component.
        if (c == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char('.')) {
            result += QLatin1Char('.');
            ++i;
        } else if (c == QLatin1Char('.')) {
            return result;
        } else {
            result += c;
        }
    }
    return result;
}

int64_t HttpRetryAfterFromHeaders(const QMap<QString, QString>& headers)
{
    // Searched key by key because the map's own look-up is case-sensitive, and callers may fill it
    // with any spelling.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Retry-After"), Qt::CaseInsensitive) != 0)
            continue;
        // The leading decimal digits, as a number reader would take them; an
        // HTTP date or anything else counts as no pause.
        const QString value = it.value().trimmed();
        qsizetype digits = 0;
        // Eighteen digits always fit a signed 64-bit number, so the conversion can't overflow;
        // further digits are cut off. "120 s" gives 120.
        while (digits < value.size() && value[digits].isDigit() && digits < 18)
            ++digits;
        return digits ? value.left(digits).toLongLong() : 0;
    }
    return 0;
}

} // namespace qv
