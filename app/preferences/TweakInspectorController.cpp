/*
 * Builds a small tool window whose fields start from the shared source page styles and are written
 * back to them by the Apply button. changeProgressSpeed() does that work: it reads both fields,
 * updates the two progress bar styles and then restarts the animations of the controllers supplied
 * by the callback. The styles are fetched anew on each use and may be absent.
 */
#include "app/preferences/TweakInspectorController.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "sources/SourceController.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/SourcePageStyles.h"

namespace qv {

TweakInspectorController::TweakInspectorController(SourceControllers sourceControllers)
    : window_(new QWidget(nullptr, Qt::Tool)), sourceControllers_(std::move(sourceControllers))
{
    window_->setWindowTitle(QStringLiteral("Tweak Inspector"));
    auto* layout = new QVBoxLayout(window_);

    auto* progress = new QGroupBox(QStringLiteral("Progress"));
    auto* form = new QFormLayout(progress);
    progressSpeed_ = new QLineEdit;
    progressSpeedGain_ = new QLineEdit;
    if (const auto styles = SourcePageStylesShared()) {
        progressSpeed_->setText(QString::number(styles->table()->progressBar()->candyAnimationSpeed()));
        // The gain is kept as a fraction but edited as a percentage: 0.25 shows as 25, and
        // changeProgressSpeed() multiplies by 0.01 to get 0.25 back.
        progressSpeedGain_->setText(QString::number(styles->table()->progressBar()->candyAnimationSpeedGain() * 100.0));
    }
    form->addRow(QStringLiteral("Speed"), progressSpeed_);
    form->addRow(QStringLiteral("Speed gain (%)"), progressSpeedGain_);
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    form->addRow(apply);
    QObject::connect(apply, &QPushButton::clicked, window_, [this] { changeProgressSpeed(); });
    layout->addWidget(progress);

    // Shown for trying states by hand; choosing one changes nothing.
    auto* dropArea = new QGroupBox(QStringLiteral("Collector drop area"));
    auto* states = new QVBoxLayout(dropArea);
    auto* group = new QButtonGroup(dropArea);
    for (const char* name : {"None", "Empty", "Hover", "Full", "Read-only", "System", "Countdown", "Progress", "Error"}) {
        auto* button = new QRadioButton(QString::fromLatin1(name));
        group->addButton(button);
        states->addWidget(button);
        dropAreaStates_.push_back(button);
    }
    layout->addWidget(dropArea);
}

TweakInspectorController::~TweakInspectorController()
{
    delete window_.data();
}

void TweakInspectorController::changeProgressSpeed()
{
    const auto styles = SourcePageStylesShared();
    if (!styles)
        return;
    auto table = styles->table();
    auto bar = table->progressBar();
    // toFloat() gives 0 for text that is not a number, an empty field included, so such a field
    // sets 0.
    bar->setCandyAnimationSpeed(progressSpeed_->text().toFloat());
    bar->setCandyAnimationSpeedGain(progressSpeedGain_->text().toFloat() * 0.01);
    auto admin = table->progressBarAdmin();
    // The administrator's bar copies what the first bar now holds, so the two stay equal.
    admin->setCandyAnimationSpeed(bar->candyAnimationSpeed());
    admin->setCandyAnimationSpeedGain(bar->candyAnimationSpeedGain());
    // The callback is empty by default; the styles are then changed but no animation is restarted.
    if (sourceControllers_) {
        for (SourceController* controller : sourceControllers_()) {
            controller->pauseProgressAnimation();
            controller->resumeProgressAnimation();
        }
    }
}

QRadioButton* TweakInspectorController::selectedCollectorDropAreaState() const
{
    for (QRadioButton* button : dropAreaStates_)
        if (button->isChecked())
            return button;
    return nullptr;
}

} // namespace qv
