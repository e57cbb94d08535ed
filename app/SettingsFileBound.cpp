/*
 * Keeps an oversized settings file from being parsed at start. The size alone is checked, then the
 * file is renamed, and if that fails QSettings is pointed at a temporary folder; the returned
 * outcome later supplies the text of the message box. The organisation and application names must
 * be set beforehand, because the path is built from them.
 */
#include "app/SettingsFileBound.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "window/MainWindowController.h"

namespace qv::app {

namespace {

std::string text(const char* key) { return localizedString("Settings", key); }

// Names tried beside the file before giving up.
constexpr int kMaxAsideNames = 100;

} // namespace

QString userSettingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() + QStringLiteral(".conf");
}

std::optional<OversizedSettings> setAsideOversizedSettingsFile(const QString& path, qint64 bound)
{
    const QFileInfo info(path);
    // A file of exactly the bound stays: with the default, 1048576 bytes pass and 1048577 are
    // moved. A folder or a missing path is left alone as well.
    if (!info.isFile() || info.size() <= bound)
        return std::nullopt;
    OversizedSettings outcome{path, info.size(), {}, {}};
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 1; attempt <= kMaxAsideNames; ++attempt) {
        const QString name = path + QStringLiteral(".too-large") +
                             (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
        // Never over an earlier file set aside: that too is the user's.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(name).constData(), RENAME_NOREPLACE) == 0) {
            outcome.movedTo = name;
            return outcome;
        }
        // Only a taken name is worth another try; an error such as a read-only folder would meet
        // every other name too. RENAME_NOREPLACE makes the check and the rename one step, so a
        // file that appears in between is not overwritten.
        if (errno != EEXIST) {
            outcome.failure = QString::fromLocal8Bit(std::strerror(errno));
            return outcome;
        }
    }
    // Reached only when all 100 names, the plain one and "-2" to "-100", are taken.
    outcome.failure = QString::fromLocal8Bit(std::strerror(EEXIST));
    return outcome;
}

std::optional<OversizedSettings> boundUserSettingsFile(std::unique_ptr<QTemporaryDir>& runFolder)
{
    std::optional<OversizedSettings> outcome = setAsideOversizedSettingsFile(userSettingsFilePath());
    if (!outcome)
        return outcome;
    const QByteArray file = QFile::encodeName(outcome->file);
    // An empty movedTo is what marks a failed move, here and in the message.
    if (!outcome->movedTo.isEmpty()) {
        QV_LOG("Settings: %s held %lld bytes and was not read; it was moved to %s", file.constData(),
               static_cast<long long>(outcome->size), QFile::encodeName(outcome->movedTo).constData());
        return outcome;
    }
    QV_LOG("Settings: %s held %lld bytes and was not read; it could not be moved aside (%s) and this run keeps its "
           "settings in a temporary folder", file.constData(), static_cast<long long>(outcome->size),
           outcome->failure.toLocal8Bit().constData());
    // The caller has to keep runFolder for as long as settings are used, since its destructor
    // deletes the folder. setPath() does not affect QSettings objects that already exist, so none
    // may be made for these settings before this point.
    runFolder = std::make_unique<QTemporaryDir>();
    if (runFolder->isValid())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runFolder->path());
    return outcome;
}

QString oversizedSettingsTitle()
{
    return QString::fromStdString(text("Settings_TooLarge_Title"));
}

QString oversizedSettingsMessage(const OversizedSettings& outcome)
{
    std::string message = insertIntoFormat(text("Settings_TooLarge_Message"), outcome.file.toStdString());
    message += ' ';
    message += outcome.movedTo.isEmpty()
                   ? insertIntoFormat(text("Settings_TooLarge_NotMoved"), outcome.failure.toStdString())
                   : insertIntoFormat(text("Settings_TooLarge_MovedAside"), outcome.movedTo.toStdString());
    return QString::fromStdString(message);
}

void showOversizedSettingsAlert(const OversizedSettings& outcome)
{
    window::MainWindowController* main = window::MainWindowController::shared();
    // Without a main window no box appears, and the log is the only report.
    if (!main)
        return;
    // Not a sheet: nothing the window offers (Ctrl+Q above all) waits for it.
    auto* box = new QMessageBox(QMessageBox::Warning, oversizedSettingsTitle(), oversizedSettingsMessage(outcome),
                                QMessageBox::NoButton, main->window());
    box->addButton(QString::fromStdString(text("Settings_OK")), QMessageBox::AcceptRole);
    // show() returns at once, so the box has to free itself when it is closed; if the window goes
    // first, it deletes the box as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace qv::app
