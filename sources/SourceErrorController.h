#pragma once
// What a source controller tells its error controller: scans and deletions
// that start, end, fail or are cancelled. The error controllers of volumes,
// folders and cloud accounts turn these into the row's error state and the
// report page's error bar. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

struct RequestError;

class SourceErrorController {
public:
    virtual ~SourceErrorController() = default;

    virtual void scanningDidStart() = 0;
    virtual void scanningDidCancel() = 0;
    virtual void scanningDidCompleteWillView(bool willView) = 0;
    // Returns the message the row shows (handed to the scan queue's failure
    // notification).
    virtual std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error)
        = 0;
    virtual void viewingDidStart() = 0;
    virtual void deletionDidStart() = 0;
    virtual void deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted) = 0;
};

} // namespace qv
