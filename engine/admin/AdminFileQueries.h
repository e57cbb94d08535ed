#pragma once
// The single-path queries that fall back on the helper when the user cannot
// read a path (HardLinkCountAtPathWithHelper and its kin, FileUtilities.h):
// the helper is asked through AdminController's proxy and the caller waits
// for the reply in one-second slices, giving up with the neutral answer as
// soon as the helper is no longer running. AdminController::singleton()
// installs one for itself.

#include "engine/utilities/FileUtilities.h"

namespace qv {

class AdminController;

class AdminFileQueries final : public PrivilegedFileQueries {
public:
    explicit AdminFileQueries(AdminController& controller);

    bool isRunning() override;
    uint32_t hardLinkCountAtPath(const std::string& path, uint64_t* outFileID, uint32_t* outDeviceID) override;
    uint32_t cloneCountAtPath(const std::string& path, uint64_t* outCloneID, uint32_t* outDeviceID) override;
    bool isPackageAtPath(const std::string& path) override;

private:
    AdminController& controller_;
};

} // namespace qv
