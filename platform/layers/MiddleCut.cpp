#include "platform/layers/MiddleCut.h"

#include <algorithm>

namespace qv {

namespace {

// The text with [head, size - tail) replaced by an ellipsis; runs keep the
// characters they covered.
AttributedText joinedAroundEllipsis(const AttributedText& text, int head, int tail)
{
    static const QString ellipsis(QChar(0x2026));
    const int size = int(text.text.size());
    AttributedText result = text;
    result.text = text.text.left(head) + ellipsis + text.text.right(tail);
    result.runs.clear();
    const int tailStart = size - tail;
    const int shift = head + int(ellipsis.size()) - tailStart;
    for (const auto& run : text.runs) {
        const int end = run.start + run.length;
        if (run.start < head) {
            auto part = run;
            part.length = std::min(end, head) - run.start;
            result.runs.append(part);
        }
        if (end > tailStart) {
            auto part = run;
            part.start = std::max(run.start, tailStart) + shift;
            part.length = end - std::max(run.start, tailStart);
            result.runs.append(part);
        }
    }
    return result;
}

// The kept characters `kept` of a text `size` long as a start and an end:
// halves (one more at the start when odd), unless that reads like another
// name (`shared`); then the end runs one past the shared tail, or the start
// one past the shared head, whichever moves the ellipsis less (the end on a
// tie). Not `apart` (the halves) when no such split fits.
struct Split {
    int head = 0;
    int tail = 0;
    bool apart = true;
};

Split splitApart(int kept, SharedNameParts shared)
{
    Split split{(kept + 1) / 2, kept / 2, true};
    const bool hasOthers = shared.head >= 0 || shared.tail >= 0;
    if (!hasOthers || split.head > shared.head || split.tail > shared.tail)
        return split;
    const int tail = shared.tail + 1, head = shared.head + 1;
    const bool tailFits = tail <= kept, headFits = head <= kept;
    if (tailFits && (!headFits || tail - split.tail <= head - split.head))
        return {kept - tail, tail, true};
    if (headFits)
        return {head, kept - head, true};
    split.apart = false;
    return split;
}

} // namespace

AttributedText textElidedInMiddle(const AttributedText& text, double width, SharedNameParts shared)
{
    if (!textOverflows(text, width))
        return text;
    // Keep as many characters as fit; a search over the kept count measures
    // each candidate with the same layout that draws it.
    const int size = int(text.text.size());
    const auto candidate = [&](int kept) {
        Split split = splitApart(kept, shared);
        int head = split.head;
        int tail = split.tail;
        // Never split a surrogate pair.
        if (head > 0 && text.text.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && text.text.at(size - tail).isLowSurrogate())
            --tail;
        if (split.apart || kept < 3)
            return joinedAroundEllipsis(text, head, tail);
        // Neither end reaches where the names part: a third of the kept
        // characters from there on stand between two ellipses.
        const int middle = std::max(1, kept / 3);
        int start = std::clamp(shared.head, 0, size);
        if (start > 0 && start < size && text.text.at(start).isLowSurrogate())
            --start;
        int end = std::min(size, start + middle);
        if (end > start && end < size && text.text.at(end).isLowSurrogate())
            ++end;
        head = std::min((kept - middle + 1) / 2, start);
        tail = std::min(kept - middle - head, size - end);
        if (head > 0 && text.text.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && text.text.at(size - tail).isLowSurrogate())
            --tail;
        // The end first, then the start, each cut around its own ellipsis.
        const AttributedText first = joinedAroundEllipsis(text, end, tail);
        return joinedAroundEllipsis(first, head, int(first.text.size()) - start);
    };
    int low = 0, high = size - 1;
    if (textOverflows(candidate(0), width)) {
        AttributedText nothing = text;
        nothing.text.clear();
        nothing.runs.clear();
        return nothing;
    }
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (textOverflows(candidate(mid), width))
            high = mid - 1;
        else
            low = mid;
    }
    return candidate(low);
}

AttributedText textElidedInMiddle(const AttributedText& text, double width)
{
    return textElidedInMiddle(text, width, SharedNameParts());
}

} // namespace qv
