#pragma once
// A developer's window for trying animation constants while the application
// runs. Only the progress speed acts: it sets the candy-stripe speed and gain
// of the source table's progress bars (the administrator's bar too) and
// restarts the running progress animations so they pick it up. Nothing in
// the application opens it.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QRadioButton;

namespace qv {

class SourceController;

class TweakInspectorController final {
public:
    using SourceControllers = std::function<std::vector<SourceController*>()>;

    explicit TweakInspectorController(SourceControllers sourceControllers = {});
    ~TweakInspectorController();

    QWidget* window() const { return window_; }
    QLineEdit* progressSpeed() const { return progressSpeed_; }
    QLineEdit* progressSpeedGain() const { return progressSpeedGain_; }
    const std::vector<QRadioButton*>& collectorDropAreaStates() const { return dropAreaStates_; }

    void changeProgressSpeed();
    // The first drop-area state button that is on, in list order; null when none is.
    QRadioButton* selectedCollectorDropAreaState() const;

private:
    QPointer<QWidget> window_;
    QLineEdit* progressSpeed_ = nullptr;
    QLineEdit* progressSpeedGain_ = nullptr;
    std::vector<QRadioButton*> dropAreaStates_;
    SourceControllers sourceControllers_;
};

} // namespace qv
