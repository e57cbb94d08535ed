/*
 * Puts a formatted byte count into a localized template from the "MainWindow" texts. The scope and
 * share messages must pass the threshold check first and are a null QString below it; the about
 * text skips that check. No state is kept between calls.
 */
#include "app/score/ScoreMessageFactory.h"

#include "engine/items/SizeFormatter.h"
#include "platform/core/LocalizedText.h"

namespace qv::app {

namespace {

QString sizeText(uint64_t bytes, uint32_t base)
{
    return QString::fromStdString(SizeFormatter::formatSize(bytes, base).fullString());
}

bool reachesThreshold(uint64_t bytes, uint32_t base)
{
    // Base 1000 makes a gigabyte 1,000,000,000 bytes, so 5,000,000,000 just qualify; base 1024
    // needs 5,368,709,120.
    const double gigabyte = double(base) * double(base) * double(base);
    // Tested before the division: base 0 would divide by zero.
    return base > 1 && double(bytes) / gigabyte >= ScoreMessageFactory::kThresholdGigabytes;
}

// The template split first: a "%@" in the size text would stay as it is.
QString filled(const char* key, const QString& value)
{
    const QString format = QString::fromStdString(localizedString("MainWindow", key));
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    // Only the first placeholder is replaced; a template without one comes back whole, lacking the
    // size.
    return at < 0 ? format : format.left(at) + value + format.mid(at + 2);
}

} // namespace

QString ScoreMessageFactory::factoryScopeMessageForRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase)
{
    return reachesThreshold(bytes, sizeMathBase) ? filled("Main_Scopebar_Score", sizeText(bytes, sizeMathBase))
                                                 : QString();
}

QString ScoreMessageFactory::factoryShareMessageForRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase)
{
    return reachesThreshold(bytes, sizeMathBase) ? filled("Main_Score_Share", sizeText(bytes, sizeMathBase))
                                                 : QString();
}

QString ScoreMessageFactory::factoryAboutShareMessageForTotalRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase)
{
    return filled("Main_Score_About_Share_Base", sizeText(bytes, sizeMathBase));
}

} // namespace qv::app
