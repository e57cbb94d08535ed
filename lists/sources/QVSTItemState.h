/*
 * Declares what a source row, one of its visual states and the parts of that state ask of each
 * other. The state reaches the row through QVSTItemStateContext and is in turn the context its
 * parts query, so styles and scale pass from row to state to part. Optional parts exist only while
 * their slot is filled, and the calculate functions work out where parts and buttons go. The
 * background keeps its own copy of the flags it is coloured by.
 */
#pragma once
// One visual state of a source row: overview (1), progress (2) or error (3).
// Each holds a gradient background, the source description, at most a few
// further parts (error message, scan progress, gauge, scanned size, deletion
// progress; the most recently added covers the others), a main button and an
// optional star button.

#include "lists/sources/QVSTErrorMessagePart.h"
#include "lists/sources/QVSTGaugePart.h"
#include "lists/sources/QVSTItemStatePart.h"
#include "lists/sources/QVSTProgressParts.h"
#include "lists/sources/QVSTSourceDescriptionPart.h"
#include "lists/sources/STItemView.h"

#include <memory>

namespace qv {

// These types appear here only behind pointers, so declarations are enough; code that calls into
// them includes their headers.
class ClickAfterSwapGuard;
class GradientLayer;
class IXButton;
class IXButtonSegment;
class QVSTStateBackgroundStyles;

// What a state asks of its row.
class QVSTItemStateContext : public STItemStateContext {
public:
    virtual const QVSTTableViewStyles* rowStyles() const = 0;
    virtual IXHostProtocol* rowIxHost() const = 0;
    virtual double commonButtonWidth() const = 0;
    virtual uint16_t sizeMathBase() const = 0;
    // Shared by the main buttons of the row's states: a click on one puts
    // another in its place (Scan becomes Cancel), and the second click of a
    // double click must not press that one.
    virtual const std::shared_ptr<ClickAfterSwapGuard>& buttonClickGuard() const = 0;

protected:
    // Protected, so a state that holds its row through this interface cannot delete it.
    ~QVSTItemStateContext() = default;
};

// Owns one gradient layer and the style sets it can be coloured from. There are six slots for the
// eight combinations of ready, admin and inverted: being ready has no slot of its own once the
// background is inverted.
class QVSTStateBackground {
public:
    QVSTStateBackground();
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);

    void setEdgeTopAdjacent(bool adjacent);
    void setEdgeBottomAdjacent(bool adjacent);
    void setInverted(bool inverted);
    void setReady(bool ready);
    void setAdmin(bool admin);
    bool edgeTopAdjacent() const { return edgeTopAdjacent_; }
    bool edgeBottomAdjacent() const { return edgeBottomAdjacent_; }
    bool inverted() const { return inverted_; }
    void copyEdgesFrom(const QVSTStateBackground& other);

    // The style setters only store the pointer and recolour nothing. After replacing one or
    // several sets, call updateStyles() once to bring the layer up to date.
    void setNormalStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles) { normalStyles_ = std::move(styles); }
    void setReadyStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles) { readyStyles_ = std::move(styles); }
    void setAdminStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles) { adminStyles_ = std::move(styles); }
    void setAdminReadyStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles) { adminReadyStyles_ = std::move(styles); }
    void setInvertedStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles) { invertedStyles_ = std::move(styles); }
    void setInvertedAdminStyles(std::shared_ptr<QVSTStateBackgroundStyles> styles)
    {
        invertedAdminStyles_ = std::move(styles);
    }
    void updateStyles() { updateColors(); }
    // The styles the flags choose, falling back to the normal ones.
    const QVSTStateBackgroundStyles* chosenStyles() const;
    const std::shared_ptr<GradientLayer>& layer() const { return layer_; }

private:
    void updateColors();

    std::shared_ptr<GradientLayer> layer_;
    bool edgeTopAdjacent_ = false;
    bool edgeBottomAdjacent_ = false;
    bool inverted_ = false;
    bool ready_ = false;
    bool admin_ = false;
    // All sets start empty. A missing special set is covered by normalStyles_, but nothing stands
    // behind that one, so install it first.
    std::shared_ptr<QVSTStateBackgroundStyles> normalStyles_;
    std::shared_ptr<QVSTStateBackgroundStyles> readyStyles_;
    std::shared_ptr<QVSTStateBackgroundStyles> adminStyles_;
    std::shared_ptr<QVSTStateBackgroundStyles> adminReadyStyles_;
    std::shared_ptr<QVSTStateBackgroundStyles> invertedStyles_;
    std::shared_ptr<QVSTStateBackgroundStyles> invertedAdminStyles_;
    QRectF frame_;
};

class QVSTItemState final : public STItemState, public QVSTItemStatePartContext {
public:
    // Distinct values, not bit flags: Error is 3, which equals Overview | Progress (1 | 2), so a
    // state type must be compared with == and never tested with &.
    enum StateType : uint64_t { Overview = 1, Progress = 2, Error = 3 };

    QVSTItemState(QVSTItemStateContext* context, uint64_t stateType);
    ~QVSTItemState() override;

    uint64_t stateType() const { return stateType_; }
    bool admin() const { return admin_; }
    void setAdmin(bool admin);
    bool ready() const { return ready_; }
    void setReady(bool ready);

    QVSTStateBackground& background() { return background_; }
    // Dereferenced without a check, so the description must exist for the whole life of the state;
    // unlike the other parts it has no setHas function.
    QVSTSourceDescriptionPart& sourceDescription() { return *sourceDescription_; }
    // Null while the part is absent. The state owns the part, so fetch the pointer again after a
    // setHas call instead of keeping it.
    QVSTErrorMessagePart* errorMessage() const { return errorMessage_.get(); }
    QVSTScanProgressPart* scanProgress() const { return scanProgress_.get(); }
    QVSTGaugePart* gauge() const { return gauge_.get(); }
    QVSTScannedSizePart* scannedSize() const { return scannedSize_.get(); }
    QVSTDeletionProgressPart* deletionProgress() const { return deletionProgress_.get(); }

    void setHasErrorMessage(bool has);
    void setHasScanProgress(bool has);
    void setHasGauge(bool has);
    void setHasScannedSize(bool has);
    void setHasDeletionProgress(bool has);
    // Presence is read from the slot itself; no separate flag exists that could disagree with it.
    bool hasErrorMessage() const { return errorMessage_ != nullptr; }
    bool hasScanProgress() const { return scanProgress_ != nullptr; }
    bool hasGauge() const { return gauge_ != nullptr; }
    bool hasScannedSize() const { return scannedSize_ != nullptr; }
    bool hasDeletionProgress() const { return deletionProgress_ != nullptr; }

    // Refers to the member itself: copy the shared_ptr to keep the present button alive across
    // setButton().
    const std::shared_ptr<IXButton>& button() const { return button_; }
    void setButton(std::shared_ptr<IXButton> button);
    const std::shared_ptr<IXButton>& starButton() const { return starButton_; }
    void setStarButton(std::shared_ptr<IXButton> button);
    IXButtonSegment* defaultButtonSegment() const;
    IXButtonSegment* dropDownButtonSegment() const;
    IXButtonSegment* starButtonSegment() const;

    // The calculate functions hand back a rectangle rather than storing it; a part takes its place
    // only when setFrame() is called on it.
    QRectF calculateButtonFrame() const;
    QRectF calculateButtonCellFrameCommon(bool common) const;
    QRectF calculateGaugeFrameCommon(bool common) const;
    QRectF calculateGaugeIconFrame() const;
    QRectF calculateDescriptionFrame() const;
    QRectF calculateFrameForPart(const QVSTItemStatePartProtocol* part) const;
    // The pointers are not owned and the list is a snapshot, so it must not be used after a part
    // has been added or removed.
    std::vector<QVSTItemStatePartProtocol*> allPartsIncludingSourceDescription(bool including) const;

    // ---- STItemState ----------------------------------------------------------------
    void connectToIxHost(IXHostProtocol* host) override;
    void disconnectFromIxHost(IXHostProtocol* host) override;
    void frameSizeDidChange() override;
    bool mouseDown(const IXMouseEvent& event) override;
    bool rightMouseDown(const IXMouseEvent& event) override;

    // ---- QVSTItemStatePartContext ----------------------------------------------------
    const QVSTTableViewStyles* partStyles() const override;
    uint16_t sizeMathBase() const override;
    double backingScaleFactor() const override;

private:
    // The cast holds because the constructor accepts only a QVSTItemStateContext; a context of
    // another type given to the base would make it undefined. A null context stays null.
    QVSTItemStateContext* rowContext() const { return static_cast<QVSTItemStateContext*>(context()); }
    // The row's, none without a row.
    std::shared_ptr<ClickAfterSwapGuard> buttonClickGuard() const;
    // One path for five slots of different part types. The body is not in this header, so only the
    // source file that defines it can instantiate it.
    template <typename Part>
    void setHasPart(std::unique_ptr<Part>& slot, bool has);
    void partDidAdd(QVSTItemStatePartProtocol& part);
    // Takes a reference, so it must run while the slot still owns the part.
    void partWillRemove(QVSTItemStatePartProtocol& part);
    void setHiddenForAllParts(bool hidden);
    void relayOut();

    // background_ has an admin and a ready flag too. Setting those through background() leaves
    // these two unchanged, so change them through the state's own setters.
    bool admin_ = false;
    bool ready_ = false;
    uint64_t stateType_;
    // Members are destroyed in reverse order: the buttons are released first, then the parts, and
    // the background last.
    QVSTStateBackground background_;
    std::unique_ptr<QVSTSourceDescriptionPart> sourceDescription_;
    std::unique_ptr<QVSTErrorMessagePart> errorMessage_;
    std::unique_ptr<QVSTScanProgressPart> scanProgress_;
    std::unique_ptr<QVSTGaugePart> gauge_;
    std::unique_ptr<QVSTScannedSizePart> scannedSize_;
    std::unique_ptr<QVSTDeletionProgressPart> deletionProgress_;
    std::shared_ptr<IXButton> starButton_;
    std::shared_ptr<IXButton> button_;
};

} // namespace qv
