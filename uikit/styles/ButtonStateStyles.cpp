/*
 * Stores and looks up one value per button state, and picks the state to draw for a set of flags.
 * Access by index goes through the name table to the property of that name, so the typed
 * subclasses share all the lookup code. Drawing code passes flags to a typed getter, which calls
 * stateWhen, which resolves an index by the fallback chains and reads the value there. The loaders
 * fill states from images named by prefix and state, and the bitmap and sliced ones then assert
 * that the required states are present.
 */
#include "uikit/styles/ButtonStateStyles.h"

#include "platform/core/Assert.h"
#include "uikit/render/ImageProvider.h"

#include <initializer_list>

namespace qv {

// The order must match ButtonStateIndex, as the index is the only link between the two. Each
// string is also used as a property name and as an image-name suffix, so renaming one changes
// which property and which skin image are found.
const std::array<const char*, ButtonStateCount> ButtonStateNames = {
    "neutral",  "hovered",         "pressed",         "checked",         "checkedHovered",
    "checkedPressed", "disabled",  "disabledChecked", "inactive",        "inactiveHovered",
    "inactivePressed", "checkedInactive", "checkedInactiveHovered",
};

// Reading must not create a nested style: a freshly created one would count as set, and the
// fallback chains would stop at it.
StylesValue ButtonStateStyles::getStateForIndex(size_t index) const
{
    if (index >= ButtonStateCount)
        return {};
    return propertyValueWithoutCreation(ButtonStateNames[index]);
}

void ButtonStateStyles::setState(const StylesValue& value, size_t index)
{
    if (index < ButtonStateCount)
        setValueOfProperty(value, ButtonStateNames[index]);
}

QString ButtonStateStyles::stateName(size_t index)
{
    return index < ButtonStateCount ? QString::fromLatin1(ButtonStateNames[index]) : QString();
}

QString ButtonStateStyles::resourceNameWithPrefix(const QString& prefix, size_t index)
{
    // Just the first letter changes: index 12 gives the prefix plus "CheckedInactiveHovered", and
    // neutral gets a suffix too, "Neutral". An index past 12 gives the bare prefix.
    QString suffix = stateName(index);
    // Guards the access to the first character, which an empty name does not have.
    if (!suffix.isEmpty())
        suffix[0] = suffix[0].toUpper();
    return prefix + suffix;
}

std::vector<size_t> ButtonStateStyles::getMissingStates(const std::vector<size_t>& indexes) const
{
    std::vector<size_t> missing;
    for (size_t index : indexes) {
        // An index past 12 reads as unset and is therefore reported as missing; a repeated index
        // is reported each time.
        if (isUnset(getStateForIndex(index)))
            missing.push_back(index);
    }
    return missing;
}

ButtonStateEnumerator ButtonStateStyles::stateEnumerator() const
{
    // The enumerator keeps a shared object alive; one on the stack must outlive it.
    std::shared_ptr<const StylesBase> owner = weak_from_this().lock();
    // Aliasing constructor with an empty owner: the pointer is usable but owns nothing, so
    // dropping it never deletes the object.
    if (!owner)
        owner = std::shared_ptr<const StylesBase>(std::shared_ptr<const StylesBase>{}, this);
    return ButtonStateEnumerator(std::static_pointer_cast<const ButtonStateStyles>(owner));
}

// Flags are weighed in a fixed order: disabled, then checked, then inactive, then pressed before
// hovered.
size_t ButtonStateStyles::resolvedStateIndex(const ButtonStateFlags& f) const
{
    // Each chain is tried in order; the last entry is taken whether set or not.
    const auto firstSet = [this](std::initializer_list<size_t> chain) {
        for (size_t index : chain) {
            if (!isUnset(getStateForIndex(index)))
                return index;
        }
        // Needs a chain with at least one entry.
        return *(chain.end() - 1);
    };
    // Hovered and pressed are not read for a disabled button. These chains never reach neutral, so
    // an unset disabled state comes back as unset and the typed getters decide what to use
    // instead.
    if (f.disabled) {
        if (f.checked)
            return f.inactive ? firstSet({ButtonStateCheckedInactive, ButtonStateDisabledChecked})
                              : ButtonStateDisabledChecked;
        return f.inactive ? firstSet({ButtonStateInactive, ButtonStateDisabled}) : ButtonStateDisabled;
    }
    if (f.checked) {
        // There is no state for checked, inactive and pressed together, so pressed is not read in
        // this branch.
        if (f.inactive) {
            if (f.hovered)
                return firstSet({ButtonStateCheckedInactiveHovered, ButtonStateCheckedHovered,
                                 ButtonStateCheckedInactive, ButtonStateChecked});
            return firstSet({ButtonStateCheckedInactive, ButtonStateChecked});
        }
        // The unchecked pressed look comes before the plain checked one: with just neutral,
        // pressed and checked set, a checked and pressed button gets index 2, not 3.
        if (f.pressed)
            return firstSet({ButtonStateCheckedPressed, ButtonStatePressed, ButtonStateChecked});
        if (f.hovered)
            return firstSet({ButtonStateCheckedHovered, ButtonStateChecked});
        return ButtonStateChecked;
    }
    // The active look for the same action comes before the plain inactive one: with neutral,
    // hovered and inactive set, an inactive and hovered button gets index 1, not 8.
    if (f.inactive) {
        if (f.pressed)
            return firstSet({ButtonStateInactivePressed, ButtonStatePressed, ButtonStateInactive});
        if (f.hovered)
            return firstSet({ButtonStateInactiveHovered, ButtonStateHovered, ButtonStateInactive, ButtonStateNeutral});
        return firstSet({ButtonStateInactive, ButtonStateNeutral});
    }
    if (f.pressed)
        return firstSet({ButtonStatePressed, ButtonStateNeutral});
    if (f.hovered)
        return firstSet({ButtonStateHovered, ButtonStateNeutral});
    return ButtonStateNeutral;
}

StylesValue ButtonStateStyles::stateWhen(const ButtonStateFlags& flags) const
{
    return getStateForIndex(resolvedStateIndex(flags));
}

namespace {

// Names the image where the value has one; text styles and numbers are reported just as "set".
QString describeValue(const StylesValue& value)
{
    if (const SlicedImageRef* sliced = std::get_if<SlicedImageRef>(&value))
        return QStringLiteral("SlicedImage(%1)").arg((*sliced)->image() ? (*sliced)->image()->name() : QString());
    if (const ImageProviderRef* provider = std::get_if<ImageProviderRef>(&value)) {
        if (const auto* pdf = dynamic_cast<const PdfImageProvider*>(provider->get()))
            return QStringLiteral("PdfImageProvider(%1)").arg(pdf->image() ? pdf->image()->name() : QString());
        if (const auto* simple = dynamic_cast<const SimpleImageProvider*>(provider->get()))
            return QStringLiteral("SimpleImageProvider(%1)").arg(simple->image() ? simple->image()->name() : QString());
        return QStringLiteral("image provider");
    }
    if (isUnset(value))
        return QStringLiteral("(null)");
    return QStringLiteral("set");
}

} // namespace

QString ButtonStateStyles::describeStates() const
{
    QString text;
    for (size_t index = 0; index < ButtonStateCount; ++index)
        text += QStringLiteral("\n%1:%2").arg(stateName(index), describeValue(getStateForIndex(index)));
    return text;
}

// The message is built only when something is missing. With neutral and pressed required and
// pressed unset, the list part reads "pressed; ", followed by the values of all 13 states.
void ButtonStateStyles::assertRequiredStates(const std::vector<size_t>& required, const QString& prefix,
                                             const char* title, const QString& tail) const
{
    const std::vector<size_t> missing = getMissingStates(required);
    if (missing.empty())
        return;
    QString message = QStringLiteral("%1: %2 - ").arg(QLatin1String(title), prefix);
    for (size_t index : missing)
        message += stateName(index) + QStringLiteral("; ");
    message += describeStates() + tail;
    // The text is passed as an argument, not as the format, because image and file names in it may
    // contain percent signs.
    QV_ASSERT(false, "%s", qPrintable(message));
}

ButtonStateEnumerator::ButtonStateEnumerator(std::shared_ptr<const ButtonStateStyles> styles)
    : styles_(std::move(styles))
{
}

// With states 0 and 2 set, the calls give 0, then 2 (skipping 1), then unset. The index then rests
// at 13, so further calls stay unset. Values are read at each call, not copied beforehand.
StylesValue ButtonStateEnumerator::nextObject()
{
    if (!styles_)
        return {};
    while (true) {
        // Must be tested first: the start marker is larger than the state count and would
        // otherwise look like the end.
        if (currentIndex_ == NotStarted)
            currentIndex_ = 0;
        else if (currentIndex_ < ButtonStateCount)
            ++currentIndex_;
        if (currentIndex_ >= ButtonStateCount)
            return {};
        StylesValue value = styles_->getStateForIndex(currentIndex_);
        if (!isUnset(value))
            return value;
    }
}

// Null where the chain ends unset; unlike the image and text getters, it does not go back to
// neutral.
SlicedImageRef ButtonSlicedImageStyles::slicedImageWhen(const ButtonStateFlags& flags) const
{
    const StylesValue value = stateWhen(flags);
    const SlicedImageRef* image = std::get_if<SlicedImageRef>(&value);
    return image ? *image : nullptr;
}

void ButtonSlicedImageStyles::loadSlicedImagesWithPrefix(const QString& prefix, const SliceRangeTable& ranges,
                                                         const std::vector<size_t>& requiredStates)
{
    // All 13 states are written, so loading another prefix leaves nothing over from the previous
    // one.
    for (size_t index = 0; index < ButtonStateCount; ++index)
        setState(SlicedImageRef(SlicedImage::slicedImageNamed(resourceNameWithPrefix(prefix, index), ranges)), index);
    assertSlicedStates(requiredStates, prefix);
}

void ButtonSlicedImageStyles::assertSlicedStates(const std::vector<size_t>& required, const QString& prefix) const
{
    // Checked first so that the list of resource names is put together only for a failure.
    if (getMissingStates(required).empty())
        return;
    assertRequiredStates(required, prefix, "Missing button sliced image states",
                         QStringLiteral("\nresources:\n") + Image::resourceFileNames().join(QLatin1Char('\n')));
}

void ButtonImageStyles::assertStates(const std::vector<size_t>& required, const QString& prefix) const
{
    assertRequiredStates(required, prefix, "Missing button image states", QStringLiteral("\n"));
}

void ButtonSimpleImageStyles::loadBitmapImagesWithPrefix(const QString& prefix, const std::vector<size_t>& requiredStates)
{
    for (size_t index = 0; index < ButtonStateCount; ++index) {
        setState(ImageProviderRef(SimpleImageProvider::imageProviderWithImage(
                     Image::named(resourceNameWithPrefix(prefix, index)))),
                 index);
    }
    assertStates(requiredStates, prefix);
}

void ButtonPdfImageStyles::loadPdfImage(const QString& name, const std::vector<size_t>& allocStates)
{
    const ImageRef image = Image::named(name);
    // An unknown name returns before any write, so the states keep the values they had.
    if (!image)
        return;
    setNeutral(PdfImageProvider::imageProviderWithImage(image));
    // States not listed are not touched; while unset, they reach the neutral image through the
    // chain or through imageProviderWhen.
    for (size_t index : allocStates)
        setState(ImageProviderRef(PdfImageProvider::imageProviderWithImage(image)), index);
}

// A disabled button whose disabled state is unset gets the neutral provider here, which can itself
// be null.
ImageProviderRef ButtonImageStyles::imageProviderWhen(const ButtonStateFlags& flags) const
{
    const StylesValue value = stateWhen(flags);
    if (const ImageProviderRef* provider = std::get_if<ImageProviderRef>(&value))
        return *provider;
    return neutral();
}

std::shared_ptr<TextStyles> ButtonTextStyles::textWhen(const ButtonStateFlags& flags) const
{
    const StylesValue value = stateWhen(flags);
    // The cast is unchecked and relies on the property list, which declares each state as
    // TextStyles.
    if (const StylesRef* styles = std::get_if<StylesRef>(&value))
        return std::static_pointer_cast<TextStyles>(*styles);
    return neutral();
}

// An empty result tells an unset state apart from a stored 0.
std::optional<double> ButtonNumberStyles::numberWhen(const ButtonStateFlags& flags) const
{
    const StylesValue value = stateWhen(flags);
    if (const StylesNumber* number = std::get_if<StylesNumber>(&value))
        return number->value;
    return std::nullopt;
}

} // namespace qv
