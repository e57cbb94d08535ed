#pragma once
// The score: the bytes the user's deletions recovered. After a deletion that
// brings the current streak to 5 GB or more, every registered scope bar
// slides in with a congratulation and a Share menu (X, Threads); the streak
// adds up while the bar shows. The totals live in Score.plist
// ($XDG_DATA_HOME/Quorvanta/): one key, "ScoreManager_score", whose value is
// a masked 20-byte record in Base64 (the two counts and the first date).
// Sharing opens the service's share page in the browser with the text fully
// percent-escaped. Main thread only.

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "sources/ApplicationServices.h"

class QMenu;

namespace qv {
class Command;
}

namespace qv::app {

class ScoreManager;
class ScoreSocialMenu;

// What shows the congratulation: the source page's and the main window's
// scope bars.
class ScoreScopeBarHost {
public:
    virtual ~ScoreScopeBarHost() = default;
    virtual void slideInScopeBar(QObject* bar, bool animated, const QString& message, const QString& splitButtonTitle,
                                 QMenu* splitButtonMenu, std::shared_ptr<Command> closeCommand) = 0;
    virtual void slideOutScopeBar(QObject* bar, bool animated) = 0;
};

class ScoreManagerObserver {
public:
    virtual ~ScoreManagerObserver() = default;
    virtual void scoreManagerDidChangeFirstDate(ScoreManager* manager) = 0;
    virtual void scoreManagerDidChangeRecoveredBytes(ScoreManager* manager) = 0;
};

class ScoreManager final : public QObject, public qv::ScoreManager {
    Q_OBJECT
public:
    enum Media : int { X = 1, Threads = 2 };
    static constexpr const char* kScoreKey = "ScoreManager_score";
    static constexpr const char* kScopeBarDisabledKey = "ScoreManager_isScopeBarDisabled";
    static constexpr int kRecordSize = 20;
    // Keeps the record from reading as plain numbers in the file; not a secret.
    static constexpr uint8_t kRecordMask = 0x5A;

    // Made on first use, also as the sources' score manager.
    static ScoreManager& singleton();
    // A fresh manager for tests (reads the score file and the settings).
    ScoreManager();
    ~ScoreManager() override;

    void addScopeBar(QObject* bar, ScoreScopeBarHost* host);
    void removeScopeBar(QObject* bar);
    void deletionDidCompleteRecoveringBytes(uint64_t bytes, uint16_t sizeMathBase, bool hasErrors) override;

    void congratulateWithMessage(const QString& message, uint32_t sizeMathBase);
    Q_INVOKABLE void dismissScopeBarAction(QObject* sender);
    void dismissScopeBar();
    void disableScopeBar();
    void setScopeBarDisabled(bool disabled);
    bool isScopeBarDisabled() const { return isScopeBarDisabled_; }
    bool isScopeBarShowing() const { return isScopeBarShowing_; }

    void shareMessage(const QString& message, int media);
    void shareRecoveredBytesWithSizeMathBase(uint32_t sizeMathBase, int media);
    void shareTotalRecoveredBytes(int media);
    static QUrl shareURL(const QString& message, int media);

    void addObserver(ScoreManagerObserver* observer);
    void removeObserver(ScoreManagerObserver* observer);
    uint64_t recoveredBytes() const { return recoveredBytes_; }
    uint64_t totalRecoveredBytes() const { return totalRecoveredBytes_; }
    QDate firstDate() const { return firstDate_; }

    static QString provideScorePath(bool shouldCreate);
    void loadScore();
    void saveScore() const;
    void loadPreferences();
    void savePreferences() const;
    // The record as stored (masked, Base64) and back; a record of another
    // length than 20 bytes is refused.
    static QByteArray encodeRecord(uint64_t recovered, uint64_t total, QDate firstDate);
    static bool decodeRecord(const QByteArray& base64, uint64_t& recovered, uint64_t& total, QDate& firstDate);

    // Tests replace the browser.
    void setURLOpener(std::function<bool(const QUrl&)> opener) { openURL_ = std::move(opener); }
    QMenu* scopeBarButtonMenu() const { return scopeBarButtonMenu_.get(); }

private:
    struct Registration {
        QPointer<QObject> bar;
        ScoreScopeBarHost* host;
    };
    std::vector<Registration> scopeBars_;
    std::unique_ptr<QMenu> scopeBarButtonMenu_;
    ScoreSocialMenu* socialMenu_ = nullptr;
    std::vector<ScoreManagerObserver*> observers_;
    QDate firstDate_;
    bool isScopeBarShowing_ = false;
    uint64_t recoveredBytes_ = 0;
    uint64_t totalRecoveredBytes_ = 0;
    bool isScopeBarDisabled_ = false;
    std::function<bool(const QUrl&)> openURL_;
};

} // namespace qv::app
