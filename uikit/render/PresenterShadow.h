#pragma once
// Nested styles read without creating them, and the shadow a text presenter
// draws with: its styles' nested "shadow", only when it has a colour.

#include "platform/layers/Drawing.h"
#include "uikit/styles/ShadowStyles.h"

#include <optional>

namespace qv {

// A nested style of the given class read without creating it; none when unset.
template <typename T>
std::shared_ptr<const T> nestedStylesWithoutCreation(const StylesBase& styles, const char* name)
{
    const StylesValue value = styles.propertyValueWithoutCreation(name);
    if (const StylesRef* nested = std::get_if<StylesRef>(&value))
        return std::static_pointer_cast<const T>(*nested);
    return nullptr;
}

inline std::optional<Shadow> presenterShadow(const StylesBase& styles)
{
    const auto shadow = nestedStylesWithoutCreation<ShadowStyles>(styles, "shadow");
    if (!shadow || !shadow->hasColor())
        return std::nullopt;
    return shadow->shadow();
}

} // namespace qv
