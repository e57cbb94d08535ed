/*
 * Turns deletion failure kinds into localized text in two steps: a switch picks a text key, and
 * the key is looked up among the ReportPageView texts. Each kind has a full text; some also have a
 * shorter wording, and the rest fall back to the full text. The two list builders share one joiner
 * that takes the lookup as a function pointer, so both lists agree on order, separators and
 * skipped zeros. Nothing here keeps state between calls.
 */
#include "collector/DeletionReasonTexts.h"

#include "platform/core/LocalizedText.h"

#include <QStringList>

namespace qv {

namespace {

// Other leaves the switch by break and shares the final return with values outside the
// enumerators, so the result is never null. The switch has no default label, which lets a compiler
// that warns about unhandled enumerators point at a kind added without a key.
const char* keyOf(DeletionFailureKind kind)
{
    switch (kind) {
    case DeletionFailureKind::PermissionDenied:
        return "Report_Collector_Reason_PermissionDenied";
    case DeletionFailureKind::RefusedByHelper:
        return "Report_Collector_Reason_RefusedByHelper";
    case DeletionFailureKind::MountPoint:
        return "Report_Collector_Reason_MountPoint";
    case DeletionFailureKind::ChangedSinceScan:
        return "Report_Collector_Reason_ChangedSinceScan";
    case DeletionFailureKind::InUse:
        return "Report_Collector_Reason_InUse";
    case DeletionFailureKind::Unreadable:
        return "Report_Collector_Reason_Unreadable";
    case DeletionFailureKind::Locked:
        return "Report_Collector_Reason_Locked";
    case DeletionFailureKind::NotAskedFor:
        return "Report_Collector_Reason_NotAskedFor";
    case DeletionFailureKind::HelperAnswerLost:
        return "Report_Collector_Reason_HelperAnswerLost";
    case DeletionFailureKind::LockedBeyondRoot:
        return "Report_Collector_Reason_LockedBeyondRoot";
    case DeletionFailureKind::HelperUnavailable:
        return "Report_Collector_Reason_HelperUnavailable";
    case DeletionFailureKind::Other:
        break;
    }
    return "Report_Collector_Reason_Other";
}

// The words of a kind whose text goes on with advice; null for the others,
// whose text is all words.
const char* wordsKeyOf(DeletionFailureKind kind)
{
    switch (kind) {
    case DeletionFailureKind::Locked:
        return "Report_Collector_ReasonWords_Locked";
    case DeletionFailureKind::LockedBeyondRoot:
        return "Report_Collector_ReasonWords_LockedBeyondRoot";
    case DeletionFailureKind::NotAskedFor:
        return "Report_Collector_ReasonWords_NotAskedFor";
    case DeletionFailureKind::HelperAnswerLost:
        return "Report_Collector_ReasonWords_HelperAnswerLost";
    case DeletionFailureKind::HelperUnavailable:
        return "Report_Collector_ReasonWords_HelperUnavailable";
    default:
        return nullptr;
    }
}

// A zero count adds no part, so no stray comma appears: counts of 2, 0 and 1 give two parts and
// one comma. A kind listed twice is written twice; nothing is merged.
QString countsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts,
                   QString (*text)(DeletionFailureKind))
{
    QStringList parts;
    for (const auto& [kind, count] : counts)
        if (count > 0)
            parts << QString::number(count) + QLatin1Char(' ') + text(kind);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString deletionFailureKindWords(DeletionFailureKind kind)
{
    const char* key = wordsKeyOf(kind);
    return key ? QString::fromStdString(localizedString("ReportPageView", key)) : deletionFailureKindText(kind);
}

QString deletionFailureKindText(DeletionFailureKind kind)
{
    return QString::fromStdString(localizedString("ReportPageView", keyOf(kind)));
}

QString deletionReasonCountsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts)
{
    return countsText(counts, &deletionFailureKindText);
}

QString deletionReasonWordsCountsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts)
{
    return countsText(counts, &deletionFailureKindWords);
}

QString deletionSurvivorReasonText(const DeletionSurvivorReason& reason)
{
    // The path is decoded as UTF-8, so bytes that are not valid UTF-8 show as replacement
    // characters.
    return deletionFailureKindText(reason.kind) + QLatin1Char('\n') + QString::fromStdString(reason.path);
}

} // namespace qv
