#pragma once
// The base of every styles class: a bag of named properties that a skin fills
// once and views read. Each class declares its properties in one list (see
// QV_STYLES_CLASS below), which gives typed accessors and one static table of
// rows; the table serves reading and writing any property by name, boxed,
// and the deep copy.
//
// Two kinds of rows:
// - stored: a member of the object (numbers, flags, points, sizes, insets,
//   colours, fonts, images, image providers, sliced images, cursors, arrays,
//   dictionaries). Shared objects (images, providers, sliced images) are the
//   same objects in a copy; everything else is a value.
// - dynamic: nested styles and per-state numbers. They have no member; their
//   values live in the object's table of dynamic values under the property
//   name. A nested style comes into being on its first read (so a skin can
//   write `button->labelText()->neutral()->setFont(...)` on a fresh object),
//   and assigning one stores a deep copy.
//
// Main thread only; nothing is locked.

#include "uikit/styles/StylesValue.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class StylesBase;
class StylesClassInfo;

// One row of a styles class's table: a declared property.
struct StylesPropertyInfo {
    const char* name = nullptr;
    StylesKind kind = StylesKind::Double;
    bool isDynamic = false;
    bool isCopy = false;   // a copy of the styles copies the value (values, nested styles)
    bool isRetain = false; // a copy of the styles shares the object
    // The nested styles class's name for nested rows; empty otherwise.
    const char* className = "";
    // The class whose list declares the row.
    const char* declaringClass = "";
    // Stored rows: read and write the member. Unused for dynamic rows.
    StylesValue (*get)(const StylesBase&) = nullptr;
    bool (*set)(StylesBase&, const StylesValue&) = nullptr;
    // Nested rows: the nested class and a new empty instance of it.
    const StylesClassInfo* nestedClass = nullptr;
    StylesRef (*factory)() = nullptr;
};

// The rows of one class and, merged, those of its whole class chain.
class StylesClassInfo {
public:
    StylesClassInfo(const char* name, const StylesClassInfo* base, std::vector<StylesPropertyInfo> rows);

    const char* name() const { return name_; }
    const StylesClassInfo* base() const { return base_; }
    // The rows this class itself declares, in declaration order.
    const std::vector<StylesPropertyInfo>& ownRows() const { return rows_; }
    // Every row of the chain by name; where a class and its base declare the
    // same name, the base's row is the one registered.
    const std::map<std::string_view, const StylesPropertyInfo*>& properties() const { return properties_; }
    const StylesPropertyInfo* find(std::string_view name) const;
    bool isKindOf(const StylesClassInfo& other) const;

private:
    const char* name_;
    const StylesClassInfo* base_;
    std::vector<StylesPropertyInfo> rows_;
    std::map<std::string_view, const StylesPropertyInfo*> properties_;
};

class StylesBase : public std::enable_shared_from_this<StylesBase> {
public:
    StylesBase() = default;
    virtual ~StylesBase() = default;
    StylesBase(const StylesBase&) = delete;
    StylesBase& operator=(const StylesBase&) = delete;

    static const StylesClassInfo& staticStylesClass();
    virtual const StylesClassInfo& stylesClass() const { return staticStylesClass(); }

    const StylesPropertyInfo* findPropertyByName(std::string_view name) const;
    // Dynamic rows read without `createDynamic` give their value only when
    // set; with it a nested style is created as by its getter. No row: unset.
    StylesValue getValueOfProperty(const StylesPropertyInfo* property, bool createDynamic) const;
    // Never creates a nested style. A name that is not registered: unset.
    StylesValue propertyValueWithoutCreation(std::string_view name) const;
    // An unset value resets the property (a nested style is then created
    // afresh on the next read). A value of another kind is a programming error.
    void setValueOfProperty(const StylesValue& value, const StylesPropertyInfo* property);
    void setValueOfProperty(const StylesValue& value, std::string_view name)
    {
        setValueOfProperty(value, findPropertyByName(name));
    }

    // A new object of the same class: values copied, shared objects shared,
    // nested styles copied deeply, unset dynamic properties left unset.
    StylesRef copy() const;
    template <typename T>
    std::shared_ptr<T> copyAs() const
    {
        return std::static_pointer_cast<T>(copy());
    }

    // The values of the dynamic properties that are set, by name.
    const std::map<std::string, StylesValue, std::less<>>& dynamicPropValues() const { return dynamicValues_; }

protected:
    virtual StylesRef makeEmptyStyles() const { return std::make_shared<StylesBase>(); }

    // What the declaration macros' accessors call.
    StylesRef dynamicStyles(std::string_view name) const;
    void setDynamicStyles(std::string_view name, const std::shared_ptr<const StylesBase>& value);
    std::optional<double> dynamicNumber(std::string_view name) const;
    void setDynamicNumber(std::string_view name, std::optional<double> value);

private:
    const StylesPropertyInfo& dynamicRow(std::string_view name) const;

    mutable std::map<std::string, StylesValue, std::less<>> dynamicValues_;
};

// ---- Rows made by the declaration macros -----------------------------------

template <typename C, typename T, T C::*Member>
StylesPropertyInfo storedStylesRow(const char* name, const char* declaringClass)
{
    // A stored property must be of a kind a styles object can box.
    using Traits = StylesTraits<T>;
    StylesPropertyInfo row;
    row.name = name;
    row.kind = Traits::kind;
    row.isCopy = !Traits::isShared;
    row.isRetain = Traits::isShared;
    row.declaringClass = declaringClass;
    row.get = [](const StylesBase& object) { return Traits::box(static_cast<const C&>(object).*Member); };
    row.set = [](StylesBase& object, const StylesValue& value) {
        return Traits::unbox(value, static_cast<C&>(object).*Member);
    };
    return row;
}

template <typename T>
StylesPropertyInfo nestedStylesRow(const char* name, const char* declaringClass)
{
    static_assert(std::is_base_of_v<StylesBase, T>, "a nested style property needs a styles class");
    StylesPropertyInfo row;
    row.name = name;
    row.kind = StylesKind::Styles;
    row.isDynamic = true;
    row.isCopy = true;
    row.nestedClass = &T::staticStylesClass();
    row.className = row.nestedClass->name();
    row.declaringClass = declaringClass;
    row.factory = [] { return StylesRef(std::make_shared<T>()); };
    return row;
}

StylesPropertyInfo numberStylesRow(const char* name, const char* declaringClass);

} // namespace qv

// ---- Declaring a styles class ----------------------------------------------
//
// List the properties once in a macro that takes three role macros, then name
// the list in the class body:
//
//   #define QV_SHADOW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)
//       STORED(QColor, color, setColor)
//       STORED(QPointF, offset, setOffset)
//       NESTED(TextStyles, label, setLabel)
//       NUMBER(opacity, setOpacity)
//
//   class ShadowStyles : public StylesBase {
//       QV_STYLES_CLASS(ShadowStyles, StylesBase, QV_SHADOW_STYLES_PROPERTIES)
//   public:
//       ...methods...
//   };
//
// STORED(type, name, setter): a member `name_` of that type with `name()` and
// `setter(value)`. Types: double, bool, int64_t, uint64_t, QPointF, QSizeF,
// Insets, QColor (invalid = unset), std::optional<QFont>,
// std::optional<QCursor>, ImageRef, ImageProviderRef, SlicedImageRef,
// QVariantList, QVariantMap.
// NESTED(class, name, setter): a nested style; `name()` creates it on first
// read and returns the same object afterwards; `setter(styles)` stores a deep
// copy, `setter(nullptr)` unsets it.
// NUMBER(name, setter): an optional double kept with the dynamic values.
//
// The macro leaves the class body in `public:`.

#define QV_STYLES_CLASS(Class, Base, PROPERTIES)                                                          \
public:                                                                                                   \
    using StylesSelf = Class;                                                                             \
    using StylesSuper = Base;                                                                             \
    static constexpr const char* stylesClassName = #Class;                                                \
    Class() = default;                                                                                    \
    static const ::qv::StylesClassInfo& staticStylesClass()                                               \
    {                                                                                                     \
        static const ::qv::StylesClassInfo info(                                                          \
            #Class, &Base::staticStylesClass(),                                                           \
            std::vector<::qv::StylesPropertyInfo>{                                                        \
                PROPERTIES(QV_STYLES_ROW_STORED_, QV_STYLES_ROW_NESTED_, QV_STYLES_ROW_NUMBER_)});         \
        return info;                                                                                      \
    }                                                                                                     \
    const ::qv::StylesClassInfo& stylesClass() const override { return staticStylesClass(); }             \
    PROPERTIES(QV_STYLES_ACCESSORS_STORED_, QV_STYLES_ACCESSORS_NESTED_, QV_STYLES_ACCESSORS_NUMBER_)     \
                                                                                                          \
protected:                                                                                                \
    ::qv::StylesRef makeEmptyStyles() const override { return std::make_shared<Class>(); }                \
                                                                                                          \
private:                                                                                                  \
    PROPERTIES(QV_STYLES_MEMBER_STORED_, QV_STYLES_NOTHING_, QV_STYLES_NOTHING_NUMBER_)                   \
public:

#define QV_STYLES_ROW_STORED_(Type, name, setter)                                                         \
    ::qv::storedStylesRow<StylesSelf, Type, &StylesSelf::name##_>(#name, StylesSelf::stylesClassName),
#define QV_STYLES_ROW_NESTED_(Type, name, setter) ::qv::nestedStylesRow<Type>(#name, StylesSelf::stylesClassName),
#define QV_STYLES_ROW_NUMBER_(name, setter) ::qv::numberStylesRow(#name, StylesSelf::stylesClassName),

#define QV_STYLES_ACCESSORS_STORED_(Type, name, setter)                                                   \
    const Type& name() const { return name##_; }                                                          \
    void setter(const Type& value) { name##_ = value; }
#define QV_STYLES_ACCESSORS_NESTED_(Type, name, setter)                                                   \
    std::shared_ptr<Type> name() const { return std::static_pointer_cast<Type>(dynamicStyles(#name)); }   \
    void setter(const std::shared_ptr<const Type>& value) { setDynamicStyles(#name, value); }
#define QV_STYLES_ACCESSORS_NUMBER_(name, setter)                                                         \
    std::optional<double> name() const { return dynamicNumber(#name); }                                   \
    void setter(std::optional<double> value) { setDynamicNumber(#name, value); }

#define QV_STYLES_MEMBER_STORED_(Type, name, setter) Type name##_{};
#define QV_STYLES_NOTHING_(Type, name, setter)
#define QV_STYLES_NOTHING_NUMBER_(name, setter)
