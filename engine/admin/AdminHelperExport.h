#pragma once
// The exported side of AdminHelperProtocol: decodes each call from its
// message, checks every argument, calls the implementation (the helper's
// AdminHelper) and writes its reply back. A call with an unknown operation,
// malformed or trailing arguments, or the wrong kind (a reply awaited where
// the operation has none, or the other way round) is refused, which ends the
// connection.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"

#include <memory>

namespace qv {

class AdminHelperExport final : public IpcExportedObject {
public:
    explicit AdminHelperExport(std::shared_ptr<AdminHelperProtocol> target);

    bool handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply) override;
    // Each operation's arguments are bounded (a model deletion's by its
    // names' bound): a larger call is refused from its header on, before its
    // bytes are kept.
    uint32_t maxArgumentsLength(uint32_t operation) const override;
    bool isBackgroundCall(uint32_t operation) const override;

private:
    std::shared_ptr<AdminHelperProtocol> target_;
};

} // namespace qv
