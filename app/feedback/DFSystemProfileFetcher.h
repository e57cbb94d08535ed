#pragma once
// Collects the system profile a report may carry by running our own tool,
// quorvanta-sysprofile (beside the application), with the selected type
// names, "-detailLevel" and "mini". The answer always comes through the
// delegate, once per fetch: with the tool's output, or with no profile when
// the tool is missing, fails or outlives its time limit (it is then killed).

#include <QObject>

#include "app/feedback/DFSystemProfileTypes.h"
#include <QString>

#include <cstdint>
#include <optional>

class QProcess;
class QTimer;

namespace qv {

class DFSystemProfileFetcher;

class DFSystemProfileFetcherDelegate {
public:
    virtual ~DFSystemProfileFetcherDelegate() = default;
    virtual void systemProfileFetcherDidFinish(DFSystemProfileFetcher* fetcher) = 0;
};

class DFSystemProfileFetcher final : public QObject {
    Q_OBJECT
public:
    // Card reader, disc burning, FireWire, displays, hardware, Serial ATA,
    // software and Thunderbolt.
    static constexpr uint64_t kApplicationDataTypes = 0x10C000188820ull;
    static constexpr int kDataTypeCount = DFSystemProfileTypeCount;
    static constexpr double kDefaultTimeLimit = 10.0;

    explicit DFSystemProfileFetcher(QObject* parent = nullptr);
    ~DFSystemProfileFetcher() override;

    static bool canFetch() { return true; }
    // The tool's argument vector for a mask: the selected names in list order,
    // then "-detailLevel" and "mini".
    static QStringList argumentsForDataTypes(uint64_t dataTypes);
    static const char* dataTypeName(int bit);
    static QString defaultToolPath();

    void setToolPath(const QString& path) { toolPath_ = path; }
    void setTimeLimit(double seconds) { timeLimit_ = seconds; }
    void setDelegate(DFSystemProfileFetcherDelegate* delegate) { delegate_ = delegate; }
    DFSystemProfileFetcherDelegate* delegate() const { return delegate_; }

    void fetchDataTypes(uint64_t dataTypes);
    // Kills a running tool; the delegate hears nothing more of this fetch.
    void cancel();

    // Null when there is none.
    const QString& profile() const { return profile_; }
    bool isDoneFetching() const { return isDoneFetching_; }
    bool isFetching() const { return process_ != nullptr; }

private:
    void complete(const QString& failure);
    void stopProcess();

    QString toolPath_;
    double timeLimit_ = kDefaultTimeLimit;
    DFSystemProfileFetcherDelegate* delegate_ = nullptr;
    QProcess* process_ = nullptr;
    QTimer* limit_ = nullptr;
    QString profile_;
    uint64_t dataTypes_ = 0;
    bool isDoneFetching_ = false;
};

} // namespace qv
