/*
 * Checks how a button finds what to show for its state, how the images for those states load from
 * a skin folder, and how a button's command reaches its handler. The flags disabled, checked,
 * inactive, pressed and hovered select a chain of states, and the first state in the chain that is
 * set supplies the value; some chains end in neutral and others end unset. Loading fills the same
 * state slots from files named by a prefix and a state, and stops the process when a required
 * state has no image. Commands call a method by name, on a given target or along the focus chain,
 * and report whether anything handled the call.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/styles/ButtonStateStyles.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using S = ButtonStateIndex;
// One past the last state index, so it cannot be mistaken for a state that resolved.
constexpr size_t Nil = ButtonStateCount; // the chain ends unset

// Flags in the order of the resolution table: disabled, checked, inactive, pressed, hovered.
ButtonStateFlags flagsFor(unsigned bits)
{
    // Each mask yields zero or a non-zero number, which becomes false or true. For example 26 = 16
    // + 8 + 2 gives disabled, checked and pressed.
    ButtonStateFlags flags;
    flags.disabled = bits & 16;
    flags.checked = bits & 8;
    flags.inactive = bits & 4;
    flags.pressed = bits & 2;
    flags.hovered = bits & 1;
    return flags;
}

// Numbers make the fixtures: the state's index is its value.
std::shared_ptr<ButtonNumberStyles> numbersWith(const std::vector<size_t>& states)
{
    // Since each state holds its own index, the number that comes back tells which state in the
    // chain supplied it.
    auto styles = std::make_shared<ButtonNumberStyles>();
    for (size_t index : states)
        styles->setState(StylesNumber{double(index)}, index);
    return styles;
}

// Neutral has index 0, so a found 0 has to stay distinct from finding nothing. The test is
// therefore on whether there is a number, not on its value.
size_t resolved(const ButtonNumberStyles& styles, unsigned bits)
{
    const auto number = styles.numberWhen(flagsFor(bits));
    return number ? size_t(*number) : Nil;
}

// Three fixtures run through the same flags. The full one shows which state a chain tries first;
// the two sparse ones show where it goes when that state is unset, and whether it reaches neutral
// at all.
TEST(ButtonStateStylesTest, ResolvesEveryFlagCombination)
{
    const auto pressedOnly = numbersWith({S::ButtonStateNeutral, S::ButtonStatePressed});
    std::vector<size_t> all;
    for (size_t i = 0; i < ButtonStateCount; ++i)
        all.push_back(i);
    const auto allStates = numbersWith(all);
    const auto disabledOnly = numbersWith({S::ButtonStateNeutral, S::ButtonStateDisabled});

    // bits: disabled 16, checked 8, inactive 4, pressed 2, hovered 1.
    // Columns: neutral+pressed, all 13, neutral+disabled.
    struct Row {
        unsigned bits;
        size_t pressedOnly, all, disabledOnly;
    };
    std::vector<Row> rows;
    // `ph` runs through the four pressed and hovered combinations, because neither flag changes
    // the result for a disabled button. That makes 4 times 4 = 16 rows.
    for (unsigned ph = 0; ph < 4; ++ph) {
        rows.push_back({16 | 8 | 4 | ph, Nil, S::ButtonStateCheckedInactive, Nil});
        rows.push_back({16 | 8 | ph, Nil, S::ButtonStateDisabledChecked, Nil});
        // Inactive comes before disabled in this chain: the full fixture gives inactive, and the
        // one without it gives disabled. Neutral is not tried, so the first column stays unset.
        rows.push_back({16 | 4 | ph, Nil, S::ButtonStateInactive, S::ButtonStateDisabled});
        rows.push_back({16 | ph, Nil, S::ButtonStateDisabled, S::ButtonStateDisabled});
    }
    // For a checked button in an inactive window hover picks the state and pressed is ignored, so
    // this row and the next agree.
    rows.push_back({8 | 4 | 1, Nil, S::ButtonStateCheckedInactiveHovered, Nil});
    rows.push_back({8 | 4 | 2 | 1, Nil, S::ButtonStateCheckedInactiveHovered, Nil});
    rows.push_back({8 | 4, Nil, S::ButtonStateCheckedInactive, Nil});
    rows.push_back({8 | 4 | 2, Nil, S::ButtonStateCheckedInactive, Nil});
    // Checked and pressed falls back to plain pressed, but not to neutral: the last fixture has
    // neutral set and still yields nothing.
    rows.push_back({8 | 2, S::ButtonStatePressed, S::ButtonStateCheckedPressed, Nil});
    rows.push_back({8 | 2 | 1, S::ButtonStatePressed, S::ButtonStateCheckedPressed, Nil});
    rows.push_back({8 | 1, Nil, S::ButtonStateCheckedHovered, Nil});
    rows.push_back({8, Nil, S::ButtonStateChecked, Nil});
    // The same flags without inactive do reach neutral, as the row for 2 shows. With inactive the
    // chain ends after pressed.
    rows.push_back({4 | 2, S::ButtonStatePressed, S::ButtonStateInactivePressed, Nil});
    rows.push_back({4 | 2 | 1, S::ButtonStatePressed, S::ButtonStateInactivePressed, Nil});
    // From here on the chains end in neutral, so no fixture yields an unset result.
    rows.push_back({4 | 1, S::ButtonStateNeutral, S::ButtonStateInactiveHovered, S::ButtonStateNeutral});
    rows.push_back({4, S::ButtonStateNeutral, S::ButtonStateInactive, S::ButtonStateNeutral});
    rows.push_back({2, S::ButtonStatePressed, S::ButtonStatePressed, S::ButtonStateNeutral});
    rows.push_back({2 | 1, S::ButtonStatePressed, S::ButtonStatePressed, S::ButtonStateNeutral});
    rows.push_back({1, S::ButtonStateNeutral, S::ButtonStateHovered, S::ButtonStateNeutral});
    rows.push_back({0, S::ButtonStateNeutral, S::ButtonStateNeutral, S::ButtonStateNeutral});
    // Sixteen disabled rows and sixteen enabled ones cover the 2^5 = 32 combinations of five
    // flags. A new flag would double the table.
    ASSERT_EQ(rows.size(), 32u);

    for (const Row& row : rows) {
        EXPECT_EQ(resolved(*pressedOnly, row.bits), row.pressedOnly) << "flags " << row.bits;
        EXPECT_EQ(resolved(*allStates, row.bits), row.all) << "flags " << row.bits;
        EXPECT_EQ(resolved(*disabledOnly, row.bits), row.disabledOnly) << "flags " << row.bits;
    }
}

TEST(ButtonStateStylesTest, ChainsFallThroughUnsetStates)
{
    // Checked, inactive, pressed, not hovered: checkedInactive, then checked.
    const auto checked = numbersWith({S::ButtonStateChecked, S::ButtonStatePressed});
    // Pressed is set in the fixture as a decoy: the pressed flag is on, yet the checked state is
    // the one returned.
    EXPECT_EQ(resolved(*checked, 8 | 4 | 2), size_t(S::ButtonStateChecked));
    // Inactive and pressed never fall back to neutral.
    const auto neutral = numbersWith({S::ButtonStateNeutral});
    EXPECT_EQ(resolved(*neutral, 4 | 2), Nil);
    // Inactive hovered tries hovered before inactive.
    const auto hovered = numbersWith({S::ButtonStateHovered, S::ButtonStateInactive});
    // Both candidates are set, so the result shows their order and not merely that one of them is
    // reachable.
    EXPECT_EQ(resolved(*hovered, 4 | 1), size_t(S::ButtonStateHovered));
}

// Unlike the number lookup, the text lookup does not come back empty: with nothing set it creates
// a neutral style, stores it and returns it.
TEST(ButtonStateStylesTest, TextResolverCreatesNeutral)
{
    ButtonTextStyles text;
    EXPECT_TRUE(isUnset(text.getStateForIndex(S::ButtonStateNeutral)));
    // The disabled flag makes the point, as a disabled number chain would end unset even with
    // neutral set.
    const auto resolvedText = text.textWhen({.disabled = true});
    ASSERT_TRUE(resolvedText);
    EXPECT_FALSE(resolvedText->font());
    // The pointers are equal: the caller gets the stored neutral style itself, so the lookup has
    // changed `text`.
    EXPECT_EQ(std::get<StylesRef>(text.getStateForIndex(S::ButtonStateNeutral)), resolvedText);

    auto pressed = std::make_shared<TextStyles>();
    pressed->setColor(Qt::red);
    text.setPressed(pressed);
    // The colour matches while the pointer compared below differs, since the setter keeps an
    // object of its own.
    EXPECT_EQ(text.textWhen({.pressed = true})->color(), QColor(Qt::red));
    EXPECT_NE(text.textWhen({.pressed = true}), pressed); // stored as a copy
}

TEST(ButtonStateStylesTest, NamesAndMissingStates)
{
    EXPECT_EQ(ButtonStateStyles::resourceNameWithPrefix("QVButtonWhiteRound", 2), "QVButtonWhiteRoundPressed");
    // 12 is the last valid index, and the state's name is appended to the prefix as it stands.
    EXPECT_EQ(ButtonStateStyles::resourceNameWithPrefix("X", 12), "XCheckedInactiveHovered");
    const auto styles = numbersWith({S::ButtonStateNeutral, S::ButtonStateDisabled});
    EXPECT_TRUE(styles->getMissingStates({}).empty());
    // Neutral (0) and disabled (6) are set, so of the four states asked for only 2 and 3 are
    // reported.
    EXPECT_EQ(styles->getMissingStates({6, 2, 0, 3}), (std::vector<size_t>{2, 3}));
    // 13 is one past the last state; reading there gives an unset value instead of failing.
    EXPECT_TRUE(isUnset(styles->getStateForIndex(13)));
}

TEST(ButtonStateStylesTest, TheEnumeratorYieldsSetStatesInOrder)
{
    // Disabled is set first, yet the values come back as 0 and then 6: the order is that of the
    // indexes, not of the calls. Past the end the enumerator keeps returning unset, which is how a
    // caller knows to stop.
    const auto styles = numbersWith({S::ButtonStateDisabled, S::ButtonStateNeutral});
    ButtonStateEnumerator states = styles->stateEnumerator();
    EXPECT_EQ(std::get<StylesNumber>(states.nextObject()).value, 0.0);
    EXPECT_EQ(std::get<StylesNumber>(states.nextObject()).value, 6.0);
    EXPECT_TRUE(isUnset(states.nextObject()));
    EXPECT_TRUE(isUnset(states.nextObject()));
}

} // namespace
} // namespace qv

// ---- Loading from skin images ------------------------------------------------

#include "uikit/render/ImageProvider.h"
#include "uikit/styles/ButtonDescription.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

namespace qv {
namespace {

// A temporary folder that serves as the place where images are looked up while the object lives.
// Create it before anything is loaded by name.
class SkinFolder {
public:
    SkinFolder() : root_(folder_.path()) {}
    // The default width of 30 matches the slice ranges used below, three times 10.
    void addBitmap(const QString& name, int width = 30, int height = 20)
    {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        image.save(folder_.filePath(name + ".png"));
    }
    void addVector(const QString& name)
    {
        // The file is closed, and its contents written out, when `file` goes out of scope, so the
        // image is complete before a test looks it up.
        QFile file(folder_.filePath(name + ".svg"));
        file.open(QIODevice::WriteOnly);
        file.write("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6' viewBox='0 0 8 6'>"
                   "<path d='M0 0 L8 0 L4 6 Z'/></svg>");
    }

private:
    // The order of these two members matters: `root_` is built from the path of `folder_`, and it
    // is destroyed first, so the lookup ends before the folder is deleted.
    QTemporaryDir folder_;
    ScopedImageLookupRoot root_;
};

class ButtonStateLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(ButtonStateLoadingTest, SlicedImagesLoadByPrefixAndState)
{
    SkinFolder skin;
    skin.addBitmap("QVTestButtonNeutral");
    skin.addBitmap("QVTestButtonPressed");
    // The table is keyed by the full image name, not by the prefix, so each state can have its own
    // cuts. The pressed image is left out to show what happens without any.
    const SliceRangeTable ranges{{"QVTestButtonNeutral", {{0, 10}, {10, 10}, {20, 10}}}};
    ButtonSlicedImageStyles styles;
    // The last argument names the states that must have an image. It does not limit what is
    // loaded: neutral is not listed and loads all the same.
    styles.loadSlicedImagesWithPrefix("QVTestButton", ranges, {ButtonStatePressed});
    ASSERT_TRUE(styles.neutral());
    EXPECT_EQ(styles.neutral()->image()->name(), "QVTestButtonNeutral");
    EXPECT_EQ(styles.neutral()->middleFillRange(), (SliceRange{10, 10}));
    EXPECT_TRUE(styles.pressed()->isWidthFixed()); // no ranges for that name
    EXPECT_FALSE(styles.hovered());
    EXPECT_EQ(styles.slicedImageWhen({.hovered = true}), styles.neutral());
    EXPECT_FALSE(styles.slicedImageWhen({.disabled = true}));

    // With no state required, the pressed image still loads because its file exists.
    styles.loadSlicedImagesWithPrefix("QVTestButton", ranges, {});
    EXPECT_EQ(styles.neutral()->image()->name(), "QVTestButtonNeutral");
    EXPECT_TRUE(styles.pressed());
    // A load replaces what was there before. No file has this prefix, so the states set by the
    // earlier loads are gone, and with nothing required that is not an error.
    styles.loadSlicedImagesWithPrefix("QVNothing", ranges, {});
    ButtonStateEnumerator states = styles.stateEnumerator();
    EXPECT_TRUE(isUnset(states.nextObject()));
}

TEST_F(ButtonStateLoadingTest, BitmapAndVectorProviders)
{
    SkinFolder skin;
    skin.addBitmap("QVIconNeutral");
    skin.addBitmap("QVIconDisabled");
    skin.addVector("QVArrow");
    ButtonSimpleImageStyles bitmaps;
    bitmaps.loadBitmapImagesWithPrefix("QVIcon", {ButtonStateDisabled});
    ASSERT_TRUE(bitmaps.neutral());
    EXPECT_TRUE(bitmaps.disabled());
    EXPECT_FALSE(bitmaps.pressed());
    // The provider resolver falls back to neutral where the chain ends unset.
    EXPECT_EQ(bitmaps.imageProviderWhen({.checked = true}), bitmaps.neutral());
    EXPECT_EQ(bitmaps.imageProviderWhen({.disabled = true}), bitmaps.disabled());

    ButtonPdfImageStyles arrows;
    // One vector image serves neutral and the states listed; disabled is not listed and stays
    // unset.
    arrows.loadPdfImage("QVArrow", {ButtonStateHovered, ButtonStatePressed});
    ASSERT_TRUE(arrows.neutral());
    ASSERT_TRUE(arrows.hovered());
    EXPECT_NE(arrows.hovered(), arrows.neutral()); // a provider of its own
    EXPECT_FALSE(arrows.disabled());
    // The drawing is 8 by 6 points, so a scale factor of 2 gives 16 by 12 pixels.
    EXPECT_EQ(arrows.neutral()->imageForScaleFactor(2).size(), QSize(16, 12));
    ButtonPdfImageStyles missing;
    // A vector image that is not found leaves the listed states unset and execution goes on, in
    // contrast to a required bitmap state.
    missing.loadPdfImage("QVNoSuchArrow", {ButtonStateHovered});
    EXPECT_FALSE(missing.neutral());
    EXPECT_FALSE(missing.hovered());
}

using ButtonStateLoadingDeathTest = ButtonStateLoadingTest;

// The suite name ends in `DeathTest`, which makes GoogleTest run it ahead of the other suites.
TEST_F(ButtonStateLoadingDeathTest, AMissingRequiredStateStopsWithTheList)
{
    SkinFolder skin;
    skin.addBitmap("QVTestButtonNeutral");
    ButtonSlicedImageStyles sliced;
    // The expected text is a regular expression, hence the escaped brackets. It asks for the
    // missing states in the order given, then each state with its value, then the files in the
    // folder. The statement runs in a child process, so the test itself carries on.
    EXPECT_DEATH(sliced.loadSlicedImagesWithPrefix("QVTestButton", {}, {ButtonStatePressed, ButtonStateHovered}),
                 "Missing button sliced image states: QVTestButton - pressed; hovered; \n"
                 "neutral:SlicedImage\\(QVTestButtonNeutral\\)\nhovered:\\(null\\)(.|\n)*resources:\nQVTestButtonNeutral.png");
    ButtonSimpleImageStyles bitmaps;
    EXPECT_DEATH(bitmaps.loadBitmapImagesWithPrefix("QVTestButton", {ButtonStateChecked}),
                 "Missing button image states: QVTestButton - checked; \nneutral:SimpleImageProvider");
}

// ---- Commands ----------------------------------------------------------------

class Handler : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Commands find these methods by name through Qt's meta-object system, so they must stay
    // `Q_INVOKABLE` and keep the sender as first parameter, followed by one `QVariant` for each
    // argument.
    Q_INVOKABLE void performScan(QObject* sender) { calls.push_back({sender, {}}); }
    Q_INVOKABLE void openItem(QObject* sender, QVariant first, QVariant second)
    {
        calls.push_back({sender, {first, second}});
    }
    Q_INVOKABLE void openThree(QObject* sender, QVariant first, QVariant second, QVariant third)
    {
        calls.push_back({sender, {first, second, third}});
    }
    // One entry for each call, in call order: the sender and the arguments received.
    std::vector<std::pair<QObject*, QVariantList>> calls;
};

TEST(CommandTest, CallsItsTargetWithTheSenderAndArguments)
{
    test::ensureApplication();
    Handler target;
    QObject sender;
    const auto command = Command::commandWithTarget(&target, "openItem", {1, QStringLiteral("two")});
    EXPECT_TRUE(command->executeWithSender(&sender, true));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].first, &sender);
    EXPECT_EQ(target.calls[0].second, (QVariantList{1, QStringLiteral("two")}));
    // An unknown method name is reported by the result; it does not stop the program.
    EXPECT_FALSE(Command::commandWithTarget(&target, "noSuchAction")->executeWithSender(&sender, false));

    const ButtonDescription description = ButtonDescription::buttonWithTitle("Scan", command);
    EXPECT_EQ(description.title(), "Scan");
    EXPECT_EQ(description.command(), command);
    EXPECT_FALSE(description.menu());
}

TEST(CommandTest, ThreeAddedArgumentsReachALiveTargetOnly)
{
    test::ensureApplication();
    auto target = std::make_unique<Handler>();
    QObject sender;
    // Arguments may also be added after construction; the order of adding is the order of the
    // parameters.
    const auto command = Command::commandWithTarget(target.get(), "openThree");
    command->addArgument(1);
    command->addArgument(QStringLiteral("two"));
    command->addArgument(3.5);
    // The represented object travels with the command but is not passed on: the handler still
    // receives exactly three arguments.
    command->setRepresentedObject(QStringLiteral("carried"));
    EXPECT_TRUE(command->executeWithSender(&sender, false));
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_EQ(target->calls[0].first, &sender);
    EXPECT_EQ(target->calls[0].second, (QVariantList{1, QStringLiteral("two"), 3.5}));
    EXPECT_EQ(command->representedObject().toString(), "carried");

    // The command does not keep its target alive and notices when it is gone, so it returns false
    // and calls nothing.
    target.reset();
    EXPECT_FALSE(command->executeWithSender(&sender, false));
    EXPECT_FALSE(command->executeWithSender(&sender, true));
}

TEST(CommandTest, WithoutATargetTheFocusChainHandlesIt)
{
    test::ensureApplication();
    Handler window;
    // The child has no `performScan` of its own, so the search has to climb from the focused
    // widget to its parent.
    auto* child = new QWidget(&window);
    window.show();
    child->setFocusPolicy(Qt::StrongFocus);
    QApplication::setActiveWindow(&window);
    child->setFocus();
    // Whether a window can take the focus depends on the platform the tests run on; without focus
    // there is no chain to search.
    if (QApplication::focusWidget() != child)
        GTEST_SKIP() << "no focus on this platform";
    EXPECT_EQ(Command::findHandler("performScan"), &window);
    EXPECT_TRUE(Command::commandWithTarget(nullptr, "performScan")->executeWithSender(nullptr, true));
    EXPECT_EQ(window.calls.size(), 1u);
    EXPECT_FALSE(Command::commandWithTarget(nullptr, "unknownAction")->executeWithSender(nullptr, true));
}

// A target that was given and then destroyed is not the same as no target. `window` could handle
// `performScan`, but the command must not fall back to the focus chain.
TEST(CommandTest, AGoneTargetHandsItsActionToNobody)
{
    test::ensureApplication();
    Handler window;
    auto* child = new QWidget(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    child->setFocus();
    std::shared_ptr<Command> command;
    {
        // The inner scope destroys the target before the command is executed.
        Handler target;
        command = Command::commandWithTarget(&target, "performScan");
    }
    EXPECT_FALSE(command->executeWithSender(nullptr, true));
    EXPECT_TRUE(window.calls.empty());
}

TEST(CommandDeathTest, MoreThanThreeArgumentsIsAProgrammingError)
{
    EXPECT_DEATH(Command(nullptr, "x", {1, 2, 3, 4}), "Currently command does not support more than 3 arguments.");
}

} // namespace
} // namespace qv

#include "button_state_styles_test.moc"
