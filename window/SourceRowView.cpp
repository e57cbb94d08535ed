/*
 * Turns the source controller's button and menu models into real buttons and menus, and sends
 * clicks back to the controller. The row's update calls run each model through sync, which keeps
 * one button per model and refreshes it in place; menus are kept per model in the same way and
 * rebuilt whenever they open. Clicks on segments and menu items meet in perform. The controller is
 * held weakly, so once it is gone the controls stay but do nothing.
 */
#include "window/SourceRowView.h"

#include "platform/core/RequestError.h"
#include "platform/layers/Transaction.h"
#include "sources/SourceController.h"
#include "sources/SourceTexts.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/Command.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/styles/SourceStyles.h"

#include <QMenu>

namespace qv::window {

namespace {

// The switch has no default, so a compiler can warn about a style added without a case; the return
// after it catches values outside the enum.
std::shared_ptr<IXButtonStyles> stylesFor(SourceButtonStyle style)
{
    const auto& source = SourcePageStylesShared()->source();
    switch (style) {
    case SourceButtonStyle::Scan: return source->buttonScan();
    case SourceButtonStyle::View: return source->buttonView();
    case SourceButtonStyle::ViewAdmin: return source->buttonViewAdmin();
    case SourceButtonStyle::Cancel: return source->buttonCancel();
    case SourceButtonStyle::Error: return source->buttonError();
    case SourceButtonStyle::Close: return source->buttonClose();
    case SourceButtonStyle::Star: return source->buttonStar();
    case SourceButtonStyle::StarAdmin: return source->buttonStarAdmin();
    }
    return source->buttonScan();
}

// The error a "View Log" command carries travels inside the command's
// argument itself, so it lives exactly as long as the menu item or button
// segment that may still run it.
using CarriedError = std::shared_ptr<const RequestError>;

// A null error becomes an empty QVariant, which perform reads back as a null pointer.
QVariant carry(const CarriedError& error)
{
    return error ? QVariant::fromValue(error) : QVariant();
}

} // namespace

SourceRowView::SourceRowView(std::shared_ptr<lists::QVSTItemView> row, std::weak_ptr<SourceController> controller)
    : row_(std::move(row)), controller_(std::move(controller))
{
}

SourceRowView::~SourceRowView()
{
    // The alternators let go of their menus while these still live.
    alternators_.clear();
    // The menus have no parent, so they are deleted here. A menu already destroyed elsewhere has
    // nulled its QPointer, and deleting null does nothing.
    for (auto& [model, menu] : menus_)
        delete menu.data();
}

// Measures one size that fits the scan, view and cancel labels with a drop-down part beside them,
// so a button does not change size as its state changes. The result is kept for later calls once
// it is at least 1 by 1; until then each call measures again.
QSizeF SourceRowView::stateButtonSize()
{
    static QSizeF size;
    if (size.width() >= 1 && size.height() >= 1)
        return size;
    IXButton probe;
    probe.setStyles(stylesFor(SourceButtonStyle::Scan));
    IXButtonSegment* action = probe.addSegment();
    IXButtonSegment* menu = probe.addSegment();
    QMenu empty;
    menu->setMenu(&empty);
    for (const char* key : {"Source_Button_Scan", "Source_Button_View", "Source_Button_Cancel"}) {
        action->setLabel(QString::fromStdString(SourcePageString(key)));
        menu->setHidden(false);
        probe.sizeToFit();
        // Takes the larger of each dimension separately: 90 by 24 and 80 by 26 give 90 by 26.
        size = size.expandedTo(probe.frameSize());
    }
    return size;
}

IXButton* SourceRowView::buttonFor(const SourceButton* model) const
{
    // find, unlike the index operator, adds no entry for a model that was never synced.
    auto it = buttons_.find(model);
    return it == buttons_.end() ? nullptr : it->second.get();
}

QMenu* SourceRowView::menuFor(const std::shared_ptr<SourceMenu>& model)
{
    if (!model)
        return nullptr;
    // The entry starts as null, and turns null again if the menu is destroyed elsewhere; either
    // way a new menu is made below.
    QPointer<QMenu>& menu = menus_[model.get()];
    if (!menu) {
        menu = new QMenu();
        // A weak reference, so the menu does not keep its model alive. Once the model is gone,
        // opening the menu leaves its old entries.
        std::weak_ptr<SourceMenu> weakModel = model;
        QObject::connect(menu.data(), &QMenu::aboutToShow, this, [this, menu = menu.data(), weakModel] {
            if (auto current = weakModel.lock())
                rebuildMenu(menu, current);
        });
        // After the rebuild above: each opening reports the modifiers once.
        Alternation& alternation = alternators_[model.get()];
        alternation.alternator = std::make_unique<MenuAlternator>();
        alternation.alternator->setMenu(menu);
        alternation.alternator->setDelegate(this);
        alternation.model = model;
    }
    // Filled at once as well as on opening, so the caller never gets an empty menu for a model
    // that has visible items.
    rebuildMenu(menu, model);
    return menu;
}

void SourceRowView::rebuildMenu(QMenu* menu, const std::shared_ptr<SourceMenu>& model)
{
    // Validation comes before the loop, which reads the titles and the hidden and enabled flags.
    // Without a controller the items are used as they stand.
    if (auto controller = controller_.lock())
        controller->validateMenu(*model);
    // Deletes the menu's own actions and their connections with them, so repeated rebuilds don't
    // pile up handlers.
    menu->clear();
    for (const SourceMenuItem& item : model->items) {
        if (item.hidden)
            continue;
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
        const int code = int(item.action);
        const QVariant error = carry(item.representedObject);
        // The code and the error are captured by value, so a later change to the model's items
        // can't alter what this entry does.
        QObject::connect(action, &QAction::triggered, this, [this, code, error] { perform(nullptr, code, error); });
    }
}

// Changes texts in place rather than rebuilding, so the actions of an open menu survive. Items and
// actions are paired by position: hidden items have no action and are skipped, while separators
// have one and use up an index. For A, a hidden item, a separator and B, B is action 2.
void SourceRowView::retitleMenu(QMenu* menu, const SourceMenu& model)
{
    const QList<QAction*> actions = menu->actions();
    qsizetype index = 0;
    for (const SourceMenuItem& item : model.items) {
        if (item.hidden)
            continue;
        // Stops if the model now has more visible items than the menu has actions.
        if (index >= actions.size())
            return;
        QAction* action = actions[index++];
        if (!item.isSeparator)
            action->setText(QString::fromStdString(item.title));
    }
}

void SourceRowView::menuAlternatorDidTrack(MenuAlternator& alternator, bool isOptionDown, bool isCommandDown,
                                           bool isControlDown)
{
    auto controller = controller_.lock();
    // The delegate call names only the alternator, so its entry is searched for to get at the
    // model.
    for (auto& [key, alternation] : alternators_) {
        if (alternation.alternator.get() != &alternator)
            continue;
        auto model = alternation.model.lock();
        if (!controller || !model || !alternator.menu())
            return;
        // The controller goes first, so that the titles copied next are those for the modifiers
        // now held down.
        controller->alternateButtonMenuWithOptionDown(isOptionDown, isCommandDown, isControlDown);
        retitleMenu(alternator.menu(), *model);
        return;
    }
}

// Reached directly from menu items and by its name, "perform", from button commands; a rename must
// change that string too.
void SourceRowView::perform(QObject*, QVariant action, QVariant representedError)
{
    const CarriedError error = representedError.value<CarriedError>();
    if (auto controller = controller_.lock())
        controller->performAction(SourceAction(action.toInt()), error);
}

std::shared_ptr<IXButton> SourceRowView::sync(const std::shared_ptr<SourceButton>& model)
{
    if (!model)
        return nullptr;
    // Reusing the button for a known model keeps the object the row already holds instead of
    // swapping it on every update.
    std::shared_ptr<IXButton>& button = buttons_[model.get()];
    if (!button)
        button = std::make_shared<IXButton>();
    // Lasts to the end of the function, so the label, style and size changes below are applied
    // without animations.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const auto styles = stylesFor(model->style);
    if (button->styles() != styles)
        button->setStyles(styles);
    // The loop below indexes the button's segments by the model's positions, so there must be at
    // least as many: one present and three in the model adds two.
    while (button->segments().size() < model->segments.size())
        button->addSegment();
    for (size_t i = 0; i < model->segments.size(); ++i) {
        const SourceButtonSegment& data = model->segments[i];
        IXButtonSegment* segment = button->segments()[i].get();
        segment->setLabel(QString::fromStdString(data.label));
        segment->setHidden(data.hidden);
        segment->setDisabled(data.disabled);
        segment->setIsToggle(data.isToggle);
        segment->setChecked(data.checked);
        if (data.opensMenu) {
            segment->setMenu(menuFor(model->menu));
            // The segment may carry a command from an earlier sync; it is dropped so that a click
            // opens the menu only.
            segment->setCommand(nullptr);
        } else if (data.action != SourceAction::None) {
            // The two arguments must keep the order of perform's parameters after the sender:
            // action code, then error.
            segment->setCommand(Command::commandWithTarget(
                this, "perform", {QVariant(int(data.action)), carry(data.representedObject)}));
        } else {
            segment->setCommand(nullptr);
        }
    }
    button->sizeToFit();
    // Must follow sizeToFit, which would otherwise replace the common size with one fitted to this
    // label.
    if (model->takesCommonSize)
        button->setFrameSize(stateButtonSize());
    return button;
}

void SourceRowView::updateOverviewButton(const std::shared_ptr<SourceButton>& button,
                                         const std::shared_ptr<SourceButton>& star)
{
    // A null model, such as a missing star, reaches the row as a null button.
    row_->updateOverviewButton(sync(button), sync(star));
}

void SourceRowView::updateProgressButton(const std::shared_ptr<SourceButton>& button,
                                         const std::shared_ptr<SourceButton>& star)
{
    row_->updateProgressButton(sync(button), sync(star));
}

void SourceRowView::updateErrorButton(const std::shared_ptr<SourceButton>& button,
                                      const std::shared_ptr<SourceButton>& star)
{
    row_->updateErrorButton(sync(button), sync(star));
}

} // namespace qv::window
