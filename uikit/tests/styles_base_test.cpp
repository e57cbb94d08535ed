/*
 * Exercises the property tables behind the style classes. A macro lists the rows of a class, and
 * from them come typed accessors as well as descriptors that let StylesBase read, write and copy
 * values by name. Nested styles are created by the first read, so the tests look through
 * propertyValueWithoutCreation whenever they must not cause that themselves. Three small classes
 * cover the rules one by one, and the last test repeats them on the real skin classes.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/Image.h"
#include "uikit/styles/ButtonStyles.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/TextStyles.h"

#include <QImage>

#include <gtest/gtest.h>

// Test classes: a nested style, a shared image, a redeclared name.
#define QV_INNER_TEST_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                           \
    STORED(double, width, setWidth)                                                                        \
    STORED(QColor, tint, setTint)

// STORED rows hold a plain value, NESTED rows name the style class to create on first read, and a
// NUMBER row may hold no number at all, which differs from holding zero.
#define QV_OUTER_TEST_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                           \
    STORED(double, height, setHeight)                                                                      \
    STORED(bool, isWide, setIsWide)                                                                        \
    STORED(QPointF, anchor, setAnchor)                                                                     \
    STORED(qv::Insets, margins, setMargins)                                                                \
    STORED(std::optional<QFont>, font, setFont)                                                            \
    STORED(qv::ImageRef, picture, setPicture)                                                              \
    STORED(QVariantList, outline, setOutline)                                                              \
    NESTED(InnerTestStyles, inner, setInner)                                                               \
    NESTED(InnerTestStyles, other, setOther)                                                               \
    NUMBER(opacity, setOpacity)

// Gives height a second type, int64_t against the double of the outer class, so that a lookup by
// name has two rows to choose from. The setter has a name of its own.
#define QV_DERIVED_TEST_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    STORED(int64_t, height, setHeightAgain)                                                                \
    STORED(uint64_t, count, setCount)

namespace qv {
namespace {

class InnerTestStyles : public StylesBase {
    QV_STYLES_CLASS(InnerTestStyles, StylesBase, QV_INNER_TEST_STYLES_PROPERTIES)
};

class OuterTestStyles : public StylesBase {
    QV_STYLES_CLASS(OuterTestStyles, StylesBase, QV_OUTER_TEST_STYLES_PROPERTIES)
};

class DerivedTestStyles : public OuterTestStyles {
    QV_STYLES_CLASS(DerivedTestStyles, OuterTestStyles, QV_DERIVED_TEST_STYLES_PROPERTIES)
};

TEST(StylesBaseTest, NestedStylesComeIntoBeingOnFirstReadAndStayTheSame)
{
    OuterTestStyles styles;
    // Calling inner() here would create the very object whose absence is checked.
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("inner")));
    EXPECT_TRUE(styles.dynamicPropValues().empty());

    const auto first = styles.inner();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 0.0);
    // Later reads return the same object, which is what lets a chained call such as
    // inner()->setWidth(7) last.
    EXPECT_EQ(styles.inner(), first);
    EXPECT_EQ(std::get<StylesRef>(styles.propertyValueWithoutCreation("inner")), first);
    // Reading one nested style leaves the other alone.
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("other")));
}

TEST(StylesBaseTest, ReadingByDescriptorCreatesOnlyWhenAsked)
{
    OuterTestStyles styles;
    const StylesPropertyInfo* inner = styles.findPropertyByName("inner");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->isDynamic);
    EXPECT_STREQ(inner->className, "InnerTestStyles");
    // Asking with false must leave no trace, so the next line looks again by name.
    EXPECT_TRUE(isUnset(styles.getValueOfProperty(inner, false)));
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("inner")));
    const StylesValue created = styles.getValueOfProperty(inner, true);
    // The object created through the descriptor is the one the typed getter returns afterwards,
    // not a second one.
    EXPECT_EQ(std::get<StylesRef>(created), styles.inner());
    // A null descriptor gives an unset value even when creation is asked for, and so does an
    // unknown name.
    EXPECT_TRUE(isUnset(styles.getValueOfProperty(nullptr, true)));
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("missing")));
}

TEST(StylesBaseTest, SettingANestedStyleStoresAnIndependentCopyAndNullResets)
{
    OuterTestStyles styles;
    auto source = std::make_shared<InnerTestStyles>();
    source->setWidth(4);
    // The setter copies at this moment: the source goes on to 9 while the stored style stays at 4.
    styles.setInner(source);
    source->setWidth(9);
    EXPECT_EQ(styles.inner()->width(), 4.0);
    EXPECT_NE(styles.inner(), source);

    // Holding on to the old object keeps its address in use, so the new one made after the reset
    // cannot have the same address and the comparison below means something.
    const auto stored = styles.inner();
    styles.setInner(nullptr);
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("inner")));
    EXPECT_NE(styles.inner(), stored);
    EXPECT_EQ(styles.inner()->width(), 0.0);

    // The same two steps by name with boxed values: a style is stored with its present width of 9,
    // and an unset value clears it again.
    styles.setValueOfProperty(StylesRef(source), "inner");
    EXPECT_EQ(styles.inner()->width(), 9.0);
    styles.setValueOfProperty(StylesValue(), "inner");
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("inner")));
}

TEST(StylesBaseTest, StoredValuesBoxAndUnboxByName)
{
    OuterTestStyles styles;
    styles.setValueOfProperty(12.5, "height");
    styles.setValueOfProperty(true, "isWide");
    styles.setValueOfProperty(QPointF(0.5, 1), "anchor");
    styles.setValueOfProperty(Insets{1, 2, 3, 4}, "margins");
    // An optional number is boxed as StylesNumber, while height above takes a bare double, so the
    // two kinds stay apart inside a StylesValue.
    styles.setValueOfProperty(StylesNumber{0.4}, "opacity");
    EXPECT_EQ(styles.height(), 12.5);
    EXPECT_TRUE(styles.isWide());
    EXPECT_EQ(styles.anchor(), QPointF(0.5, 1));
    EXPECT_EQ(styles.margins(), (Insets{1, 2, 3, 4}));
    EXPECT_EQ(styles.opacity(), 0.4);
    // std::get throws when the box holds another type, so this checks the kind as well as the
    // number.
    EXPECT_EQ(std::get<double>(styles.propertyValueWithoutCreation("height")), 12.5);
    // An optional that was never given a value reads as unset, not as a default font.
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("font")));

    // Unset resets each row to its own empty state: height goes back to 0.0, but opacity to no
    // number.
    styles.setValueOfProperty(StylesValue(), "height");
    styles.setValueOfProperty(StylesValue(), "opacity");
    EXPECT_EQ(styles.height(), 0.0);
    EXPECT_FALSE(styles.opacity());
}

TEST(StylesBaseTest, CopySharesObjectsDuplicatesNestedStylesAndKeepsUnsetOnesUnset)
{
    OuterTestStyles styles;
    auto picture = Image::fromImage(QImage(4, 4, QImage::Format_ARGB32));
    styles.setPicture(picture);
    styles.setHeight(3);
    styles.setFont(QFont("DejaVu Sans"));
    styles.setOutline({QPointF(1, 2)});
    styles.inner()->setWidth(7);
    styles.inner()->setTint(Qt::red);
    styles.setOpacity(0.5);

    const auto copy = styles.copyAs<OuterTestStyles>();
    EXPECT_EQ(copy->picture(), picture);
    EXPECT_EQ(copy->height(), 3.0);
    EXPECT_EQ(copy->font(), styles.font());
    EXPECT_EQ(copy->outline(), styles.outline());
    EXPECT_EQ(copy->opacity(), 0.5);
    // The nested style in the copy is another object with the same contents, so changing one does
    // not reach the other.
    EXPECT_NE(copy->inner(), styles.inner());
    EXPECT_EQ(copy->inner()->width(), 7.0);
    EXPECT_EQ(copy->inner()->tint(), QColor(Qt::red));
    // Copying must not create a nested style nobody has read, neither in the copy nor, by reading
    // it, in the source.
    EXPECT_TRUE(isUnset(copy->propertyValueWithoutCreation("other")));
    EXPECT_TRUE(isUnset(styles.propertyValueWithoutCreation("other")));
}

TEST(StylesBaseTest, ABaseClassesRowWinsOverARedeclaredName)
{
    DerivedTestStyles styles;
    const StylesPropertyInfo* height = styles.findPropertyByName("height");
    ASSERT_TRUE(height);
    EXPECT_STREQ(height->declaringClass, "OuterTestStyles");
    // The row found is the outer class's double, although the derived class declares the name
    // again as int64_t.
    EXPECT_EQ(height->kind, StylesKind::Double);
    ASSERT_TRUE(styles.findPropertyByName("count"));
    EXPECT_TRUE(styles.findPropertyByName("inner"));
    // A copy keeps the derived class.
    styles.setCount(5);
    EXPECT_EQ(styles.copyAs<DerivedTestStyles>()->count(), 5u);
    // copy() is not told which class to make, yet its result reports the class of the object it
    // was called on.
    EXPECT_EQ(&styles.copy()->stylesClass(), &DerivedTestStyles::staticStylesClass());
}

TEST(StylesBaseTest, MethodsAreNotRows)
{
    TextStyles text;
    // These two are worked out from other values when called, so they have no row and the lookup
    // finds nothing.
    EXPECT_FALSE(text.findPropertyByName("paragraphStyle"));
    EXPECT_FALSE(text.findPropertyByName("attributes"));
    EXPECT_TRUE(text.findPropertyByName("font"));
}

using StylesBaseDeathTest = ::testing::Test;

TEST(StylesBaseDeathTest, AValueOfAnotherKindIsAProgrammingError)
{
    OuterTestStyles styles;
    // EXPECT_DEATH runs the statement in a child process and matches its error output, so the
    // object in this process stays unchanged.
    EXPECT_DEATH(styles.setValueOfProperty(QColor(Qt::red), "height"), "Value of another kind for style property height");
    // A shadow style is a style too, so its kind fits the row. What stops it is the class, which
    // is not the InnerTestStyles named there.
    EXPECT_DEATH(styles.setValueOfProperty(StylesRef(std::make_shared<ShadowStyles>()), "inner"),
                 "A ShadowStyles given to style property inner");
}

TEST(StylesBaseTest, TheSkinClassesChainNestedReads)
{
    test::ensureApplication();
    CommonStyles common;
    common.buttonWhiteRound()->labelText()->neutral()->setColor(Qt::white);
    common.buttonWhiteRound()->setHeight(24);
    // Stores a copy: the height of 24 set before this line goes along, while the blue set after it
    // must not reach the white button.
    common.setButtonBlueRound(common.buttonWhiteRound());
    common.buttonBlueRound()->labelText()->neutral()->setColor(Qt::blue);
    EXPECT_EQ(common.buttonWhiteRound()->labelText()->neutral()->color(), QColor(Qt::white));
    EXPECT_EQ(common.buttonBlueRound()->labelText()->neutral()->color(), QColor(Qt::blue));
    EXPECT_EQ(common.buttonBlueRound()->height(), 24.0);
    // Only neutral was read along the chain, so its sibling is still not created, even after the
    // copy.
    EXPECT_TRUE(isUnset(common.buttonBlueRound()->labelText()->propertyValueWithoutCreation("pressed")));
    // A subclass registers its base's rows too.
    EXPECT_TRUE(common.buttonLink()->findPropertyByName("labelText"));
    EXPECT_TRUE(common.buttonLink()->findPropertyByName("focus"));
}

} // namespace
} // namespace qv
