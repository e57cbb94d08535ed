#include "engine/items/ChildItemsPin.h"
#include "engine/items/FileItem.h"
#include "engine/items/SpecialItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/ISMessageBox.h"
#include "uikit/controls/IXButton.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/report/SummaryViewController.h"
#include "window/tests/support/SummaryTestPage.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

using FakePage = test::SummaryTestPage;

Ref<SpecialItem> special(SpecialType type, uint64_t size)
{
    auto item = makeRef<SpecialItem>(type);
    item->setName("special");
    item->setFixedSizeInBytes(size);
    return item;
}

class SummaryTest : public ::testing::Test {
protected:
    SummaryTest()
    {
        test::ensureApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        controller = std::make_unique<SummaryViewController>();
        controller->setDelegate(&page);
        controller->summaryView()->resize(360, 600);
    }

    // 3 large, 5 small and one child that may not be folded, with hidden,
    // purgeable and free space.
    Ref<DirectoryItem> makeFolder(bool topmost)
    {
        auto root = directory("root", {file("L1", 3000), file("L2", 2000), file("L3", 1000), file("s1", 5),
                                       file("s2", 4), file("s3", 3), file("s4", 2), file("s5", 1)});
        fixed = makeRef<SpecialItem>(SpecialType::None);
        fixed->setName("fixed");
        fixed->setFixedSizeInBytes(2);
        root->addObjectToChildItems(fixed);
        hidden = special(SpecialType::HiddenSpace, 900);
        purgeable = special(SpecialType::PurgeableSpace, 800);
        freeSpace = special(SpecialType::FreeSpace, 700);
        for (const auto& item : {hidden, purgeable, freeSpace})
            root->addObjectToChildItems(item);
        root->setIsTopmostDirectory(topmost);
        fixture::finish(root.get());
        return root;
    }

    std::vector<std::string> show(DirectoryItem* folder)
    {
        page.title = folder;
        page.current = folder;
        controller->setCurrentDirectory(folder);
        controller->rebuildSummaryAndItemTableForSameTitleItem(false);
        return rows();
    }

    std::vector<std::string> rows() const
    {
        std::vector<std::string> names;
        for (Item* item : controller->itemTable().itemList().items()) {
            names.push_back(item == FileItem::dummyItem()                 ? "|"
                            : item == controller->smallerItemsGroup()     ? "group"
                            : item == hidden.get()                        ? "hidden"
                            : item == purgeable.get()                     ? "purgeable"
                            : item == freeSpace.get()                     ? "free"
                                                                          : item->name());
        }
        return names;
    }

    QTemporaryDir settings;
    test::ScopedEnglishTexts texts;
    FakePage page;
    std::unique_ptr<SummaryViewController> controller;
    Ref<SpecialItem> fixed, hidden, purgeable, freeSpace;
};

TEST_F(SummaryTest, TheTopmostFolderListsLargeRowsGroupFixedHiddenSeparatorAndTheRest)
{
    auto root = makeFolder(true);
    EXPECT_EQ(show(root.get()), (std::vector<std::string>{"L1", "L2", "L3", "group", "fixed", "hidden", "|",
                                                          "purgeable", "free"}));
    ASSERT_NE(controller->smallerItemsGroup(), nullptr);
    EXPECT_EQ(controller->smallerItemsGroup()->childItems().size(), 5u);
    EXPECT_EQ(controller->smallerItemsGroupVisibleIndex(), 3u);
}

TEST_F(SummaryTest, TheSeparatorIsOnlyOnTheTopmostFolder)
{
    auto root = makeFolder(false);
    EXPECT_EQ(show(root.get()),
              (std::vector<std::string>{"L1", "L2", "L3", "group", "fixed", "hidden", "purgeable", "free"}));
}

TEST_F(SummaryTest, NoGroupForAllSmallChildrenOrOneSmallChild)
{
    // All below the threshold against the current folder: the list never begins with the group.
    auto big = directory("big", {file("huge", 1'000'000)});
    auto smalls = directory("smalls", {file("a", 3), file("b", 2), file("c", 1)});
    auto parent = directory("parent", {big, smalls});
    fixture::finish(parent.get());
    page.title = smalls.get();
    page.current = parent.get();
    controller->setCurrentDirectory(parent.get());
    controller->rebuildSummaryAndItemTableForSameTitleItem(false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(controller->smallerItemsGroup(), nullptr);

    auto one = directory("one", {file("L", 10'000), file("tiny", 1)});
    fixture::finish(one.get());
    EXPECT_EQ(show(one.get()), (std::vector<std::string>{"L", "tiny"}));
    EXPECT_EQ(controller->smallerItemsGroup(), nullptr);
}

TEST_F(SummaryTest, ForcedAlphabeticSortingTouchesOnlyTheVisibleHead)
{
    QSettings().setValue(QStringLiteral("Summary_forceAlphabeticSorting"), true);
    controller = std::make_unique<SummaryViewController>();
    controller->setDelegate(&page);
    auto root = directory("root", {file("b", 3000), file("C", 2000), file("a", 1000), file("s1", 2), file("s2", 1)});
    root->setIsTopmostDirectory(true);
    fixture::finish(root.get());
    EXPECT_EQ(show(root.get()), (std::vector<std::string>{"a", "b", "C", "group"}));
    QSettings().remove(QStringLiteral("Summary_forceAlphabeticSorting"));
}

TEST_F(SummaryTest, TheGroupIsReusedOnlyForTheSameMembers)
{
    auto root = makeFolder(false);
    show(root.get());
    SmallerItemsGroupItem* first = controller->smallerItemsGroup();
    controller->rebuildSummaryAndItemTableForSameTitleItem(true);
    EXPECT_EQ(controller->smallerItemsGroup(), first);
    // As many small items, but another one: a new group.
    Item* s5 = fixture::find(root.get(), "s5");
    s5->setCollected(true);
    root->addObjectToChildItems(file("s6", 1));
    controller->rebuildSummaryAndItemTableForSameTitleItem(true);
    ASSERT_NE(controller->smallerItemsGroup(), nullptr);
    EXPECT_NE(controller->smallerItemsGroup(), first);
    EXPECT_EQ(controller->smallerItemsGroup()->childItems().size(), 5u);
}

// The walk over a folder's children stops where a child's original size
// bounds every later one below the threshold; the group then stands for the
// rest. Over random folders (large and small children, folders whose
// contents are partly collected, collected and empty files), the listed
// children and the group's members are the uncollected children in order,
// every member is small and the group's sizes are its members' sums.
TEST_F(SummaryTest, TheGroupOverTheRestHoldsEverySmallChildAndTheirSizes)
{
    const double threshold = ReportPageStylesShared()->minSegmentRelativeSize();
    std::mt19937 random(11);
    int bounded = 0;
    for (int round = 0; round < 300; ++round) {
        auto root = directory("root");
        const int count = 2 + int(random() % 400);
        for (int i = 0; i < count; ++i) {
            const std::string name = "c" + std::to_string(i);
            // Empty files in one round of five: a smallest child of no size
            // bounds nothing.
            const uint64_t small = round % 5 == 0 ? random() % 60 : 1 + random() % 60;
            const uint64_t size = random() % 10 == 0 ? 20'000 + random() % 50'000 : small;
            if (random() % 8 == 0)
                root->addObjectToChildItems(directory(name, {file("x", size), file("y", random() % 3000)}));
            else
                root->addObjectToChildItems(file(name, size));
        }
        fixture::finish(root.get());
        const auto children = root->childItems();
        const int collect = int(random() % 4);
        for (int k = 0; k < collect; ++k) {
            Item* child = children[random() % children.size()].get();
            Item* target = child->isDirectory() && random() % 2 ? child->childItems()[0].get() : child;
            target->setCollected(true);
        }
        const bool nothingCollected = root->sizeInBytes() == root->originalSizeInBytes();
        show(root.get());

        std::vector<Item*> expected;
        for (const Ref<Item>& child : children)
            if (!child->isCollected())
                expected.push_back(child.get());
        std::vector<Item*> listed;
        SmallerItemsGroupItem* group = controller->smallerItemsGroup();
        uint64_t current = 0, original = 0;
        for (Item* item : controller->itemTable().itemList().items()) {
            if (item != group) {
                listed.push_back(item);
                continue;
            }
            for (const Ref<Item>& member : group->childItems()) {
                listed.push_back(member.get());
                EXPECT_LT(member->sizeRelativeToDirectory(root.get(), false), threshold) << round;
                current += member->fixedSizeInBytes();
                original += member->fixedOriginalSizeInBytes();
            }
        }
        EXPECT_EQ(listed, expected) << round;
        if (group) {
            EXPECT_EQ(group->sizeInBytes(), current) << round;
            EXPECT_EQ(group->originalSizeInBytes(), original) << round;
            bounded += nothingCollected;
        }
    }
    EXPECT_GT(bounded, 50) << "the walk stopped early in enough rounds to matter";
}

TEST_F(SummaryTest, AFolderWhoseChildrenAreAllListedListsThemInOrderAndKeepsThemWhileShown)
{
    // More children than one slice of the shared walk, none large enough for
    // its own row and so all listed (a list never begins with the group),
    // with collected ones, one that may not be folded and hidden space among
    // them; then expanded smaller objects of a folder with a group.
    std::mt19937 random(5);
    auto folder = directory("folder");
    for (int i = 0; i < 100'000; ++i)
        folder->addObjectToChildItems(file("f" + std::to_string(i), 1 + random() % 4096));
    fixed = makeRef<SpecialItem>(SpecialType::None);
    fixed->setName("fixed");
    fixed->setFixedSizeInBytes(2);
    hidden = special(SpecialType::HiddenSpace, 900);
    folder->addObjectToChildItems(fixed);
    folder->addObjectToChildItems(hidden);
    auto parent = directory("parent", {folder, file("sibling", 10'000)});
    fixture::finish(parent.get());
    const auto children = folder->childItems();
    for (int k = 0; k < 50; ++k)
        children[1 + random() % (children.size() - 1)]->setCollected(true);

    const auto expectedRows = [&] {
        std::vector<Item*> expected;
        for (const Ref<Item>& child : folder->childItems())
            if (!child->isCollected() && child.get() != fixed.get() && child.get() != hidden.get())
                expected.push_back(child.get());
        if (!fixed->isCollected())
            expected.push_back(fixed.get());
        expected.push_back(hidden.get());
        return expected;
    };
    show(folder.get());
    EXPECT_EQ(controller->itemTable().itemList().items(), expectedRows());
    EXPECT_EQ(controller->smallerItemsGroup(), nullptr);

    // The rows stay whole while children leave the folder under them, and
    // the ones that left go once the list shows another folder.
    // (A row far below the window, which no row object holds.)
    std::vector<Item*> shown = controller->itemTable().itemList().items();
    Ref<Item> watched = shown[500];
    const uint32_t before = watched->referenceCount();
    for (int k = 0; k < 1000; ++k)
        folder->removeObjectFromChildItems(shown[k]);
    EXPECT_EQ(ChildItemsPin::keptCount(folder.get()), 1000u);
    EXPECT_EQ(watched->referenceCount(), before) << "the pin took over the folder's count";
    EXPECT_EQ(controller->itemTable().itemList().items(), shown);
    for (Item* item : controller->itemTable().itemList().items())
        ASSERT_FALSE(item->name().empty());
    show(parent.get());
    EXPECT_EQ(watched->referenceCount(), before - 1);
    EXPECT_EQ(ChildItemsPin::keptCount(folder.get()), 0u);

    // Expanded: the large children and every small one, no group.
    auto mixed = directory("mixed");
    for (int i = 0; i < 5; ++i)
        mixed->addObjectToChildItems(file("L" + std::to_string(i), 100'000'000));
    for (int i = 0; i < 70'000; ++i)
        mixed->addObjectToChildItems(file("s" + std::to_string(i), 1 + random() % 100));
    fixture::finish(mixed.get());
    show(mixed.get());
    ASSERT_NE(controller->smallerItemsGroup(), nullptr);
    mixed->setExpandSmallerObjects(true);
    show(mixed.get());
    std::vector<Item*> all;
    for (const Ref<Item>& child : mixed->childItems())
        all.push_back(child.get());
    EXPECT_EQ(controller->itemTable().itemList().items(), all);
    EXPECT_EQ(controller->smallerItemsGroup(), nullptr);
}

TEST_F(SummaryTest, TitleSizeTexts)
{
    // Zero reads as the rows beside it write it.
    EXPECT_EQ(SummaryView::titleSizeText(0, false, 1000), QStringLiteral("0 B"));
    EXPECT_EQ(SummaryView::titleSizeText(12345, true, 1000), QStringLiteral("?   "));
    EXPECT_TRUE(SummaryView::titleSizeText(12'300'000, false, 1000).endsWith(QStringLiteral("MB")));
}

// The title's name ends one space before its size, cut in its middle when it
// does not fit, at the summary widths of an 800-point window, a 1249-point
// one and the widest summary.
TEST_F(SummaryTest, ALongTitleIsCutInItsMiddleOneSpaceBeforeItsSize)
{
    auto root = makeFolder(false);
    const QString ellipsis(QChar(0x2026));
    SummaryView* view = controller->summaryView();
    view->show();
    struct Case {
        const char* name;
        int width;
        bool cut;
    } cases[] = {
        {"root", 261, false},
        {"Final Cut Projects for the Summer Exhibition 2026.fcpbundle", 261, true},
        {"Final Cut Projects for the Summer Exhibition 2026.fcpbundle", 461, true},
        {"Final Cut Projects 2026.fcpbundle", 480, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.width));
        root->setName(c.name);
        view->resize(c.width, 600);
        QCoreApplication::processEvents();
        show(root.get());
        view->setNeedsLayout();
        view->performLayoutAndRefresh();
        const SummaryView::TitleLayout title = view->calculateTitleLayout();
        ASSERT_FALSE(title.size.isEmpty());
        const double space = QFontMetricsF(title.name.attributes.font).horizontalAdvance(QLatin1Char(' '));
        EXPECT_NEAR(title.nameRect.right() + space, title.sizeOrigin.x(), 1.0) << "one space between";
        EXPECT_LE(std::round(textSize(title.name).width() - title.nameRect.width()), 0.0);
        const QString whole = QString::fromUtf8(c.name);
        if (!c.cut) {
            EXPECT_EQ(title.name.text, whole);
            continue;
        }
        const qsizetype cut = title.name.text.indexOf(ellipsis);
        ASSERT_GT(cut, 0) << title.name.text.toStdString();
        EXPECT_TRUE(whole.startsWith(title.name.text.left(cut)));
        EXPECT_TRUE(whole.endsWith(title.name.text.mid(cut + 1)));
        if (c.width > 400) {
            EXPECT_TRUE(title.name.text.endsWith(QStringLiteral(".fcpbundle"))) << title.name.text.toStdString();
        }
    }
}

TEST_F(SummaryTest, AMissingTitleIsStruckThrough)
{
    auto root = makeFolder(false);
    root->setMissing(true);
    show(root.get());
    EXPECT_TRUE(controller->summaryView()->isTitleMissing());
    EXPECT_EQ(controller->summaryView()->title(), QStringLiteral("root"));
}

TEST_F(SummaryTest, RestrictedAndEmptyFoldersExplainThemselvesAndTheirButtonFollowsTheScan)
{
    auto restricted = directory("locked");
    restricted->setRestricted(true);
    controller->setTopmostDirectory(nullptr, false, true);
    show(restricted.get());
    ASSERT_EQ(controller->summaryView()->messageBoxes().size(), 1u);
    ISMessageBox& box = *controller->summaryView()->messageBoxes().front();
    EXPECT_NE(box.message().indexOf(QString::fromStdString(localizedString("ReportPageView", "Report_Restricted_Folder"))),
              -1);
    ASSERT_NE(box.button(), nullptr);
    EXPECT_FALSE(box.button()->isDisabled());
    // A scan starts: the button is disabled, and stays so when the message is made again.
    controller->setScanButtonDisabled(true);
    EXPECT_TRUE(box.button()->isDisabled());
    controller->rebuildMessage();
    ASSERT_EQ(controller->summaryView()->messageBoxes().size(), 1u);
    EXPECT_TRUE(controller->summaryView()->messageBoxes().front()->button()->isDisabled());
    // No separator above the only message of an empty list.
    EXPECT_TRUE(controller->summaryView()->messageSeparators().empty());

    auto empty = directory("empty");
    show(empty.get());
    ASSERT_EQ(controller->summaryView()->messageBoxes().size(), 1u);
    EXPECT_EQ(controller->summaryView()->messageBoxes().front()->message(),
              QString::fromStdString(localizedString("ReportPageView", "Report_Empty_Folder")));
    EXPECT_EQ(controller->summaryView()->messageBoxes().front()->button(), nullptr);
}

// After a scan as administrator a restricted folder with nothing in it is
// called empty only when the helper read it: one no scan read says the user
// may not read it, and one root could not read either says so too, with no
// rescan offered that would fail the same way.
TEST_F(SummaryTest, AFolderNoScanReadIsNeverCalledEmptyAfterAnAdministratorScan)
{
    const QString restrictedText = QString::fromStdString(localizedString("ReportPageView", "Report_Restricted_Folder"));
    const QString eitherText =
        QString::fromStdString(localizedString("ReportPageView", "Report_Restricted_UnreadableByAdminScan"));
    const QString emptyText = QString::fromStdString(localizedString("ReportPageView", "Report_Empty_Folder"));
    const struct {
        const char* name;
        UnreadReason reason;
        bool restricted, either, empty;
    } cases[] = {
        {"read by the helper, nothing in it", UnreadReason::None, false, false, true},
        {"not read by any scan", UnreadReason::NotPermitted, true, false, false},
        {"an entry nobody could examine", UnreadReason::NotExaminable, true, false, false},
        {"the administrator's scan could not read it", UnreadReason::UnreadableByAdminScan, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = directory("fu");
        folder->setRestricted(true);
        folder->setUnread(c.reason);
        controller->setTopmostDirectory(nullptr, true, true);
        show(folder.get());
        ASSERT_EQ(controller->summaryView()->messageBoxes().size(), 1u);
        const ISMessageBox& box = *controller->summaryView()->messageBoxes().front();
        EXPECT_EQ(box.message().contains(restrictedText), c.restricted) << box.message().toStdString();
        EXPECT_EQ(box.message().contains(eitherText), c.either) << box.message().toStdString();
        EXPECT_EQ(box.message() == emptyText, c.empty) << box.message().toStdString();
        if (c.either) {
            EXPECT_EQ(box.button(), nullptr) << "a rescan as administrator would fail the same way";
        }
    }
}

// A folder whose figure leaves out a folder below that no scan read says so
// under its figure, though its page is full of rows (the unread folder, 4 KB,
// folds into the group); its rows say it the way a restricted folder's does.
// Once the folder is read and the sums are taken again, nothing is said.
TEST_F(SummaryTest, AFigureThatLeavesOutAnUnreadFolderSaysSo)
{
    const QString unreadText =
        QString::fromStdString(localizedString("ReportPageView", "Report_Restricted_UnreadBelow"));
    auto root = makeFolder(false);
    auto below = directory("below", {directory("big")});
    auto* big = static_cast<DirectoryItem*>(below->childItems()[0].get());
    big->setRestricted(true);
    big->setOwnSizeInBytes(4096);
    big->setUnread(UnreadReason::TooLargeForAdminScan);
    root->addObjectToChildItems(below);
    fixture::finish(root.get());
    ASSERT_TRUE(root->hasUnreadBelow());

    show(root.get());
    ASSERT_EQ(controller->summaryView()->messageBoxes().size(), 1u);
    EXPECT_EQ(controller->summaryView()->messageBoxes().front()->message(), unreadText);
    // On the page's background, as the window shows it: the view paints none
    // of its own, and alone it would get the test's light default.
    QWidget* view = controller->summaryView();
    QImage picture(view->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(CommonStylesShared()->backgroundColor());
    {
        QPainter painter(&picture);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    test::saveScreenshot(picture, QStringLiteral("summary_unread_below.png"));

    big->setUnread(UnreadReason::None);
    big->setRestricted(false);
    below->calculateSizeInBytes();
    root->calculateSizeInBytes();
    show(root.get());
    EXPECT_TRUE(controller->summaryView()->messageBoxes().empty()) << "read at last: nothing left out";
}

TEST_F(SummaryTest, AFolderWithChildrenHasNoMessageButFreeSpaceNeither)
{
    auto root = makeFolder(true);
    show(root.get());
    EXPECT_TRUE(controller->summaryView()->messageBoxes().empty());
    page.title = freeSpace.get();
    controller->rebuildSummaryAndItemTableForSameTitleItem(false);
    EXPECT_TRUE(controller->summaryView()->messageBoxes().empty());
}

TEST(LocalUserAccountsTest, CountsAccountsInTheLoginRange)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const char* text) {
        const std::string path = dir.filePath(name).toStdString();
        FILE* f = fopen(path.c_str(), "w");
        fputs(text, f);
        fclose(f);
        return path;
    };
    const std::string passwd = write("passwd", "root:x:0:0::/root:/bin/sh\nann:x:1000:1000::/home/ann:/bin/sh\n"
                                               "bob:x:1001:1001::/home/bob:/bin/sh\nnobody:x:65534:65534::/:/bin/false\n"
                                               "broken line\n");
    const std::string defs = write("login.defs", "# comment\nUID_MIN 1001\nUID_MAX 60000\n");
    EXPECT_EQ(countLocalUserAccounts(passwd, "/nonexistent"), 2);
    EXPECT_EQ(countLocalUserAccounts(passwd, defs), 1);
    EXPECT_EQ(countLocalUserAccounts("/nonexistent", defs), 1);
}

} // namespace
} // namespace qv
