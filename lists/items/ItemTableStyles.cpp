/*
 * Builds the text styles of rows and drag images from one set of base styles per size unit. Each
 * lookup starts in baseStyle, gains the selected colour in itemTextForUnits, and is then adjusted
 * for its column. The base styles are shared, so a function copies before it changes anything. A
 * null from an invalid unit passes through the whole chain.
 */
#include "lists/items/ItemTableStyles.h"

#include "platform/core/Assert.h"

namespace qv {

namespace {

std::shared_ptr<TextStyles> baseStyle(const ItemTableItemStyles& styles, int64_t units, bool isNumber)
{
    switch (units) {
    case -1:
    case 0:
        return isNumber ? styles.numberB() : styles.textB();
    case 1:
        return isNumber ? styles.numberKB() : styles.textKB();
    case 2:
        return isNumber ? styles.numberMB() : styles.textMB();
    case 3:
        return isNumber ? styles.numberGB() : styles.textGB();
    case 4:
        return isNumber ? styles.numberTB() : styles.textTB();
    case 5:
        return isNumber ? styles.numberPB() : styles.textPB();
    default:
        QV_ASSERT(false, "Invalid case for units %ld", static_cast<long>(units));
        return nullptr;
    }
}

QColor selectedColor(const ItemTableItemStyles& styles, int64_t units)
{
    switch (units) {
    case 1:
        return styles.selectedColorKB();
    case 2:
        return styles.selectedColorMB();
    case 3:
        return styles.selectedColorGB();
    case 4:
        return styles.selectedColorTB();
    case 5:
        return styles.selectedColorPB();
    default:
        // Serves units -1 and 0. Invalid units don't get this far, because itemTextForUnits has
        // already returned on their null base style.
        return styles.selectedColorB();
    }
}

} // namespace

std::shared_ptr<TextStyles> itemTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isNumber,
                                             bool isSelected)
{
    auto style = baseStyle(styles, units, isNumber);
    // Unselected, the result is the shared base style itself, not a copy, so callers must copy it
    // before setting anything on it.
    if (!style || !isSelected)
        return style;
    // Setting the colour on the shared style would recolour the unselected rows of this unit too.
    auto copy = style->copyAs<TextStyles>();
    copy->setColor(selectedColor(styles, units));
    return copy;
}

std::shared_ptr<TextStyles> nameTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isRestricted,
                                             bool isMissing, bool isSelected, bool isError)
{
    auto style = itemTextForUnits(styles, units, false, isSelected);
    if (!style)
        return nullptr;
    // Copied even when selected: the colours and strike-through below belong to one combination of
    // flags, not to the unit.
    style = style->copyAs<TextStyles>();
    if (isError)
        style->setColor(styles.errorColor());
    // Runs after the error colour and overwrites it, so a row that is both shows as restricted.
    if (isRestricted)
        style->setColor(isSelected ? styles.restrictedSelectedColor() : styles.restrictedColor());
    if (isMissing)
        style->setStrikethroughStyle(styles.missingStrikethroughStyle());
    return style;
}

std::shared_ptr<TextStyles> sizeIntegerTextForUnits(const ItemTableItemStyles& styles, int64_t units,
                                                    bool isSelected)
{
    auto style = itemTextForUnits(styles, units, true, isSelected);
    if (!style)
        return nullptr;
    style = style->copyAs<TextStyles>();
    // Only the integer part takes this alignment; the fraction below keeps that of its base style.
    style->setParagraphAlignment(styles.numberTextAlignment());
    return style;
}

std::shared_ptr<TextStyles> sizeFractionTextForUnits(const ItemTableItemStyles& styles, int64_t units,
                                                     bool isSelected)
{
    auto style = itemTextForUnits(styles, units, true, isSelected);
    return style ? style->copyAs<TextStyles>() : nullptr;
}

std::shared_ptr<TextStyles> sizeUnitsTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isSelected)
{
    auto style = itemTextForUnits(styles, units, false, isSelected);
    if (!style)
        return nullptr;
    style = style->copyAs<TextStyles>();
    style->setParagraphAlignment(TextStyles::AlignmentRight);
    return style;
}

std::shared_ptr<TextStyles> dragNameTextForUnits(const ItemsDragImageStyles& styles, int64_t units,
                                                 bool isRestricted)
{
    // The three false arguments are missing, selected and error, so a restricted item's colour is
    // the one state a dragged name still shows.
    auto style = nameTextForUnits(*styles.item(), units, isRestricted, false, false, false);
    if (style)
        style->setLineBreakMode(TextStyles::LineBreakByClipping);
    return style;
}

std::shared_ptr<TextStyles> dragSizeTextForUnits(const ItemsDragImageStyles& styles, int64_t units)
{
    return sizeUnitsTextForUnits(*styles.item(), units, false);
}

} // namespace qv
