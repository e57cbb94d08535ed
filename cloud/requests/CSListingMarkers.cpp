/*
 * Decides whether a scan may go on to a listing's next page, from a record per listing of the
 * markers followed and the pages counted. follow() gives the verdict and error() words the two
 * refusals. The page ceiling is shared by all instances, so changing it also affects listings
 * already under way.
 */
#include "cloud/requests/CSListingMarkers.h"

#include "cloud/CloudTexts.h"

#include <atomic>

namespace qv {

namespace {

std::atomic<uint64_t> ceiling{0};

} // namespace

uint64_t CSListingMarkers::pageCeiling()
{
    const uint64_t set = ceiling.load(std::memory_order_relaxed);
    return set ? set : kMaxPagesPerListing;
}

void CSListingMarkers::setPageCeiling(uint64_t pages)
{
    ceiling.store(pages, std::memory_order_relaxed);
}

CSListingMarkers::Step CSListingMarkers::follow(const QString& listing, const QString& marker)
{
    Record& record = records_[listing];
    // Tested before the ceiling, so a marker that comes back at the ceiling still counts as
    // Repeated.
    if (record.markers.contains(marker))
        return Step::Repeated;
    // The count starts at 1 for the page without a marker: with a ceiling of 3, two markers are
    // followed and the third is refused.
    if (record.pages >= pageCeiling())
        return Step::TooManyPages;
    record.markers.insert(marker);
    ++record.pages;
    return Step::Follow;
}

RequestError CSListingMarkers::error(const char* className, const QString& serviceName, const QString& folder,
                                     Step step)
{
    const QString text =
        step == Step::Repeated
            ? formatWithObjects(cloudText("CSListingMarkers", "CSListingMarkers_Repeated"), {serviceName, folder})
            : formatWithObjects(cloudText("CSListingMarkers", "CSListingMarkers_TooManyPages"),
                                {serviceName, QString::number(pageCeiling()), folder});
    return {std::string(className) + "Error", kErrorCode, text.toStdString()};
}

} // namespace qv
