/*
 * Runs one helper process at a time and turns its end, whatever the cause, into a single call of
 * complete(). fetchDataTypes() starts a timer and the tool; the first of start failure, exit or
 * timeout reaches complete(), which clears the profile on failure, tears both down and then tells
 * the delegate. stopProcess() is the teardown shared by a new fetch, a cancel, an answer and the
 * destructor, and a non-null process_ marks a fetch in progress.
 */
#include "app/feedback/DFSystemProfileFetcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "app/feedback/DFSystemProfileTypes.h"
#include "platform/core/Log.h"

namespace qv {


DFSystemProfileFetcher::DFSystemProfileFetcher(QObject* parent) : QObject(parent), toolPath_(defaultToolPath()) {}

DFSystemProfileFetcher::~DFSystemProfileFetcher()
{
    delegate_ = nullptr;
    stopProcess();
}

const char* DFSystemProfileFetcher::dataTypeName(int bit)
{
    return bit >= 0 && bit < kDataTypeCount ? DFSystemProfileTypeNames[bit] : nullptr;
}

QStringList DFSystemProfileFetcher::argumentsForDataTypes(uint64_t dataTypes)
{
    QStringList arguments;
    // uint64_t(1) keeps the shift in range for bits above 31. A mask of 0x20 has only bit 5 set
    // and gives SPCardReaderDataType, -detailLevel, mini.
    for (int bit = 0; bit < kDataTypeCount; ++bit)
        if (dataTypes & (uint64_t(1) << bit))
            arguments << QString::fromLatin1(DFSystemProfileTypeNames[bit]);
    arguments << QStringLiteral("-detailLevel") << QStringLiteral("mini");
    return arguments;
}

QString DFSystemProfileFetcher::defaultToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvanta-sysprofile");
}

void DFSystemProfileFetcher::fetchDataTypes(uint64_t dataTypes)
{
    stopProcess();
    dataTypes_ = dataTypes;
    isDoneFetching_ = false;
    profile_ = QString();
    if (!QFileInfo(toolPath_).isExecutable()) {
        complete(QStringLiteral("no profile tool at %1").arg(toolPath_));
        return;
    }
    process_ = new QProcess(this);
    process_->setProgram(toolPath_);
    process_->setArguments(argumentsForDataTypes(dataTypes));
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // The lambdas compare this copy with process_, so a late signal from a replaced process is
    // ignored.
    QProcess* process = process_;
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished(), which handles them.
        if (process != process_ || error != QProcess::FailedToStart)
            return;
        complete(process->errorString());
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != process_)
            return;
        if (status != QProcess::NormalExit || code != 0) {
            complete(QStringLiteral("the profile tool ended with status %1").arg(code));
            return;
        }
        profile_ = QString::fromUtf8(process->readAllStandardOutput());
        complete({});
    });
    // Without a bound a hung tool would hold a report back for ever.
    limit_ = new QTimer(this);
    limit_->setSingleShot(true);
    connect(limit_, &QTimer::timeout, this, [this] {
        complete(QStringLiteral("the profile tool did not finish within %1 s").arg(timeLimit_));
    });
    limit_->start(int(timeLimit_ * 1000.0));
    process_->start();
}

void DFSystemProfileFetcher::complete(const QString& failure)
{
    if (!failure.isEmpty()) {
        QV_LOG("Failed to fetch system profile: %s", qPrintable(failure));
        profile_ = QString();
    }
    // Torn down before the delegate is told, so that its callback may start another fetch.
    stopProcess();
    isDoneFetching_ = true;
    if (delegate_)
        delegate_->systemProfileFetcherDidFinish(this);
}

void DFSystemProfileFetcher::cancel()
{
    stopProcess();
}

void DFSystemProfileFetcher::stopProcess()
{
    if (limit_) {
        limit_->stop();
        limit_->deleteLater();
        limit_ = nullptr;
    }
    if (QProcess* process = std::exchange(process_, nullptr)) {
        // Disconnected before the kill, since waitForFinished() would otherwise emit finished()
        // into this object.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
        // Deleted later, because this can run inside a signal of the process itself.
        process->deleteLater();
    }
}

} // namespace qv
