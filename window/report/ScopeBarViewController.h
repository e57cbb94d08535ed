#pragma once
// The report page's two message bars above the chart: the score bar (first,
// white; shown by whoever keeps the score) and the error bar above it
// (yellow), which the source's error controller fills through the page.

#include "uikit/styles/ButtonDescription.h"
#include "window/ScopeBar.h"

#include <QObject>

#include <memory>
#include <optional>

namespace qv {

class ScopeBarViewController : public QObject {
    Q_OBJECT
public:
    // `host` holds the bars; it is owned by its parent widget.
    explicit ScopeBarViewController(ScopeBarHostView* host);
    ~ScopeBarViewController() override;

    ScopeBarHostView* scopeBarHost() const { return host_; }
    ScopeBar& errorScopeBar() const { return *errorScopeBar_; }
    ScopeBar& scoreScopeBar() const { return *scoreScopeBar_; }

    // Slides the error bar in with the message, one button and a close button.
    void showErrorScopeBarMessage(const QString& message, const std::optional<ButtonDescription>& button);
    Q_INVOKABLE void hideErrorScopeBar(QObject* sender = nullptr);
    // The close button: hides the bar and tells what it said.
    Q_INVOKABLE void closeErrorScopeBar(QObject* sender = nullptr);

signals:
    void errorScopeBarWasClosed(const QString& message);

private:
    QString shownMessage_;
    ScopeBarHostView* host_;
    std::shared_ptr<ScopeBar> scoreScopeBar_;
    std::shared_ptr<ScopeBar> errorScopeBar_;
};

} // namespace qv
