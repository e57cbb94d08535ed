#pragma once
// The page markers (cursor, next link, page token) each listing of a scan
// has followed. A service that names a marker again would list the same
// pages forever (one marker over and over, or a cycle of them): that is a
// service error. A listing that keeps giving fresh markers ends after
// kMaxPagesPerListing pages (docs/CLOUD.md). A listing is named by the scan
// (a folder's identifier, or the folders it lists together).
//
// Main thread only.

#include "platform/core/RequestError.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>

namespace qv {

class CSListingMarkers {
public:
    // About 20 million items at the services' largest page sizes: far past
    // any real folder, and still an end.
    static constexpr uint64_t kMaxPagesPerListing = 100000;

    // The ceiling in force: kMaxPagesPerListing, or a lower one a test sets
    // (0 puts the default back) so that an endless listing ends quickly.
    static uint64_t pageCeiling();
    static void setPageCeiling(uint64_t pages);

    enum class Step { Follow, Repeated, TooManyPages };

    // Records that `listing` goes on to the page of `marker`; Follow unless
    // the listing followed that marker before or has had its pages.
    Step follow(const QString& listing, const QString& marker);
    // The listing ended: its markers go.
    void finish(const QString& listing) { records_.remove(listing); }
    size_t listingCount() const { return size_t(records_.size()); }

    // The scan's failure for a step other than Follow: the domain
    // "<className>Error", code kErrorCode, a text naming the service and the
    // folder.
    static constexpr int64_t kErrorCode = 20;
    static RequestError error(const char* className, const QString& serviceName, const QString& folder, Step step);

private:
    struct Record {
        QSet<QString> markers;
        uint64_t pages = 1; // the first page has no marker
    };
    QHash<QString, Record> records_;
};

} // namespace qv
