/*
 * Plays back scan scripts in place of a real cloud service. The account picks a script and wraps
 * it in a request; start() runs it at once or leaves it to the test to call finish(). A successful
 * scan fills the builder on the builder queue and then hops to the main queue, where report()
 * tells the delegate. A failing one skips the build but still reports through the main queue, so
 * the delegate is not called from inside start().
 */
#include "cloud/tests/support/FakeCloudService.h"

#include "cloud/accounts/CSCredentials.h"

namespace qv::test {

FakeServiceScanRequest::FakeServiceScanRequest(FakeScanScript script, std::shared_ptr<CSScanBuilderProtocol> builder,
                                 dispatch::Queue queue, uint64_t total)
    : totalBytes(total), script_(std::move(script)), builder_(std::move(builder)), queue_(std::move(queue)),
      counter_(std::make_shared<AbsoluteProgressCounter>(total))
{
}

void FakeServiceScanRequest::setTotalBytes(uint64_t total)
{
    totalBytes = total;
    // This replaces the counter, so a pointer taken earlier from progressCounter() no longer
    // belongs to this request. Call it before finish(), whose job keeps the counter it found.
    counter_ = std::make_shared<AbsoluteProgressCounter>(total);
}

void FakeServiceScanRequest::start()
{
    started = true;
    if (!script_.holdUntilFinished)
        finish();
}

void FakeServiceScanRequest::finish()
{
    // The queued work holds a weak reference, so it does not keep the request alive, and a request
    // released in the meantime reports nothing.
    std::weak_ptr<FakeServiceScanRequest> weak = weak_from_this();
    if (script_.failWithType != 0) {
        dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock())
                self->report();
        });
        return;
    }
    // Built on the builder queue, then reported on the main thread: the
    // hand-over a real service scan makes.
    auto builder = builder_;
    auto build = script_.build;
    auto counter = counter_;
    // The job gets its own copies and does not touch the request's members on the builder queue;
    // the result of the queue check travels back by value and is stored on the main thread.
    queue_.async([weak, builder, build, counter, queue = queue_] {
        if (build)
            build(*builder);
        // Sizes come first, because the sort and the progress step both use them.
        builder->calculateSizeInBytesRecursively();
        builder->sortChildItemsBySizeRecursively();
        counter->atomicallyUpdateAbsoluteProgressWithIncrement(builder->topmostDirectory().sizeInBytes());
        const bool onQueue = queue.isCurrent();
        dispatch::Queue::main().async([weak, onQueue] {
            if (auto self = weak.lock()) {
                self->builtOnBuilderQueue = onQueue;
                self->report();
            }
        });
    });
}

void FakeServiceScanRequest::report()
{
    if (stopped || !delegate_)
        return;
    // A delegate may release its request or call stop() inside a callback. The local reference
    // keeps the object alive until the end, and the check is repeated before each further
    // callback.
    const auto keep = shared_from_this();
    if (script_.reauthorizeWith)
        delegate_->scanRequestDidReauthorize(*this, script_.reauthorizeWith);
    if (stopped || !delegate_)
        return;
    if (script_.reportActivity)
        delegate_->scanRequestActivityDidHappen(*this);
    if (stopped || !delegate_)
        return;
    if (script_.failWithType != 0)
        delegate_->scanRequestDidFail(*this, RequestError{"FakeScanRequestError", 2, "The fake service failed."},
                                      script_.failWithType);
    else
        delegate_->scanRequestDidComplete(*this);
}

std::shared_ptr<CSCredentials> FakeServiceAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

std::shared_ptr<CSScanRequestProtocol> FakeServiceAccount::factoryScanRequest(
    const QString& parentID, uint64_t parentTag, bool isTopmostDirectory, bool insideTrash,
    std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue builderQueue, uint64_t totalBytes)
{
    // The call is recorded before the refusal below, so tests also see calls that got no request.
    scanCalls.push_back({parentID, parentTag, isTopmostDirectory, insideTrash, totalBytes});
    if (scanScripts.empty() || !credentials())
        return nullptr;
    // With two scripts, the first, second and third requests take index 0, 1 and 1. The empty case
    // has returned above, so size() - 1 cannot wrap around.
    const size_t index = std::min(scanRequests.size(), scanScripts.size() - 1);
    auto request = std::make_shared<FakeServiceScanRequest>(scanScripts[index], std::move(builder), std::move(builderQueue),
                                                      totalBytes);
    scanRequests.push_back(request);
    return request;
}

} // namespace qv::test
