#pragma once
// The values a styles property can hold, one kind per row of a styles class,
// and their boxed form for reading and writing a property by its name.
// Object kinds (colour, font, image, provider, sliced image, cursor, nested
// styles, number) have an unset state, boxed as std::monostate.

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace qv {

// Four lengths in the order the skin writes them.
struct Insets {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

class Image;
class ImageProviderProtocol;
class SlicedImage;
class StylesBase;

using ImageRef = std::shared_ptr<const Image>;
using ImageProviderRef = std::shared_ptr<ImageProviderProtocol>;
using SlicedImageRef = std::shared_ptr<SlicedImage>;
using StylesRef = std::shared_ptr<StylesBase>;

// A boxed number (the per-state numbers of button styles).
struct StylesNumber {
    double value = 0;
    friend bool operator==(const StylesNumber&, const StylesNumber&) = default;
};

enum class StylesKind {
    Double,
    Bool,
    Int64,
    UInt64,
    Point,
    Size,
    Insets,
    Color,
    Font,
    Image,
    ImageProvider,
    SlicedImage,
    Cursor,
    Array,
    Dictionary,
    Number,
    Styles,
};

using StylesValue = std::variant<std::monostate, double, bool, int64_t, uint64_t, QPointF, QSizeF, Insets, QColor,
                                 QFont, ImageRef, ImageProviderRef, SlicedImageRef, QCursor, QVariantList,
                                 QVariantMap, StylesNumber, StylesRef>;

inline bool isUnset(const StylesValue& value) { return std::holds_alternative<std::monostate>(value); }

// How a member type of a styles class is boxed. Value kinds reset to their
// default from an unset box; object kinds map their empty state to unset.
template <typename T>
struct StylesTraits;

// An unset box empties the member (`Member{}`); a box of another kind is refused.
template <typename Boxed, typename Member>
bool unboxStylesValue(const StylesValue& box, Member& out)
{
    if (isUnset(box)) {
        out = Member{};
        return true;
    }
    if (const Boxed* value = std::get_if<Boxed>(&box)) {
        out = *value;
        return true;
    }
    return false;
}

template <typename T, StylesKind K>
struct StylesPlainTraits {
    static constexpr StylesKind kind = K;
    static constexpr bool isShared = false;
    static StylesValue box(const T& value) { return value; }
    static bool unbox(const StylesValue& box, T& out) { return unboxStylesValue<T>(box, out); }
};

template <> struct StylesTraits<double> : StylesPlainTraits<double, StylesKind::Double> {};
template <> struct StylesTraits<bool> : StylesPlainTraits<bool, StylesKind::Bool> {};
template <> struct StylesTraits<int64_t> : StylesPlainTraits<int64_t, StylesKind::Int64> {};
template <> struct StylesTraits<uint64_t> : StylesPlainTraits<uint64_t, StylesKind::UInt64> {};
template <> struct StylesTraits<QPointF> : StylesPlainTraits<QPointF, StylesKind::Point> {};
template <> struct StylesTraits<QSizeF> : StylesPlainTraits<QSizeF, StylesKind::Size> {};
template <> struct StylesTraits<Insets> : StylesPlainTraits<Insets, StylesKind::Insets> {};
template <> struct StylesTraits<QVariantList> : StylesPlainTraits<QVariantList, StylesKind::Array> {};
template <> struct StylesTraits<QVariantMap> : StylesPlainTraits<QVariantMap, StylesKind::Dictionary> {};

template <>
struct StylesTraits<QColor> {
    static constexpr StylesKind kind = StylesKind::Color;
    static constexpr bool isShared = false;
    static StylesValue box(const QColor& value) { return value.isValid() ? StylesValue(value) : StylesValue(); }
    static bool unbox(const StylesValue& box, QColor& out) { return unboxStylesValue<QColor>(box, out); }
};

template <typename T, StylesKind K>
struct StylesOptionalTraits {
    static constexpr StylesKind kind = K;
    static constexpr bool isShared = false;
    static StylesValue box(const std::optional<T>& value) { return value ? StylesValue(*value) : StylesValue(); }
    static bool unbox(const StylesValue& box, std::optional<T>& out) { return unboxStylesValue<T>(box, out); }
};

template <> struct StylesTraits<std::optional<QFont>> : StylesOptionalTraits<QFont, StylesKind::Font> {};
template <> struct StylesTraits<std::optional<QCursor>> : StylesOptionalTraits<QCursor, StylesKind::Cursor> {};

// Shared objects: a copy of the styles refers to the same object.
template <typename P, StylesKind K>
struct StylesSharedTraits {
    static constexpr StylesKind kind = K;
    static constexpr bool isShared = true;
    static StylesValue box(const P& value) { return value ? StylesValue(value) : StylesValue(); }
    static bool unbox(const StylesValue& box, P& out) { return unboxStylesValue<P>(box, out); }
};

template <> struct StylesTraits<ImageRef> : StylesSharedTraits<ImageRef, StylesKind::Image> {};
template <> struct StylesTraits<ImageProviderRef> : StylesSharedTraits<ImageProviderRef, StylesKind::ImageProvider> {};
template <> struct StylesTraits<SlicedImageRef> : StylesSharedTraits<SlicedImageRef, StylesKind::SlicedImage> {};

} // namespace qv
