#pragma once
// A settings file far larger than any this application writes (edited, or
// filled by another program) would keep QSettings parsing for minutes, with
// hundreds of megabytes resident and no window, before anything else runs.
// At start, before anything reads the settings, such a file is moved aside
// to a name beside it ("Quorvanta.conf.too-large", then "...too-large-2", ...:
// an earlier one is never replaced) and the application starts with its
// defaults; once the window shows, a message box names both files. Nothing is
// deleted. When it cannot be moved, this run reads and writes its settings in
// a private temporary folder instead, and the message says so.

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace qv::app {

// The application writes a few kilobytes; a megabyte leaves room for long
// lists of starred folders and accounts and still reads at once.
inline constexpr qint64 kSettingsFileSizeBound = qint64(1) << 20;

struct OversizedSettings {
    QString file;     // the file that was not read
    qint64 size = 0;
    QString movedTo;  // where it is now; empty when it could not be moved
    QString failure;  // why it could not be moved
};

// Where QSettings keeps the user's settings of this application
// ($XDG_CONFIG_HOME/<organisation>/<application>.conf).
QString userSettingsFilePath();

// Moves `path` aside when it is larger than `bound`; nothing when it is not
// (or is missing).
std::optional<OversizedSettings> setAsideOversizedSettingsFile(const QString& path,
                                                               qint64 bound = kSettingsFileSizeBound);

// Both of the above for the user's settings file, at start, before anything
// reads it: a file that could not be moved is left alone and this run's
// settings go to a temporary folder that `runFolder` keeps (and removes at
// the end). Logged.
std::optional<OversizedSettings> boundUserSettingsFile(std::unique_ptr<QTemporaryDir>& runFolder);

// The message box's title and message.
QString oversizedSettingsTitle();
QString oversizedSettingsMessage(const OversizedSettings& outcome);

// The message box over the main window, non-modal (main thread, once the
// window shows).
void showOversizedSettingsAlert(const OversizedSettings& outcome);

} // namespace qv::app
