/*
 * Counts the bytes recovered by deletions, keeps the latest streak, the total and the first date
 * on disk, and announces each result. A finished deletion updates the counters, saves them, slides
 * a message into the registered scope bars and then tells the observers. isScopeBarShowing_ ties
 * these together: it decides whether the next deletion extends the streak, and every dismissal
 * clears it. The sharing methods turn the counters into a message, open a web address for it and
 * dismiss the bars.
 */
#include "app/score/ScoreManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

#include "app/AppInfo.h"
#include "app/score/ScoreMessageFactory.h"
#include "app/score/ScoreSocialMenu.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "uikit/styles/Command.h"

namespace qv::app {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("MainWindow", key));
}

// Writes the lowest byte first: 0x1234 in two bytes becomes 34 12. The record must already be long
// enough.
void putLittleEndian(QByteArray& record, int at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        record[at + i] = char((value >> (8 * i)) & 0xFF);
}

uint64_t getLittleEndian(const QByteArray& record, int at, int bytes)
{
    uint64_t value = 0;
    // The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes of the value.
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(uint8_t(record[at + i])) << (8 * i);
    return value;
}

// Returns the text of the string element that follows the score's key. A file that cannot be
// opened, is over 64 KiB or lacks the entry gives an empty result, which sends loadScore() to the
// settings.
QByteArray readScoreValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return {};
    QXmlStreamReader xml(&file);
    bool nextIsScore = false;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("key")) {
            nextIsScore = xml.readElementText() == QLatin1String(ScoreManager::kScoreKey);
        } else if (xml.name() == QLatin1String("string") && nextIsScore) {
            return xml.readElementText().toLatin1();
        } else if (xml.name() != QLatin1String("plist") && xml.name() != QLatin1String("dict")) {
            // Another element between the key and its string breaks the pair, so a later string is
            // not taken for the score.
            nextIsScore = false;
        }
    }
    return {};
}

} // namespace

ScoreManager& ScoreManager::singleton()
{
    static ScoreManager* shared = [] {
        auto* manager = new ScoreManager;
        // The same object also serves callers that know only the base class qv::ScoreManager; the
        // destructor withdraws it there, if it is still the one registered.
        qv::ScoreManager::setSingleton(manager);
        return manager;
    }();
    return *shared;
}

ScoreManager::ScoreManager()
    : openURL_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    loadPreferences();
    loadScore();
}

ScoreManager::~ScoreManager()
{
    if (qv::ScoreManager::singleton() == this)
        qv::ScoreManager::setSingleton(nullptr);
}

void ScoreManager::addScopeBar(QObject* bar, ScoreScopeBarHost* host)
{
    scopeBars_.push_back({bar, host});
}

void ScoreManager::removeScopeBar(QObject* bar)
{
    // Entries whose bar is null are swept out along with the one asked for.
    scopeBars_.erase(std::remove_if(scopeBars_.begin(), scopeBars_.end(),
                                    [bar](const Registration& r) { return r.bar == bar || !r.bar; }),
                     scopeBars_.end());
}

// With 100 bytes recovered and the message still showing, 50 more make a streak of 150; once it is
// dismissed, the same 50 start a new streak at 50. The total grows by 50 either way.
void ScoreManager::deletionDidCompleteRecoveringBytes(uint64_t bytes, uint16_t sizeMathBase, bool)
{
    // A streak adds up while its congratulation is on screen.
    recoveredBytes_ = isScopeBarShowing_ ? recoveredBytes_ + bytes : bytes;
    totalRecoveredBytes_ += bytes;
    // Must come before saveScore(), which writes nothing without a valid date.
    if (!firstDate_.isValid())
        firstDate_ = QDate::currentDate();
    saveScore();
    if (!scopeBars_.empty() && !isScopeBarDisabled_)
        congratulateWithMessage(ScoreMessageFactory::factoryScopeMessageForRecoveredBytes(recoveredBytes_, sizeMathBase),
                                sizeMathBase);
    // The loops run over a copy, so an observer may add or remove observers from its callback
    // without upsetting them.
    const auto observers = observers_;
    for (ScoreManagerObserver* observer : observers)
        observer->scoreManagerDidChangeFirstDate(this);
    for (ScoreManagerObserver* observer : observers)
        observer->scoreManagerDidChangeRecoveredBytes(this);
}

void ScoreManager::congratulateWithMessage(const QString& message, uint32_t sizeMathBase)
{
    // A null message means there is nothing to congratulate for, so a bar still showing from
    // before is taken away too.
    if (message.isNull()) {
        dismissScopeBar();
        return;
    }
    if (!scopeBarButtonMenu_) {
        scopeBarButtonMenu_ = std::make_unique<QMenu>();
        socialMenu_ = new ScoreSocialMenu(scopeBarButtonMenu_.get(), false, 0, scopeBarButtonMenu_.get());
        scopeBarButtonMenu_->addSeparator();
        connect(scopeBarButtonMenu_->addAction(text("Main_Scopebar_Score_Button_Disable")), &QAction::triggered, this,
                [this] { disableScopeBar(); });
        connect(scopeBarButtonMenu_->addAction(text("Main_Scopebar_Score_Button_Close")), &QAction::triggered, this,
                [this] { dismissScopeBarAction(nullptr); });
    }
    // The menu is built once and reused, so the size base has to be set again for each message.
    socialMenu_->setMathBase(sizeMathBase);
    // The method is named by a string, so renaming dismissScopeBarAction() means changing it here
    // as well.
    const auto close = Command::commandWithTarget(this, "dismissScopeBarAction");
    for (const Registration& registration : scopeBars_) {
        if (!registration.bar)
            continue;
        // Set only when a bar is really there to show the message; otherwise the next deletion
        // starts a new streak.
        isScopeBarShowing_ = true;
        registration.host->slideInScopeBar(registration.bar, true, message, text("Main_Scopebar_Score_Button_Share"),
                                           scopeBarButtonMenu_.get(), close);
    }
}

void ScoreManager::dismissScopeBarAction(QObject*)
{
    dismissScopeBar();
}

void ScoreManager::dismissScopeBar()
{
    for (const Registration& registration : scopeBars_)
        if (registration.bar)
            registration.host->slideOutScopeBar(registration.bar, true);
    isScopeBarShowing_ = false;
}

void ScoreManager::disableScopeBar()
{
    isScopeBarDisabled_ = true;
    dismissScopeBar();
}

void ScoreManager::setScopeBarDisabled(bool disabled)
{
    if (disabled == isScopeBarDisabled_)
        return;
    isScopeBarDisabled_ = disabled;
    savePreferences();
}

// The text "50% & up" is sent as "50%25%20%26%20up". An unknown medium gives an empty address,
// which shareMessage() does not open.
QUrl ScoreManager::shareURL(const QString& message, int media)
{
    // Everything but unreserved characters is escaped: a "#" or "&" in the
    // text cannot end it early.
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(message));
    switch (media) {
    case X: return QUrl(QStringLiteral("https://x.com/intent/tweet?text=") + escaped, QUrl::StrictMode);
    case Threads: return QUrl(QStringLiteral("https://www.threads.net/intent/post?text=") + escaped, QUrl::StrictMode);
    default: QV_ASSERT(false, "Unknown social media"); return {};
    }
}

void ScoreManager::shareMessage(const QString& message, int media)
{
    const QUrl url = shareURL(message, media);
    if (url.isValid() && openURL_)
        openURL_(url);
    // The bars go away whether or not an address was opened, which also ends the streak.
    dismissScopeBar();
}

void ScoreManager::shareRecoveredBytesWithSizeMathBase(uint32_t sizeMathBase, int media)
{
    if (recoveredBytes_ == 0)
        return;
    const QString message = ScoreMessageFactory::factoryShareMessageForRecoveredBytes(recoveredBytes_, sizeMathBase);
    if (!message.isNull())
        shareMessage(message, media);
}

void ScoreManager::shareTotalRecoveredBytes(int media)
{
    if (totalRecoveredBytes_ == 0)
        return;
    shareMessage(ScoreMessageFactory::factoryAboutShareMessageForTotalRecoveredBytes(totalRecoveredBytes_, 1000), media);
}

void ScoreManager::addObserver(ScoreManagerObserver* observer)
{
    // Adding an observer twice has no effect, so it is told once per change and one removal is
    // enough.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ScoreManager::removeObserver(ScoreManagerObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

QString ScoreManager::provideScorePath(bool shouldCreate)
{
    return QString::fromStdString(AppInfo::provideApplicationSupportPath(false, shouldCreate)) +
           QStringLiteral("/Score.plist");
}

// Lays out the streak in bytes 0 to 7, the total in 8 to 15, the year in 16 and 17, the month in
// 18 and the day in 19. The year 2024, 0x07E8, is stored as E8 07 before the mask. The layout must
// match decodeRecord(), or saved scores are misread.
QByteArray ScoreManager::encodeRecord(uint64_t recovered, uint64_t total, QDate firstDate)
{
    QByteArray record(kRecordSize, '\0');
    putLittleEndian(record, 0, recovered, 8);
    putLittleEndian(record, 8, total, 8);
    putLittleEndian(record, 16, uint64_t(std::clamp(firstDate.year(), 0, 0xFFFF)), 2);
    record[18] = char(firstDate.month());
    record[19] = char(firstDate.day());
    for (char& byte : record)
        byte = char(uint8_t(byte) ^ kRecordMask);
    return record.toBase64();
}

bool ScoreManager::decodeRecord(const QByteArray& base64, uint64_t& recovered, uint64_t& total, QDate& firstDate)
{
    QByteArray record = QByteArray::fromBase64(base64.trimmed());
    if (record.size() != kRecordSize)
        return false;
    // XOR with the same mask undoes itself, so this loop mirrors the one in encodeRecord().
    for (char& byte : record)
        byte = char(uint8_t(byte) ^ kRecordMask);
    recovered = getLittleEndian(record, 0, 8);
    total = getLittleEndian(record, 8, 8);
    // The date is not checked here; if it is invalid, the next deletion sets the first date to the
    // current day.
    firstDate = QDate(int(getLittleEndian(record, 16, 2)), uint8_t(record[18]), uint8_t(record[19]));
    return true;
}

void ScoreManager::saveScore() const
{
    if (!firstDate_.isValid() || recoveredBytes_ == 0 || totalRecoveredBytes_ == 0)
        return;
    // QSaveFile replaces the old score only at commit(), so a write that breaks off leaves the
    // previous file as it was.
    QSaveFile file(provideScorePath(true));
    if (!file.open(QIODevice::WriteOnly))
        return;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    xml.writeTextElement(QStringLiteral("key"), QString::fromLatin1(kScoreKey));
    xml.writeTextElement(QStringLiteral("string"),
                         QString::fromLatin1(encodeRecord(recoveredBytes_, totalRecoveredBytes_, firstDate_)));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    file.commit();
}

void ScoreManager::loadScore()
{
    // The file wins over the settings entry, which is read only when the file yields nothing.
    // Decoding goes into locals, so a record of the wrong size leaves the members untouched.
    QByteArray value = readScoreValue(provideScorePath(false));
    if (value.isEmpty())
        value = QSettings().value(QString::fromLatin1(kScoreKey)).toString().toLatin1();
    uint64_t recovered = 0, total = 0;
    QDate date;
    if (value.isEmpty() || !decodeRecord(value, recovered, total, date))
        return;
    recoveredBytes_ = recovered;
    totalRecoveredBytes_ = total;
    firstDate_ = date;
}

void ScoreManager::loadPreferences()
{
    isScopeBarDisabled_ = QSettings().value(QString::fromLatin1(kScopeBarDisabledKey), false).toBool();
}

void ScoreManager::savePreferences() const
{
    QSettings settings;
    settings.setValue(QString::fromLatin1(kScopeBarDisabledKey), isScopeBarDisabled_);
    settings.sync();
}

} // namespace qv::app
