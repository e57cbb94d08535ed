/*
 * Builds the rows of the source table and moves each row between its overview, progress and error
 * states. A row creates a state when it is first needed and keeps it for reuse; the overview is
 * the master copy from which the others take description, edges and flags. The update methods
 * write into states that already exist and otherwise drop the values, so a state has to be entered
 * before it is filled. The table itself supplies the styles and scrolls to the row that receives
 * keyboard focus.
 */
#include "lists/sources/QVSTTableView.h"

#include "platform/core/Assert.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/render/Image.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QIcon>
#include <QPainter>

namespace qv {

// ---- QVSTTableView ----------------------------------------------------------------

QVSTTableView::QVSTTableView(QWidget* parent) : STTableView(parent)
{
    keyViewManager().setDelegate(this);
}

QVSTTableView::~QVSTTableView()
{
    // Detached before the base class is torn down, so that no selection change is reported to a
    // table whose derived part is gone.
    keyViewManager().setDelegate(nullptr);
}

const QVSTTableViewStyles* QVSTTableView::rowStyles() const
{
    // Yields null both when no styles are set and when they are of another kind, so callers have
    // to check the result.
    return dynamic_cast<const QVSTTableViewStyles*>(styles().get());
}

std::shared_ptr<lists::QVSTItemView> QVSTTableView::createItemViewWithSizeMathBase(uint16_t sizeMathBase)
{
    return std::make_shared<lists::QVSTItemView>(this, sizeMathBase);
}

QRectF QVSTTableView::buttonFrameForItemView(const lists::QVSTItemView& row)
{
    QVSTItemState* state = row.currentQVState();
    if (!state)
        return {};
    // The state computes the frame relative to its own layer, which is why that layer is passed
    // along for the conversion to root coordinates.
    return coordinateTransformer().rootRectFromViewRect(state->calculateButtonFrame(), state->stateLayer().get(), true);
}

void QVSTTableView::keyViewManagerDidChangeSelectedView(IXKeyViewManager& manager)
{
    // A cleared selection is ignored as well, so losing focus does not scroll the table.
    if (&manager != &keyViewManager() || !manager.selectedKeyView())
        return;
    for (const auto& list : viewLists()) {
        for (const auto& row : list) {
            auto* sourceRow = dynamic_cast<lists::QVSTItemView*>(row.get());
            if (sourceRow && sourceRow->hasKeyView(manager.selectedKeyView())) {
                scrollToItemView(*sourceRow);
                return;
            }
        }
    }
}

namespace lists {

namespace {

// An error normally looks like progress and, when inverted, like the overview. setErrorState
// chooses between the two by the state it replaces. The styles are stored first and applied
// together by updateStyles at the end.
void fillBackgroundStyles(QVSTItemState& state, const QVSTTableViewStyles& s)
{
    QVSTStateBackground& background = state.background();
    switch (state.stateType()) {
    case QVSTItemState::Overview:
        background.setNormalStyles(s.overviewBackground());
        background.setReadyStyles(s.overviewReadyBackground());
        background.setAdminReadyStyles(s.overviewAdminBackground());
        break;
    case QVSTItemState::Progress:
        background.setNormalStyles(s.progressBackground());
        background.setAdminStyles(s.progressAdminBackground());
        break;
    case QVSTItemState::Error:
        background.setNormalStyles(s.progressBackground());
        background.setAdminStyles(s.progressAdminBackground());
        background.setInvertedStyles(s.overviewBackground());
        background.setInvertedAdminStyles(s.overviewAdminBackground());
        break;
    }
    background.updateStyles();
}

// The z-order of each state type: overview in front, error at the back.
uint64_t zOrderForType(uint64_t type)
{
    switch (type) {
    case QVSTItemState::Overview:
        return 3;
    case QVSTItemState::Progress:
        return 1;
    default:
        return 0;
    }
}

} // namespace

QVSTItemView::QVSTItemView(QVSTTableView* table, uint16_t sizeMathBase)
    : STItemView(table)
    , table_(table)
    , sizeMathBase_(sizeMathBase)
{
}

QVSTItemView::~QVSTItemView() = default;

const QVSTTableViewStyles* QVSTItemView::rowStyles() const
{
    return table_ ? table_->rowStyles() : nullptr;
}

// Returns the slot by reference so that getOrMakeState can fill it in place. A reference is needed
// even for an unknown type, so the error slot is returned if the assert lets execution go on.
std::shared_ptr<QVSTItemState>& QVSTItemView::slotForType(uint64_t type)
{
    switch (type) {
    case QVSTItemState::Overview:
        return overviewState_;
    case QVSTItemState::Progress:
        return progressState_;
    case QVSTItemState::Error:
        return errorState_;
    }
    QV_ASSERT(false, "Invalid target item state %llu", (unsigned long long)type);
    return errorState_;
}

// Returns the existing state or builds a new one, and gives null when the table has no styles yet.
// Callers that may run that early have to test the result.
QVSTItemState* QVSTItemView::getOrMakeState(uint64_t type)
{
    auto& slot = slotForType(type);
    if (slot)
        return slot.get();
    const QVSTTableViewStyles* s = rowStyles();
    QV_ASSERT(s, "Styles for source table should already be set before creating item views");
    if (!s)
        return nullptr;
    // Layers are created and filled below; without this transaction those first changes could
    // animate.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    slot = std::make_shared<QVSTItemState>(this, type);
    QVSTItemState& state = *slot;
    fillBackgroundStyles(state, *s);
    // A state made before the overview copies empty values and no flags.
    if (type != QVSTItemState::Overview && overviewState_) {
        state.sourceDescription().copyDataFrom(overviewState_->sourceDescription());
        state.background().copyEdgesFrom(overviewState_->background());
        state.setAdmin(overviewState_->admin());
        // Readiness goes to the error state and not to progress, just as in setReady.
        if (type == QVSTItemState::Error)
            state.setReady(overviewState_->ready());
    }
    if (type == QVSTItemState::Progress)
        state.setHasScanProgress(true);
    // Set after the copy, which leaves this flag alone, so later copies from a healthy overview do
    // not clear it.
    if (type == QVSTItemState::Error)
        state.sourceDescription().setError(true);
    state.setZOrder(zOrderForType(type));
    addItemState(slot, true);
    // A progress or error state stays hidden until one of the switching methods makes it current.
    if (type != QVSTItemState::Overview)
        state.setHidden(true);
    return slot.get();
}

bool QVSTItemView::isProgressState() const
{
    return progressState_ && currentState() == progressState_.get();
}

void QVSTItemView::setOverviewStateWithAnimation(bool animated)
{
    // Noted before the call below can create the overview: a state made just now is shown
    // directly, since there is no earlier overview to fade back to.
    const bool existed = overviewState_ != nullptr;
    QVSTItemState* overview = getOrMakeState(QVSTItemState::Overview);
    // The progress state outlives its use, so its bar has to be stopped explicitly when the row
    // leaves it. setErrorState does the same.
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->stopAnimation();
    QVSTItemState* current = currentQVState();
    if (animated && existed && current) {
        if (current == overview)
            return;
        setCurrentStateWithFadeAnimation(overview, true, false);
        return;
    }
    setCurrentStateWithoutAnimation(overview);
}

void QVSTItemView::setProgressStateWithAnimation(bool animated)
{
    QVSTItemState* progress = getOrMakeState(QVSTItemState::Progress);
    if (!progress)
        return;
    // Refreshed on each entry, because setAdmin(false) does not reach an existing progress state.
    progress->setAdmin(admin());
    // A reused bar still holds the value of the last scan and may be indeterminate; 0 clears both
    // before the bar is shown.
    if (progress->scanProgress())
        progress->scanProgress()->setProgress(0);
    QVSTItemState* current = currentQVState();
    if (!current)
        setCurrentStateWithoutAnimation(progress);
    else if (current != progress)
        setCurrentStateWithFadeAnimation(progress, false, !animated);
    // Runs even when progress was already current, so a second call restarts the bar from 0.
    if (progress->scanProgress())
        progress->scanProgress()->startAnimation();
}

void QVSTItemView::setErrorState()
{
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->stopAnimation();
    QVSTItemState* error;
    QVSTItemState* current = currentQVState();
    {
        // The new state is prepared without animation. The transaction ends with this block, so it
        // does not cover the switch below, which may fade.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        error = getOrMakeState(QVSTItemState::Error);
        if (!error)
            return;
        if (current != error) {
            // Coming from the overview, the error takes the overview's look; coming from progress
            // or from no state, it takes the progress look. If the error is already current, its
            // look stays as it is.
            error->background().setInverted(current && current == overviewState_.get());
            if (current)
                error->setAdmin(current->admin());
        }
    }
    // When the error is already current none of these branches applies and the row is left alone.
    if (!current)
        setCurrentStateWithoutAnimation(error);
    else if (current == overviewState_.get())
        setCurrentStateWithFadeAnimation(error, false, false);
    else if (current == progressState_.get())
        setCurrentStateWithFadeAnimation(error, true, false);
}

// Hands focus over when the row changes state. The new state is enabled before its buttons are
// offered to the key view manager, and the old one is disabled only afterwards. The loop is
// recalculated last, when both have their final settings.
void QVSTItemView::switchKeyboardFocusToState(STItemState* newState)
{
    // The cast holds because getOrMakeState, which adds the states here, creates nothing but
    // QVSTItemState objects.
    auto* next = static_cast<QVSTItemState*>(newState);
    QVSTItemState* old = currentQVState();
    if (next)
        next->setDisabled(false);
    if (IXHostProtocol* host = ixHost(); host && next && old) {
        IXKeyViewManager& keys = host->keyViewManager();
        // Buttons are paired by role, default with default and star with star. A role missing on
        // either side is skipped.
        if (old->defaultButtonSegment() && next->defaultButtonSegment())
            keys.selectKeyView(next->defaultButtonSegment(), old->defaultButtonSegment());
        if (old->starButtonSegment() && next->starButtonSegment())
            keys.selectKeyView(next->starButtonSegment(), old->starButtonSegment());
    }
    if (old && old != next)
        old->setDisabled(true);
    if (IXHostProtocol* host = ixHost())
        host->keyViewManager().recalculateKeyViewLoop();
}

void QVSTItemView::setAdmin(bool admin)
{
    if (overviewState_)
        overviewState_->setAdmin(admin);
    // Gaining admin reaches all existing states, losing it just the overview. A scan running as
    // admin therefore keeps its colours until the row enters progress again.
    if (admin) {
        if (progressState_)
            progressState_->setAdmin(true);
        if (errorState_)
            errorState_->setAdmin(true);
    }
}

void QVSTItemView::setReady(bool ready)
{
    if (overviewState_)
        overviewState_->setReady(ready);
    if (errorState_)
        errorState_->setReady(ready);
}

// The overview's button decides, then that of progress; the error state is not asked. 0 means that
// neither has a button.
double QVSTItemView::commonButtonWidth() const
{
    if (overviewState_ && overviewState_->button())
        return overviewState_->button()->frameSize().width();
    if (progressState_ && progressState_->button())
        return progressState_->button()->frameSize().width();
    return 0;
}

// Decided by layer ancestry, so the buttons of a hidden state count as well. A view without a
// layer belongs to no row.
bool QVSTItemView::hasKeyView(const IXKeyViewProtocol* view) const
{
    if (!view || !view->layer())
        return false;
    for (const auto* state : {overviewState_.get(), progressState_.get(), errorState_.get()})
        if (state && isDescendentOfLayer(*view->layer(), state->stateLayer().get()))
            return true;
    return false;
}

// Writes to the overview first and then copies from it, so the other states cannot drift apart
// from it. isError affects the overview alone, because the copy leaves the error flag out.
void QVSTItemView::updateDescriptionWithIcon(const QImage& icon, uint8_t accessType, bool isError, const QString& name,
                                             const QString& sourceDescription, std::optional<uint64_t> capacityBytes)
{
    if (!overviewState_)
        return;
    QVSTSourceDescriptionPart& part = overviewState_->sourceDescription();
    part.setIcon(icon);
    part.setAccessType(accessType);
    part.setError(isError);
    part.setName(name);
    part.setSourceDescription(sourceDescription);
    part.setCapacityBytes(capacityBytes);
    // Constness comes from the loop variable alone; the states are not const objects, so casting
    // it away is valid.
    for (const auto* state : {progressState_.get(), errorState_.get()})
        if (state)
            const_cast<QVSTItemState*>(state)->sourceDescription().copyDataFrom(part);
}

void QVSTItemView::updateDescription(const std::string& icon, uint8_t accessType, bool isError, const std::string& name,
                                     const std::string& sourceDescription, std::optional<uint64_t> capacityBytes)
{
    QImage image;
    // With no styles or no icon name the image stays null, and setIcon then keeps the icon already
    // shown.
    if (const QVSTTableViewStyles* s = rowStyles(); s && !icon.empty()) {
        const double scale = backingScaleFactor();
        // Rendered in device pixels: an icon size of 32 at a scale of 2 gives 64.
        const int pixels = int(s->iconSize() * scale);
        const QString iconName = QString::fromStdString(icon);
        const QIcon themed = QIcon::fromTheme(iconName);
        if (!themed.isNull()) {
            image = themed.pixmap(pixels, pixels).toImage();
        } else {
            // Without the desktop's icon: the skin's image of that name (the
            // cloud services'), else its plain folder or disk.
            ImageRef skin = Image::named(iconName);
            // The choice follows the start of the name: "folder-remote" ends up with the folder
            // image, "drive-harddisk" with the disk.
            if (!skin)
                skin = Image::named(iconName.startsWith(QLatin1String("folder")) ? QStringLiteral("DAFolder")
                                                                                 : QStringLiteral("DADisk"));
            if (skin) {
                image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels, which would show around the drawn image.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                skin->draw(painter, QRectF(0, 0, pixels, pixels));
            }
        }
    }
    updateDescriptionWithIcon(image, accessType, isError, QString::fromStdString(name),
                              QString::fromStdString(sourceDescription), capacityBytes);
}

void QVSTItemView::updateGauge(bool visible, uint64_t capacityBytes, uint64_t usedBytes, uint64_t freeBytes,
                               uint64_t reservedBytes, bool overflow, bool freeIsAvailable)
{
    if (!overviewState_)
        return;
    // Comes first because it decides whether the gauge exists; the values can be passed on only
    // afterwards.
    overviewState_->setHasGauge(visible);
    if (QVSTGaugePart* gauge = visible ? overviewState_->gauge() : nullptr) {
        gauge->setCapacityBytes(capacityBytes);
        gauge->setReservedBytes(reservedBytes);
        gauge->setUsedBytes(usedBytes);
        gauge->setFreeBytes(freeBytes);
        gauge->setOverflow(overflow);
        gauge->setFreeIsAvailable(freeIsAvailable);
    }
}

void QVSTItemView::updateScannedBytes(bool visible, uint64_t scannedBytes)
{
    if (!overviewState_)
        return;
    // Has to precede the access below, which uses the scanned size part without a null check.
    overviewState_->setHasScannedSize(visible);
    if (visible)
        overviewState_->scannedSize()->setScannedBytes(scannedBytes);
}

void QVSTItemView::updateScannedUnread(bool unreadBelow)
{
    // The part exists only while the row shows a scanned figure.
    if (QVSTScannedSizePart* part = overviewState_ ? overviewState_->scannedSize() : nullptr)
        part->setUnreadBelow(unreadBelow);
}

void QVSTItemView::updateDeletionProgress(bool visible, bool showPercents, double progress, uint8_t phase)
{
    if (!overviewState_)
        return;
    // The part is requested after this call. When progress is hidden, the remaining arguments are
    // not used.
    overviewState_->setHasDeletionProgress(visible);
    if (QVSTDeletionProgressPart* part = visible ? overviewState_->deletionProgress() : nullptr) {
        part->setShowPercents(showPercents);
        part->setProgress(progress);
        part->setPhase(phase);
    }
}

// Needs the part that updateDeletionProgress(true, ...) brings up; called before that, the value
// is lost and has to be sent again.
void QVSTItemView::updateDeletionProgressHeld(bool held)
{
    if (QVSTDeletionProgressPart* part = overviewState_ ? overviewState_->deletionProgress() : nullptr)
        part->setHeld(held);
}

// Before the row has entered progress there is no bar and the value is dropped.
// setProgressStateWithAnimation resets the bar to 0, so values belong after it.
void QVSTItemView::updateScanProgress(double progress)
{
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->setProgress(progress);
}

// The flag and the two messages below may arrive in any order, since the scan part picks its text
// anew after each change.
void QVSTItemView::updateScanProgressWaiting(bool waiting)
{
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->setWaiting(waiting);
}

void QVSTItemView::updateScanProgressActiveMessage(const std::string& message)
{
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->setActiveMessage(QString::fromStdString(message));
}

void QVSTItemView::updateScanProgressWaitingMessage(const std::string& message)
{
    if (progressState_ && progressState_->scanProgress())
        progressState_->scanProgress()->setWaitingMessage(QString::fromStdString(message));
}

// Pausing is separate from stopping: startAnimation sets the bar back to 0, while this path leaves
// its value untouched.
void QVSTItemView::updateScanProgressAnimationPaused(bool paused)
{
    if (!progressState_ || !progressState_->scanProgress())
        return;
    if (paused)
        progressState_->scanProgress()->pauseAnimation();
    else
        progressState_->scanProgress()->resumeAnimation();
}

// setErrorState has to come first, since the texts are not kept for a state made later. The
// message part is switched on before it is used.
void QVSTItemView::updateErrorTitle(const std::string& title, const std::string& errorMessage)
{
    if (!errorState_)
        return;
    errorState_->setHasErrorMessage(true);
    errorState_->errorMessage()->setTitle(QString::fromStdString(title));
    errorState_->errorMessage()->setMessage(QString::fromStdString(errorMessage));
}

// The progress state is not visited; it takes its edges from the overview once, when
// getOrMakeState builds it.
void QVSTItemView::updateEdge(bool topAdjacent, bool bottomAdjacent)
{
    for (const auto& state : {overviewState_, errorState_}) {
        if (state) {
            state->background().setEdgeTopAdjacent(topAdjacent);
            state->background().setEdgeBottomAdjacent(bottomAdjacent);
        }
    }
}

// Each state gets its own pair of buttons, which switchKeyboardFocusToState later matches by role.
// If the state does not exist, the row keeps no reference to the buttons passed in.
void QVSTItemView::updateOverviewButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton)
{
    if (overviewState_) {
        overviewState_->setButton(std::move(button));
        overviewState_->setStarButton(std::move(starButton));
    }
}

void QVSTItemView::updateProgressButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton)
{
    if (progressState_) {
        progressState_->setButton(std::move(button));
        progressState_->setStarButton(std::move(starButton));
    }
}

// Like its two siblings, this has to follow the creation of its state, here by setErrorState.
void QVSTItemView::updateErrorButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton)
{
    if (errorState_) {
        errorState_->setButton(std::move(button));
        errorState_->setStarButton(std::move(starButton));
    }
}

} // namespace lists
} // namespace qv
