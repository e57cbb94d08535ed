/*
 * Fetches a file's content with a single GET and sorts the outcome into one of three subclass
 * handlers: the bytes, a status with whatever the body can be read as, or a connection error.
 */
#include "cloud/requests/CSContentDownloadRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "platform/core/Assert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace qv {

void CSContentDownloadRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    // Null credentials give null here too, so both cases end below without a request.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "%s", wrongCredentialsText());
    if (!tokens)
        return;
    startConnection(alreadyRunningText(), contentUrl(), {}, kHttpMethodGet, tokens->accessToken());
}

void CSContentDownloadRequest::endpointDidReply(const Reply& reply)
{
    if (reply.status == 200) {
        contentDidArrive(reply.rawData);
        return;
    }
    if (reply.rawData.isEmpty()) {
        contentDidFailWithStatus(reply.status, QJsonValue(), false);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.rawData, &parseError);
    // A 500 with the body {"error":1} is passed on here; a 502 with an HTML page fails to parse
    // and goes on as text.
    if (parseError.error == QJsonParseError::NoError && (document.isObject() || document.isArray())) {
        contentDidFailWithStatus(reply.status,
                                 document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
                                 true);
        return;
    }
    // Stateless makes a sequence cut off at the end count as an error. The conversion to QString
    // is what runs the decoder, so hasError() has to be read after it.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(reply.rawData);
    contentDidFailWithStatus(reply.status, decoder.hasError() ? QJsonValue() : QJsonValue(text), false);
}

void CSContentDownloadRequest::endpointDidFail(const RequestError& error, const QByteArray&)
{
    contentDidFailWithConnectionError(error);
}

} // namespace qv
