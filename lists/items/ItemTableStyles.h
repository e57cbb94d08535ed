#pragma once
// The lookups the item rows, the table and the drag image make in the row
// text styles: one style per size unit, selected copies in the unit's
// selected colour, and the name and size column styles built from them.

#include "uikit/styles/ItemTableItemStyles.h"
#include "uikit/styles/ItemsDragImageStyles.h"
#include "uikit/styles/TextStyles.h"

#include <cstdint>
#include <memory>

namespace qv {

// The number (`isNumber`) or text style of a unit: -1 and 0 give bytes, 1 KB
// ... 5 PB; selected, a copy in the unit's selected colour. Other units are a
// programming error (none).
std::shared_ptr<TextStyles> itemTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isNumber,
                                             bool isSelected);
// A row's name: error colour, then restricted colour (it wins), then the
// strike-through of a missing item.
std::shared_ptr<TextStyles> nameTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isRestricted,
                                             bool isMissing, bool isSelected, bool isError);
std::shared_ptr<TextStyles> sizeIntegerTextForUnits(const ItemTableItemStyles& styles, int64_t units,
                                                    bool isSelected);
std::shared_ptr<TextStyles> sizeFractionTextForUnits(const ItemTableItemStyles& styles, int64_t units,
                                                     bool isSelected);
std::shared_ptr<TextStyles> sizeUnitsTextForUnits(const ItemTableItemStyles& styles, int64_t units, bool isSelected);

// The drag image's name (clipped, never selected) and size styles.
std::shared_ptr<TextStyles> dragNameTextForUnits(const ItemsDragImageStyles& styles, int64_t units,
                                                 bool isRestricted);
std::shared_ptr<TextStyles> dragSizeTextForUnits(const ItemsDragImageStyles& styles, int64_t units);

} // namespace qv
