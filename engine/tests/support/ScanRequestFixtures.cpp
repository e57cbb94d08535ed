/*
 * Stands in for the receiver of a scan's outcome and for the step that follows a scan.
 * ScanRecorder copies what it is told into plain members, which a test reads once called() is
 * true. settleHardLinks then turns the links of a table into primary and secondary ones.
 */
#include "engine/tests/support/ScanRequestFixtures.h"

#include "engine/links/FileLinkTable.h"
#include "engine/links/FileLinkTableRecord.h"
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>

namespace qv::test {

void ScanRecorder::scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& out,
                                        const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                                        const std::shared_ptr<LinkTableProtocol>& links,
                                        const std::shared_ptr<FileCloneTable>&,
                                        const std::shared_ptr<const VolumeSpaceSummary>&, const Ref<Item>& snapshotsItem,
                                        double)
{
    // The check does not stop the method, so the outcome is still recorded after a call on a wrong
    // thread.
    EXPECT_TRUE(dispatch::isMainThread());
    // A count rather than a flag lets a test notice a request that reports twice.
    ++finishCalls;
    outputs = out;
    restricted = restrictedDirectories;
    hardLinks = links;
    snapshots = snapshotsItem;
}

void ScanRecorder::scanRequestDidFail(ScanRequestProtocol*, uint64_t result,
                                      const std::shared_ptr<const RequestError>& error)
{
    EXPECT_TRUE(dispatch::isMainThread());
    EXPECT_EQ(error, nullptr);
    ++failCalls;
    failResult = result;
}

void settleHardLinks(FileHardLinkTable* hardLinks)
{
    if (!hardLinks)
        return;
    hardLinks->enumerateTable([](const LinkKey&, FileLinkTableRecord& record, bool&) {
        // A record may have no primary item; its secondary items are settled all the same.
        if (record.primaryItem())
            record.primaryItem()->settleHardlink(LinkType::Primary);
        for (const Ref<Item>& secondary : record.secondaryItems())
            secondary->settleHardlink(LinkType::Secondary);
    });
}

} // namespace qv::test
