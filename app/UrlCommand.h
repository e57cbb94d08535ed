#pragma once
// Commands that other programs send through the application's URL scheme:
// "quorvanta:" followed by a command name and, after "?", key=value pairs
// joined by "&". The scheme and the name are compared without case; the one
// command is "scan", whose "path" names the folder to scan. The URLs reach
// the running instance as launch arguments (InstanceHandOver), from another
// program whose working folder the instance does not know: the path must be
// absolute. A key given twice is refused rather than one of them guessed,
// and so is a path holding a NUL character ("%00"), which no path can.

#include <QString>

#include "window/PathRefusal.h"

#include <cstdint>
#include <memory>

namespace qv::app {

class UrlCommandProtocol {
public:
    // Answers of commandType.
    static constexpr uint64_t kNothingDone = 0;
    static constexpr uint64_t kScanCommand = 2;

    virtual ~UrlCommandProtocol() = default;
    virtual uint64_t commandType() const = 0;
    // Whether the command is complete enough to run.
    virtual bool executeBeforeWindowActivation() = 0;
    // Runs it; whether it succeeded.
    virtual bool executeAfterWindowActivation() = 0;
};

class ScanFolderUrlCommand final : public UrlCommandProtocol {
public:
    // Null for an empty path.
    static std::unique_ptr<ScanFolderUrlCommand> newWithPath(const QString& path);

    const QString& path() const { return path_; }
    uint64_t commandType() const override { return kScanCommand; }
    bool executeBeforeWindowActivation() override { return !path_.isEmpty(); }
    // The main window scans the folder (finding or making its source); a
    // refused folder shows in the window's yellow bar.
    bool executeAfterWindowActivation() override;
    // Why the last run took nothing; None after a scan started.
    window::PathRefusal refusal() const { return refusal_; }

private:
    explicit ScanFolderUrlCommand(QString path) : path_(std::move(path)) {}
    QString path_;
    window::PathRefusal refusal_ = window::PathRefusal::None;
};

class UrlCommandFactory {
public:
    static constexpr const char* kScheme = "quorvanta";

    static bool supportsUrlScheme(const QString& scheme);
    // The command a URL asks for, or null (another scheme, an unknown
    // command, no usable arguments) with the reason in `refusal`.
    static std::unique_ptr<UrlCommandProtocol> factoryCommandWithUrl(const QString& url,
                                                                     window::PathRefusal* refusal = nullptr);
};

} // namespace qv::app
