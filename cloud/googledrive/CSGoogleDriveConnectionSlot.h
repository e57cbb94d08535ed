#pragma once
// The one connection of a Google Drive request: started with the request as
// its delegate, stopped quietly, and handed over when it ends, so that the
// request can be dropped inside its own delegate call while the connection
// still lives on the caller's stack.

#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <memory>

namespace qv {

class CSGoogleDriveConnectionSlot {
public:
    CSGoogleDriveConnectionSlot() = default;
    ~CSGoogleDriveConnectionSlot() { stop(); }
    CSGoogleDriveConnectionSlot(const CSGoogleDriveConnectionSlot&) = delete;
    CSGoogleDriveConnectionSlot& operator=(const CSGoogleDriveConnectionSlot&) = delete;

    void start(std::unique_ptr<JsonConnection> connection, JsonConnectionDelegate* delegate)
    {
        stop();
        connection_ = std::move(connection);
        connection_->setDelegate(delegate);
        connection_->start();
    }
    // No delegate call follows.
    void stop()
    {
        if (!connection_)
            return;
        connection_->setDelegate(nullptr);
        connection_->stop();
        connection_.reset();
    }
    bool isRunning() const { return static_cast<bool>(connection_); }
    JsonConnection* get() const { return connection_.get(); }
    // The connection that ended, when it is this slot's (else null: a stale
    // call to ignore); it no longer calls anyone.
    std::unique_ptr<JsonConnection> takeFinished(JsonConnection& connection)
    {
        if (&connection != connection_.get())
            return nullptr;
        connection_->setDelegate(nullptr);
        return std::move(connection_);
    }

private:
    std::unique_ptr<JsonConnection> connection_;
};

// The error of a dropped connection: the table's text with the connection's
// message, the failure reason kept.
RequestError CSGoogleDriveConnectionError(const char* domain, const char* table, const char* key,
                                          const RequestError& error);

} // namespace qv
