/*
 * Implements property access by name on top of the per-class row tables. A name is looked up in
 * the class info, and the row found decides the path: stored rows go through their get and set
 * functions to a member, dynamic rows go to dynamicValues_. The typed accessors of nested styles
 * and numbers use that same table, so both routes see the same values. copy() is built from the
 * generic read and write.
 */
#include "uikit/styles/StylesBase.h"

#include "platform/core/Assert.h"


namespace qv {

// The map keeps pointers into rows_ of this info and of its bases, so those vectors must not
// change after construction and the infos must stay where they are. The function-local statics
// that hold them ensure this.
StylesClassInfo::StylesClassInfo(const char* name, const StylesClassInfo* base, std::vector<StylesPropertyInfo> rows)
    : name_(name), base_(base), rows_(std::move(rows))
{
    // (A name declared twice in one class does not compile: its accessors clash.)
    // Walk from this class towards the root: a base class's row replaces a
    // row of the same name declared further down.
    for (const StylesClassInfo* info = this; info; info = info->base_) {
        for (const StylesPropertyInfo& row : info->rows_)
            properties_[row.name] = &row;
    }
}

const StylesPropertyInfo* StylesClassInfo::find(std::string_view name) const
{
    const auto found = properties_.find(name);
    return found == properties_.end() ? nullptr : found->second;
}

bool StylesClassInfo::isKindOf(const StylesClassInfo& other) const
{
    for (const StylesClassInfo* info = this; info; info = info->base_) {
        // Compares addresses, which works because each styles class has exactly one static info. A
        // class counts as a kind of itself.
        if (info == &other)
            return true;
    }
    return false;
}

StylesPropertyInfo numberStylesRow(const char* name, const char* declaringClass)
{
    // get, set, nestedClass and factory stay null, so code must test isDynamic before calling get
    // or set, and factory before creating a value.
    StylesPropertyInfo row;
    row.name = name;
    row.kind = StylesKind::Number;
    row.isDynamic = true;
    row.isCopy = true;
    row.declaringClass = declaringClass;
    return row;
}

const StylesClassInfo& StylesBase::staticStylesClass()
{
    static const StylesClassInfo info("StylesBase", nullptr, {});
    return info;
}

const StylesPropertyInfo* StylesBase::findPropertyByName(std::string_view name) const
{
    return stylesClass().find(name);
}

StylesValue StylesBase::getValueOfProperty(const StylesPropertyInfo* property, bool createDynamic) const
{
    if (!property)
        return {};
    if (!property->isDynamic)
        return property->get(*this);
    // Only nested styles are created on demand; an unset number stays unset even with
    // createDynamic.
    if (createDynamic && property->kind == StylesKind::Styles)
        return dynamicStyles(property->name);
    const auto found = dynamicValues_.find(std::string_view(property->name));
    return found == dynamicValues_.end() ? StylesValue() : found->second;
}

StylesValue StylesBase::propertyValueWithoutCreation(std::string_view name) const
{
    return getValueOfProperty(findPropertyByName(name), false);
}

void StylesBase::setValueOfProperty(const StylesValue& value, const StylesPropertyInfo* property)
{
    if (!property)
        return;
    bool accepted = false;
    if (!property->isDynamic) {
        // Kinds are not converted: an int64_t 3 written to a double row is refused and leaves the
        // member as it was.
        accepted = property->set(*this, value);
    } else if (isUnset(value)) {
        dynamicValues_.erase(std::string(property->name));
        accepted = true;
    } else if (property->kind == StylesKind::Styles) {
        if (const StylesRef* styles = std::get_if<StylesRef>(&value)) {
            // A box holding a null StylesRef also ends up as a reset, since setDynamicStyles
            // erases the entry for null.
            setDynamicStyles(property->name, *styles);
            accepted = true;
        }
    } else if (std::holds_alternative<StylesNumber>(value)) {
        dynamicValues_.insert_or_assign(std::string(property->name), value);
        accepted = true;
    }
    QV_ASSERT(accepted, "Value of another kind for style property %s of %s", property->name, stylesClass().name());
}

StylesRef StylesBase::copy() const
{
    StylesRef result = makeEmptyStyles();
    // Reading without creation keeps the source from gaining nested styles merely by being copied.
    // Writing a nested style calls copy() on it again, which is what makes the result deep.
    for (const auto& [name, property] : stylesClass().properties())
        result->setValueOfProperty(getValueOfProperty(property, false), property);
    return result;
}

const StylesPropertyInfo& StylesBase::dynamicRow(std::string_view name) const
{
    const StylesPropertyInfo* property = findPropertyByName(name);
    // The name is printed with an explicit length because a string_view need not end in a null
    // character.
    QV_ASSERT(property && property->isDynamic, "No dynamic style property %.*s in %s", int(name.size()),
              name.data(), stylesClass().name());
    return *property;
}

StylesRef StylesBase::dynamicStyles(std::string_view name) const
{
    const auto found = dynamicValues_.find(name);
    if (found != dynamicValues_.end()) {
        if (const StylesRef* styles = std::get_if<StylesRef>(&found->second))
            return *styles;
    }
    const StylesPropertyInfo& property = dynamicRow(name);
    if (!property.factory)
        return {};
    StylesRef created = property.factory();
    // Stored before it is returned, so the next read finds this same object. The method is const,
    // hence the mutable table.
    dynamicValues_.insert_or_assign(std::string(name), created);
    return created;
}

void StylesBase::setDynamicStyles(std::string_view name, const std::shared_ptr<const StylesBase>& value)
{
    const StylesPropertyInfo& property = dynamicRow(name);
    if (!value) {
        dynamicValues_.erase(std::string(name));
        return;
    }
    // A subclass of the declared class is accepted, and its copy keeps the subclass because
    // makeEmptyStyles() is virtual.
    QV_ASSERT(value->stylesClass().isKindOf(*property.nestedClass), "A %s given to style property %s of %s (needs %s)",
              value->stylesClass().name(), property.name, stylesClass().name(), property.className);
    StylesRef stored = property.isCopy ? value->copy() : std::const_pointer_cast<StylesBase>(value);
    dynamicValues_.insert_or_assign(std::string(name), std::move(stored));
}

std::optional<double> StylesBase::dynamicNumber(std::string_view name) const
{
    const auto found = dynamicValues_.find(name);
    if (found != dynamicValues_.end()) {
        if (const StylesNumber* number = std::get_if<StylesNumber>(&found->second))
            return number->value;
    }
    // An absent number differs from a stored 0, which comes back as 0.0.
    return std::nullopt;
}

void StylesBase::setDynamicNumber(std::string_view name, std::optional<double> value)
{
    // Called only for its check that the name is a dynamic property; the row itself is not needed.
    dynamicRow(name);
    if (value)
        dynamicValues_.insert_or_assign(std::string(name), StylesNumber{*value});
    else
        dynamicValues_.erase(std::string(name));
}

} // namespace qv
