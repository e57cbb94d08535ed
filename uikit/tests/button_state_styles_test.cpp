#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/styles/ButtonStateStyles.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using S = ButtonStateIndex;
constexpr size_t Nil = ButtonStateCount; // the chain ends unset

// Flags in the order of the resolution table: disabled, checked, inactive, pressed, hovered.
ButtonStateFlags flagsFor(unsigned bits)
{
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
    auto styles = std::make_shared<ButtonNumberStyles>();
    for (size_t index : states)
        styles->setState(StylesNumber{double(index)}, index);
    return styles;
}

size_t resolved(const ButtonNumberStyles& styles, unsigned bits)
{
    const auto number = styles.numberWhen(flagsFor(bits));
    return number ? size_t(*number) : Nil;
}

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
    for (unsigned ph = 0; ph < 4; ++ph) {
        rows.push_back({16 | 8 | 4 | ph, Nil, S::ButtonStateCheckedInactive, Nil});
        rows.push_back({16 | 8 | ph, Nil, S::ButtonStateDisabledChecked, Nil});
        rows.push_back({16 | 4 | ph, Nil, S::ButtonStateInactive, S::ButtonStateDisabled});
        rows.push_back({16 | ph, Nil, S::ButtonStateDisabled, S::ButtonStateDisabled});
    }
    rows.push_back({8 | 4 | 1, Nil, S::ButtonStateCheckedInactiveHovered, Nil});
    rows.push_back({8 | 4 | 2 | 1, Nil, S::ButtonStateCheckedInactiveHovered, Nil});
    rows.push_back({8 | 4, Nil, S::ButtonStateCheckedInactive, Nil});
    rows.push_back({8 | 4 | 2, Nil, S::ButtonStateCheckedInactive, Nil});
    rows.push_back({8 | 2, S::ButtonStatePressed, S::ButtonStateCheckedPressed, Nil});
    rows.push_back({8 | 2 | 1, S::ButtonStatePressed, S::ButtonStateCheckedPressed, Nil});
    rows.push_back({8 | 1, Nil, S::ButtonStateCheckedHovered, Nil});
    rows.push_back({8, Nil, S::ButtonStateChecked, Nil});
    rows.push_back({4 | 2, S::ButtonStatePressed, S::ButtonStateInactivePressed, Nil});
    rows.push_back({4 | 2 | 1, S::ButtonStatePressed, S::ButtonStateInactivePressed, Nil});
    rows.push_back({4 | 1, S::ButtonStateNeutral, S::ButtonStateInactiveHovered, S::ButtonStateNeutral});
    rows.push_back({4, S::ButtonStateNeutral, S::ButtonStateInactive, S::ButtonStateNeutral});
    rows.push_back({2, S::ButtonStatePressed, S::ButtonStatePressed, S::ButtonStateNeutral});
    rows.push_back({2 | 1, S::ButtonStatePressed, S::ButtonStatePressed, S::ButtonStateNeutral});
    rows.push_back({1, S::ButtonStateNeutral, S::ButtonStateHovered, S::ButtonStateNeutral});
    rows.push_back({0, S::ButtonStateNeutral, S::ButtonStateNeutral, S::ButtonStateNeutral});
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
    EXPECT_EQ(resolved(*checked, 8 | 4 | 2), size_t(S::ButtonStateChecked));
    // Inactive and pressed never fall back to neutral.
    const auto neutral = numbersWith({S::ButtonStateNeutral});
    EXPECT_EQ(resolved(*neutral, 4 | 2), Nil);
    // Inactive hovered tries hovered before inactive.
    const auto hovered = numbersWith({S::ButtonStateHovered, S::ButtonStateInactive});
    EXPECT_EQ(resolved(*hovered, 4 | 1), size_t(S::ButtonStateHovered));
}

TEST(ButtonStateStylesTest, TextResolverCreatesNeutral)
{
    ButtonTextStyles text;
    EXPECT_TRUE(isUnset(text.getStateForIndex(S::ButtonStateNeutral)));
    const auto resolvedText = text.textWhen({.disabled = true});
    ASSERT_TRUE(resolvedText);
    EXPECT_FALSE(resolvedText->font());
    EXPECT_EQ(std::get<StylesRef>(text.getStateForIndex(S::ButtonStateNeutral)), resolvedText);

    auto pressed = std::make_shared<TextStyles>();
    pressed->setColor(Qt::red);
    text.setPressed(pressed);
    EXPECT_EQ(text.textWhen({.pressed = true})->color(), QColor(Qt::red));
    EXPECT_NE(text.textWhen({.pressed = true}), pressed); // stored as a copy
}

TEST(ButtonStateStylesTest, NamesAndMissingStates)
{
    EXPECT_EQ(ButtonStateStyles::resourceNameWithPrefix("QVButtonWhiteRound", 2), "QVButtonWhiteRoundPressed");
    EXPECT_EQ(ButtonStateStyles::resourceNameWithPrefix("X", 12), "XCheckedInactiveHovered");
    const auto styles = numbersWith({S::ButtonStateNeutral, S::ButtonStateDisabled});
    EXPECT_TRUE(styles->getMissingStates({}).empty());
    EXPECT_EQ(styles->getMissingStates({6, 2, 0, 3}), (std::vector<size_t>{2, 3}));
    EXPECT_TRUE(isUnset(styles->getStateForIndex(13)));
}

TEST(ButtonStateStylesTest, TheEnumeratorYieldsSetStatesInOrder)
{
    const auto styles = numbersWith({S::ButtonStateDisabled, S::ButtonStateNeutral});
    ButtonStateEnumerator states = styles->stateEnumerator();
    EXPECT_EQ(std::get<StylesNumber>(states.nextObject()).value, 0.0);
    EXPECT_EQ(std::get<StylesNumber>(states.nextObject()).value, 6.0);
    EXPECT_TRUE(isUnset(states.nextObject()));
    EXPECT_TRUE(isUnset(states.nextObject()));
}

} // namespace
} // namespace qv
