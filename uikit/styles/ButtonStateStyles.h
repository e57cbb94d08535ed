#pragma once
// One value per visual state of a button (a sliced background, an image
// provider, a text style or a number) and the fixed fallback chain that picks
// the value for a button's five state flags, so that a skin supplies only the
// states that differ.

#include "uikit/render/SlicedImage.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <map>
#include <vector>

namespace qv {

// The 13 states: index, property name, image-name suffix.
enum ButtonStateIndex : size_t {
    ButtonStateNeutral = 0,
    ButtonStateHovered = 1,
    ButtonStatePressed = 2,
    ButtonStateChecked = 3,
    ButtonStateCheckedHovered = 4,
    ButtonStateCheckedPressed = 5,
    ButtonStateDisabled = 6,
    ButtonStateDisabledChecked = 7,
    ButtonStateInactive = 8,
    ButtonStateInactiveHovered = 9,
    ButtonStateInactivePressed = 10,
    ButtonStateCheckedInactive = 11,
    ButtonStateCheckedInactiveHovered = 12,
};
constexpr size_t ButtonStateCount = 13;
extern const std::array<const char*, ButtonStateCount> ButtonStateNames;

struct ButtonStateFlags {
    bool disabled = false;
    bool checked = false;
    bool inactive = false;
    bool hovered = false;
    bool pressed = false;
};

class ButtonStateEnumerator;

#define QV_BUTTON_STATE_LIST(X, ROLE, Type)                                                               \
    X(ROLE, Type, neutral, setNeutral)                                                                     \
    X(ROLE, Type, hovered, setHovered)                                                                     \
    X(ROLE, Type, pressed, setPressed)                                                                     \
    X(ROLE, Type, checked, setChecked)                                                                     \
    X(ROLE, Type, checkedHovered, setCheckedHovered)                                                       \
    X(ROLE, Type, checkedPressed, setCheckedPressed)                                                       \
    X(ROLE, Type, disabled, setDisabled)                                                                   \
    X(ROLE, Type, disabledChecked, setDisabledChecked)                                                     \
    X(ROLE, Type, inactive, setInactive)                                                                   \
    X(ROLE, Type, inactiveHovered, setInactiveHovered)                                                     \
    X(ROLE, Type, inactivePressed, setInactivePressed)                                                     \
    X(ROLE, Type, checkedInactive, setCheckedInactive)                                                     \
    X(ROLE, Type, checkedInactiveHovered, setCheckedInactiveHovered)
#define QV_BUTTON_TYPED_STATE_(ROLE, Type, name, setter) ROLE(Type, name, setter)
#define QV_BUTTON_NUMBER_STATE_(ROLE, Type, name, setter) ROLE(name, setter)

#define QV_BUTTON_STATE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)

class ButtonStateStyles : public StylesBase {
    QV_STYLES_CLASS(ButtonStateStyles, StylesBase, QV_BUTTON_STATE_STYLES_PROPERTIES)

    // The state's value without creating one; unset for an index past 12.
    StylesValue getStateForIndex(size_t index) const;
    // An unset value clears the state.
    void setState(const StylesValue& value, size_t index);
    // "QVButtonWhiteRound" and 2 give "QVButtonWhiteRoundPressed".
    static QString resourceNameWithPrefix(const QString& prefix, size_t index);
    static QString stateName(size_t index);
    // The given indexes, in their order, whose state is unset.
    std::vector<size_t> getMissingStates(const std::vector<size_t>& indexes) const;
    ButtonStateEnumerator stateEnumerator() const;
    // The value to draw for the flags by the fallback chain; may be unset.
    StylesValue stateWhen(const ButtonStateFlags& flags) const;
    // The index the chain ends at for the flags (the value there may be unset).
    size_t resolvedStateIndex(const ButtonStateFlags& flags) const;

protected:
    // "\nneutral:<value>\nhovered:<value>..." for the packaging errors.
    QString describeStates() const;
    // The packaging error: "<title>: <prefix> - <missing>; ...<states><tail>".
    void assertRequiredStates(const std::vector<size_t>& required, const QString& prefix, const char* title,
                              const QString& tail) const;
};

// Yields the set states in index order, then nothing.
class ButtonStateEnumerator {
public:
    explicit ButtonStateEnumerator(std::shared_ptr<const ButtonStateStyles> styles);
    // Unset once every set state was given.
    StylesValue nextObject();

private:
    static constexpr size_t NotStarted = 0x7FFFFFFFFFFFFFFF;
    std::shared_ptr<const ButtonStateStyles> styles_;
    size_t currentIndex_ = NotStarted;
};

#define QV_BUTTON_SLICED_IMAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                  \
    QV_BUTTON_STATE_LIST(QV_BUTTON_TYPED_STATE_, STORED, SlicedImageRef)

class ButtonSlicedImageStyles : public ButtonStateStyles {
    QV_STYLES_CLASS(ButtonSlicedImageStyles, ButtonStateStyles, QV_BUTTON_SLICED_IMAGE_STYLES_PROPERTIES)

    SlicedImageRef slicedImageWhen(const ButtonStateFlags& flags) const;
    // Every state from the skin image "<prefix><State>" with its ranges from
    // the table (no image: the state is cleared), then the required states
    // must be there: a missing one is a packaging error that stops the program.
    void loadSlicedImagesWithPrefix(const QString& prefix, const SliceRangeTable& ranges,
                                    const std::vector<size_t>& requiredStates);
    void assertSlicedStates(const std::vector<size_t>& required, const QString& prefix) const;
};

#define QV_BUTTON_IMAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    QV_BUTTON_STATE_LIST(QV_BUTTON_TYPED_STATE_, STORED, ImageProviderRef)

class ButtonImageStyles : public ButtonStateStyles {
    QV_STYLES_CLASS(ButtonImageStyles, ButtonStateStyles, QV_BUTTON_IMAGE_STYLES_PROPERTIES)

    // Falls back to `neutral` where the chain ends unset.
    ImageProviderRef imageProviderWhen(const ButtonStateFlags& flags) const;
    void assertStates(const std::vector<size_t>& required, const QString& prefix) const;
};

#define QV_NO_STYLES_PROPERTIES(STORED, NESTED, NUMBER)

class ButtonSimpleImageStyles : public ButtonImageStyles {
    QV_STYLES_CLASS(ButtonSimpleImageStyles, ButtonImageStyles, QV_NO_STYLES_PROPERTIES)

    // Every state a bitmap provider of the skin image "<prefix><State>" (or
    // cleared), then the required states must be there.
    void loadBitmapImagesWithPrefix(const QString& prefix, const std::vector<size_t>& requiredStates);
};

class ButtonPdfImageStyles : public ButtonImageStyles {
    QV_STYLES_CLASS(ButtonPdfImageStyles, ButtonImageStyles, QV_NO_STYLES_PROPERTIES)

    // `neutral` and each listed state get a vector-image provider of their
    // own for the named image (each can take its own provider styles). A
    // missing image leaves every state unset; nothing is required.
    void loadPdfImage(const QString& name, const std::vector<size_t>& allocStates = {});
};

#define QV_BUTTON_TEXT_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                          \
    QV_BUTTON_STATE_LIST(QV_BUTTON_TYPED_STATE_, NESTED, TextStyles)

class ButtonTextStyles : public ButtonStateStyles {
    QV_STYLES_CLASS(ButtonTextStyles, ButtonStateStyles, QV_BUTTON_TEXT_STYLES_PROPERTIES)

    // Never null: where the chain ends unset, `neutral()` (created if need be).
    std::shared_ptr<TextStyles> textWhen(const ButtonStateFlags& flags) const;
};

#define QV_BUTTON_NUMBER_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                        \
    QV_BUTTON_STATE_LIST(QV_BUTTON_NUMBER_STATE_, NUMBER, double)

class ButtonNumberStyles : public ButtonStateStyles {
    QV_STYLES_CLASS(ButtonNumberStyles, ButtonStateStyles, QV_BUTTON_NUMBER_STYLES_PROPERTIES)

    std::optional<double> numberWhen(const ButtonStateFlags& flags) const;
};

} // namespace qv
