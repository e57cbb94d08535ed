// A cloud account's row as the source page draws it: the row names the
// account it scans and, while its Scan button is greyed out, says why.

#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/Clock.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/SourceRowButtons.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/SourceRowView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Builds two cloud rows in a real table and checks that a change made on a source reaches both the
// text in its row's view and the state of its Scan button. Each row is wired from the account
// upwards: account, source, controller, item view, then the row view that the controller is bound
// to. The table learns how many rows it has from the delegate, whose count must therefore keep
// step with the views added. Both clocks are manual and stay where they start, so the outcome does
// not hang on elapsed time.
class PageDelegate : public STTableViewDelegate {
public:
    // Three sections with the first two empty; the rows count towards index 2, the section that
    // addItemView is given below.
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView&) override { return {0, 0, rows}; }
    double sourceTableViewDidRequestMinHeight(STTableView&) override { return 0; }
    double sourceTableViewDidRequestMaxHeight(STTableView&) override { return 1000; }
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double) override
    {
        table.resize(table.width(), int(table.height() + delta));
    }
    void sourceTableViewDidScrollToPosition(STTableView&, double) override {}
    size_t rows = 0;
};

// Members are destroyed in reverse order, so the row view goes first, while this struct still
// holds the item view and controller it was built from.
struct CloudRow {
    std::shared_ptr<test::FakeServiceAccount> account;
    std::shared_ptr<CloudSource> source;
    std::shared_ptr<CloudSourceController> controller;
    std::shared_ptr<lists::QVSTItemView> view;
    std::unique_ptr<window::SourceRowView> rowView;
};

TEST(CloudRow, NamesItsAccountAndSaysWhyScanWaits)
{
    test::ensureApplication();
    test::cloudTestApplication();
    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    ManualClockScope mediaClock{50};
    dispatch::ManualClock clock;
    CSAccountList accounts(std::make_unique<test::SilentReachabilityProvider>());
    // Declared before the table, which is given its address: locals are destroyed in reverse, so
    // the delegate outlives the table.
    PageDelegate delegate;
    QVSTTableView table;
    table.setStyles(SourcePageStylesShared()->table());
    table.setDelegate(&delegate);
    table.rootLayer()->setBackgroundColor(QColor(0x23, 0x26, 0x2B));
    table.resize(720, 0);
    table.show();
    QCoreApplication::processEvents();
    table.setAnimationDisabled(true);

    std::vector<CloudRow> rows;
    for (const char* user : {"jane@example.com", "ops-team@example.org"}) {
        CloudRow row;
        row.account = std::make_shared<test::FakeServiceAccount>();
        row.account->name = QStringLiteral("Box");
        row.account->setUserID(QString::fromLatin1(user) + "-id");
        row.account->setUserName(QString::fromLatin1(user));
        row.account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        accounts.addAccount(row.account);
        row.source = CloudSource::create(row.account);
        row.controller = std::make_shared<CloudSourceController>(clock);
        row.controller->setAccountList(&accounts);
        row.view = table.createItemViewWithSizeMathBase(1000);
        row.view->setOverviewStateWithAnimation(false);
        row.rowView = std::make_unique<window::SourceRowView>(row.view, row.controller);
        row.controller->bindToModel(row.source, row.rowView.get());
        // Raised before the view is added, so a count asked for during the insertion already
        // includes the new row.
        delegate.rows += 1;
        table.addItemView(row.view, 2, STNotFound, false);
        // Moving the struct hands over the pointers but leaves the row view at its address, so the
        // plain pointer given to bindToModel stays valid.
        rows.push_back(std::move(row));
    }
    // One account is offline; the other's storage figures could not be read.
    rows[0].source->setOffline(true);
    rows[1].source->setOffline(true);
    // Back online but with no space summary set so far, this row has to give the unread storage as
    // its reason instead of the offline one.
    rows[1].source->setOffline(false);
    // Reads the text from the item view's state, not from the controller, so the checks cover the
    // whole way to the view.
    const auto description = [](const CloudRow& row) {
        return row.view->overviewState()->sourceDescription().sourceDescription();
    };
    EXPECT_EQ(description(rows[0]), QStringLiteral("jane@example.com – Scan waits: offline"));
    EXPECT_EQ(description(rows[1]),
              QStringLiteral("ops-team@example.org – Scan waits: storage unread"));
    for (const CloudRow& row : rows) {
        EXPECT_TRUE(row.controller->overviewButton()->segments[0].disabled);
        row.view->performLayout();
    }
    // With animation off the page sizes the window itself.
    table.resize(720, 100);
    QCoreApplication::processEvents();
    table.rootLayer()->displayTreeIfNeeded();
    test::saveScreenshot(LayerRenderer::renderToImage(*table.rootLayer(), table.size(), 2.0),
                         QStringLiteral("cloud_rows_account_and_reason.png"));

    // With its figures the row names the account alone, and Scan is available.
    rows[1].source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(10'000'000'000, 4'000'000'000, 0));
    // Setting the summary is enough: the row is neither bound again nor laid out before its text
    // is read.
    EXPECT_EQ(description(rows[1]), QStringLiteral("ops-team@example.org"));
    EXPECT_FALSE(rows[1].controller->overviewButton()->segments[0].disabled);
    // Unbound while the row views still exist; each controller was bound to a plain pointer to its
    // view, which is destroyed before this struct's hold on the controller ends.
    for (CloudRow& row : rows)
        row.controller->unbindFromModelAndView();
}

} // namespace
} // namespace qv
