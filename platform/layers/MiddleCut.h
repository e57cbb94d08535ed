#pragma once
// Names cut in their middle: the start, "…" and the end of a name too long
// for its room, so that an extension or a number stays readable; and cut so
// that names shown side by side that part only where the cut falls still
// read apart.

#include "platform/layers/TextDrawing.h"

namespace qv {

// What a name shares with the other names shown beside it: the longest start
// and the longest end it has in common with any one of them, in UTF-16 units
// of the text; -1 when there is no other name.
struct SharedNameParts {
    int head = -1;
    int tail = -1;
};

// textElidedInMiddle (TextDrawing.h), keeping the text apart from the other
// names: its start runs past the shared head or its end past the shared tail
// (the end when either would do), moving the ellipsis off the middle only as
// far as that needs; where neither fits, a second ellipsis leaves out part of
// the start so that the place where the names part shows between the two.
AttributedText textElidedInMiddle(const AttributedText& text, double width, SharedNameParts shared);

} // namespace qv
