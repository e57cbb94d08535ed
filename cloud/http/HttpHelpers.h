#pragma once
// The small HTTP vocabulary of the cloud layer: method and body-kind codes,
// query strings and their parser, percent escaping, request building (query,
// form, multipart, JSON and text bodies), and the header helpers that the
// loopback redirect listener and the services share.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>

namespace qv {

enum HttpMethod : uint64_t {
    kHttpMethodGet = 1,
    kHttpMethodPost = 2,
    kHttpMethodDelete = 3,
    kHttpMethodPut = 4,
    kHttpMethodPatch = 5,
};

// Body kinds, named by the content type they send.
enum HttpContentType : uint64_t {
    kHttpContentTypeNone = 0,
    kHttpContentTypeForm = 1,      // application/x-www-form-urlencoded
    kHttpContentTypeMultipart = 2, // multipart/form-data; boundary=...
    kHttpContentTypeJson = 3,      // application/json
    kHttpContentTypeText = 4,      // text/plain, sent without a body
};

// Parameters of a request: the query of a GET, the body otherwise. Values are
// strings for queries, forms and multipart parts (a QByteArray value is sent
// as raw bytes in a multipart form); a JSON body takes any JSON-able value.
// The map's order (by key) is the order on the wire.
using HttpParams = QVariantMap;

// One request, built but not sent: what JsonConnection hands to the network
// and what tests compare. Header names keep their spelling; setting a header
// replaces one of the same name (compared without case).
struct HttpRequest {
    QUrl url;
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hasBody = false;

    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

QString HttpMethodToString(uint64_t method);
uint64_t HttpMethodFromString(const QString& name);

QString HttpQueryStringFromParams(const HttpParams& params);
// A query string (without "?") to its pairs: "+" means a blank, then the value
// is percent-decoded as UTF-8; pieces without exactly one "=" are skipped; the
// key is kept as it stands; a later key replaces an earlier one.
QMap<QString, QString> HttpQueryParamsFromString(const QString& query);
QString HttpPercentEscape(const QString& text);
QString HttpUrlStringWithQueryParams(const QString& url, const HttpParams& params);

HttpRequest HttpMakeRequestFromUrlAndQueryParams(const QString& url, const HttpParams& params, uint64_t method,
                                                 const QString& authorization);
HttpRequest HttpMakeBodifulRequestFromUrlAndQueryParams(const QString& url, const HttpParams& params,
                                                        uint64_t method, uint64_t contentType,
                                                        const QString& authorization);
// A POST whose body is a multipart form of the parameters (strings as UTF-8
// text parts, QByteArray values as raw parts).
HttpRequest HttpRequestWithUrlPostForm(const QString& url, const QVariantMap& form);
// The same with the boundary's UUID given (a fresh one when empty).
HttpRequest HttpRequestWithUrlPostForm(const QString& url, const QVariantMap& form, const QString& boundaryUuid);

// The target of an HTTP request head ("/path?query"), or a null string when
// the first line is not "GET|POST <target> HTTP/...".
QString HttpRequestTargetFromRequestLine(const QByteArray& head);
// The status of a response head and its headers with upper-cased names;
// status 0 and no headers when the head does not parse.
QMap<QString, QString> HttpParseResponseHead(const QByteArray& head, int* statusCode);

QString HttpIsIPv4AddressString(const QString& text);
QString StringFirstComponentWithEscapedDots(const QString& text);
// Seconds to wait after a 429 reply; header names are compared without case.
int64_t HttpRetryAfterFromHeaders(const QMap<QString, QString>& headers);

} // namespace qv
