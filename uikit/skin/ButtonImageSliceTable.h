#pragma once
// Where the caps, middle and joint of every sliced button image of the skin
// lie, by image name, so that a strip can be drawn at any width.

#include "uikit/render/SlicedImage.h"

namespace qv {

// Built on the first call and the same table afterwards. Main thread only.
const SliceRangeTable& buttonImageSliceTable();

} // namespace qv
