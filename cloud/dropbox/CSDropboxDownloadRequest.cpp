/*
 * Picks a Dropbox endpoint from the path's extension, runs one download connection against it and
 * translates the ending into the preview base's error types. The chosen type drives three choices
 * that must agree: the endpoint, the shape of the argument and the extension reported back. A
 * non-null connection_ is also the mark of a running request. Each ending first checks that it
 * comes from the current connection, then drops it with stop(), and only then tells the delegate,
 * so the request already counts as stopped during that call.
 */
#include "cloud/dropbox/CSDropboxDownloadRequest.h"

#include "cloud/dropbox/DropboxApi.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace qv {

namespace {

// Entries in these lists must be lower case and without a dot: the suffix is lowered first and
// listHolds then compares exactly.
constexpr std::array kImageExtensions{"jpg", "jpeg", "png", "tiff", "tif", "gif", "webp", "ppm", "bmp"};
constexpr std::array kDocumentExtensions{"ai",  "doc",  "docm", "docx", "eps",  "gdoc", "gslides", "odp",
                                         "odt", "pps",  "ppsm", "ppsx", "ppt",  "pptm", "pptx",    "rtf"};
constexpr std::array kSpreadsheetExtensions{"csv", "ods", "xls", "xlsm", "gsheet", "xlsx"};

template <size_t N>
bool listHolds(const std::array<const char*, N>& list, const QString& extension)
{
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return extension == QLatin1String(e); });
}

const char* endpointPath(uint64_t type)
{
    switch (type) {
    case kCSDropboxDownloadThumbnail: return "/2/files/get_thumbnail_v2";
    case kCSDropboxDownloadPdfPreview:
    case kCSDropboxDownloadHtmlPreview: return "/2/files/get_preview";
    default: return "/2/files/download";
    }
}

QString reportedExtension(uint64_t type)
{
    switch (type) {
    case kCSDropboxDownloadThumbnail: return QStringLiteral("jpg");
    case kCSDropboxDownloadPdfPreview: return QStringLiteral("pdf");
    case kCSDropboxDownloadHtmlPreview: return QStringLiteral("html");
    default: return {};
    }
}

QJsonObject argument(uint64_t type, const QString& path)
{
    // The thumbnail call wraps the path in a tagged resource and asks for JPEG, which is why
    // reportedExtension answers "jpg" even when the source is a png.
    if (type != kCSDropboxDownloadThumbnail)
        return {{QStringLiteral("path"), path}};
    return {{QStringLiteral("resource"),
             QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")}, {QStringLiteral("path"), path}}},
            {QStringLiteral("format"), QStringLiteral("jpeg")},
            {QStringLiteral("size"), QStringLiteral("w960h640")},
            {QStringLiteral("mode"), QStringLiteral("bestfit")}};
}

} // namespace

uint64_t CSDropboxDownloadRequestTypeForPath(const QString& path)
{
    // Only what follows the last dot counts: "/a/Report.final.DOCX" gives "docx" and so a PDF
    // preview, while "/a/b.tar.gz" gives "gz", which is in no list, and the file itself is
    // fetched. A name without a dot gives an empty suffix and ends the same way.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (listHolds(kImageExtensions, extension))
        return kCSDropboxDownloadThumbnail;
    if (listHolds(kDocumentExtensions, extension))
        return kCSDropboxDownloadPdfPreview;
    if (listHolds(kSpreadsheetExtensions, extension))
        return kCSDropboxDownloadHtmlPreview;
    return kCSDropboxDownloadFile;
}

CSDropboxDownloadRequest::CSDropboxDownloadRequest(QString path, QString rootID)
    : path_(std::move(path)), rootID_(std::move(rootID))
{
}

CSDropboxDownloadRequest::~CSDropboxDownloadRequest() { stop(); }

void CSDropboxDownloadRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "Dropbox download request requires access token credentials");
    QV_ASSERT(!connection_, "Dropbox download request connection is already running");
    // Tested again after the asserts, so that if execution goes on, null tokens are not read and a
    // running connection is not replaced.
    if (!tokens || connection_)
        return;
    // Kept in a member because connectionDidComplete needs it after stop() has dropped the
    // connection; stop() leaves it unchanged.
    requestType_ = CSDropboxDownloadRequestTypeForPath(path_);
    connection_ = std::make_unique<CSDropboxDownloadConnection>();
    connection_->setDelegate(this);
    connection_->startWithURL(DropboxEndpointUrl(DropboxHost::Content, endpointPath(requestType_)),
                              argument(requestType_, path_), tokens->accessToken(), rootID_);
}

void CSDropboxDownloadRequest::stop()
{
    if (!connection_)
        return;
    // The delegate is cleared before the connection stops, so nothing can call back into this
    // request while it is being torn down.
    connection_->setDelegate(nullptr);
    connection_->stop();
    // Safe inside the connection's own call: it touches nothing of itself after calling us.
    connection_.reset();
}

void CSDropboxDownloadRequest::connectionDidComplete(CSDropboxDownloadConnection& connection,
                                                     const QJsonValue& response, const QByteArray& data)
{
    if (&connection != connection_.get())
        return;
    stop();
    // The connection accepts a JSON array as metadata too; the data is then still delivered, but
    // with no extension.
    if (delegate_)
        delegate_->previewRawRequestDidComplete(*this, data,
                                                response.isObject() ? reportedExtension(requestType_) : QString());
}

void CSDropboxDownloadRequest::connectionDidFail(CSDropboxDownloadConnection& connection, const QJsonValue& error,
                                                 int status, const QMap<QString, QString>& httpHeaders)
{
    if (&connection != connection_.get())
        return;
    stop();
    const QString body = DropboxDescribeJson(error);
    QV_LOG("Dropbox download request failed with API error: %s", body.toUtf8().constData());
    if (!delegate_)
        return;
    const CSDropboxHttpErrorResponseData httpError(uint64_t(status), httpHeaders);
    // The order decides: 401 wins whatever the body says, and a body that names a missing path is
    // tested before the 5xx range. Otherwise a 503 becomes an internal server error, as the rate
    // limit is not asked about here, and a 500 falls through to the service error.
    if (httpError.isAuthError()) {
        delegate_->previewRawRequestDidFail(*this, kCSPreviewRawErrorTokenRejected, RequestError{});
    } else if (DropboxIsPathNotFoundError(error)) {
        delegate_->previewRawRequestDidFail(*this, kCSPreviewRawErrorNotFound, RequestError{});
    } else if (httpError.isInternalServerError()) {
        delegate_->previewRawRequestDidFail(*this, kCSPreviewRawErrorInternalServer, RequestError{});
    } else {
        // The reply's text goes in last, so a "%1" or "%2" inside it is not taken for a place to
        // fill.
        const QString message = QStringLiteral("[CSDropboxPreviewRequest] [%1] %2").arg(status).arg(body);
        delegate_->previewRawRequestDidFail(*this, kCSPreviewRawErrorService,
                                            {"CSDropboxPreviewRequest", 1, message.toStdString()});
    }
}

void CSDropboxDownloadRequest::connectionDidFailWithConnectionError(CSDropboxDownloadConnection& connection,
                                                                    const RequestError& error)
{
    if (&connection != connection_.get())
        return;
    stop();
    QV_LOG("Dropbox download request connection failed with error: %s", error.message.c_str());
    // Type 0: the base fails the preview as a lost connection. A reply too
    // large to hold is the service's, and its error says so to the page.
    const bool tooLarge = JsonConnectionReplyWasTooLarge(error);
    if (delegate_)
        delegate_->previewRawRequestDidFail(*this, CSPreviewRawErrorTypeForConnectionFailure(error),
                                            tooLarge ? error : RequestError{});
}

void CSDropboxDownloadRequest::connectionActivityDidHappen(CSDropboxDownloadConnection& connection)
{
    if (&connection == connection_.get() && delegate_)
        delegate_->previewRawRequestActivityDidHappen(*this);
}

} // namespace qv
