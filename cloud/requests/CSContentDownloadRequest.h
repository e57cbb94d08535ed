#pragma once
// The download of one file's bytes for a preview. The exchange goes through
// JsonConnection, so redirects (the services send downloads to a storage
// host) follow its rules: the Authorization header never reaches another
// origin and HTTPS never drops to HTTP. Status 200 delivers the body as it
// came; any other status passes on a JSON reply (the service's error), else
// the body as text, else nothing.
//
// Main thread only. Every handler is called last.

#include "cloud/requests/CSJsonEndpointRequest.h"

#include <memory>

namespace qv {

class CSCredentials;

class CSContentDownloadRequest : public CSJsonEndpointRequest {
public:
    // Credentials other than access-token credentials are a programming error.
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials);
    void stop() { stopConnection(); }

protected:
    CSContentDownloadRequest() { setKeepsRawData(true); }

    virtual const char* alreadyRunningText() const = 0;
    virtual const char* wrongCredentialsText() const = 0;
    virtual QString contentUrl() const = 0;

    virtual void contentDidArrive(const QByteArray& data) = 0;
    // rawReply: the JSON reply when isJson, else the body as text, or null
    // without a body.
    virtual void contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson) = 0;
    virtual void contentDidFailWithConnectionError(const RequestError& error) = 0;
    virtual void contentActivityDidHappen() = 0;

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;
    void endpointActivityDidHappen() override { contentActivityDidHappen(); }
};

} // namespace qv
