#pragma once
// The eight states of the collector's drop area: Empty, Dragging, Full,
// Read-only, System, Countdown, Deleting and Error. Each takes its styles
// from the drop area's styles when made and configures ball and bar when
// selected. Messages come from the "ReportPageView" text table.

#include "collector/CZDropAreaState.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/styles/CZDropAreaViewStyles.h"

#include <memory>
#include <optional>
#include <vector>

namespace qv {

// Texts of the drop area: keys looked up in "ReportPageView", messages with
// one "%@" split around a highlighted value, and parts joined into one line.
namespace collector_text {
QString localized(const char* key);
// The message's two sides around its one "%@"; none when it has not exactly one.
std::optional<std::pair<QString, QString>> splitAtMarker(const QString& message);
std::vector<AttributedText> twoPartMessage(const QString& message, const QString& value, const TextStyles& text,
                                           const TextStyles& high);
AttributedText joined(const std::vector<AttributedText>& parts);
// Names are shown on one line.
QString withoutLineBreaks(QString name);
} // namespace collector_text

class CZEmptyDropAreaState final : public CZDropAreaState {
public:
    CZEmptyDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles() { return {}; }
    void stateDidSelect(bool changed) override;

private:
    std::shared_ptr<CZEmptyDropAreaStateStyles> styles_;
};

class CZDraggingDropAreaState final : public CZDropAreaState {
public:
    CZDraggingDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles() { return {}; }
    void stateDidSelect(bool changed) override;

private:
    std::shared_ptr<CZDraggingDropAreaStateStyles> styles_;
};

class CZFullDropAreaState final : public CZDropAreaState {
public:
    CZFullDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles();
    bool hasDeleteButton() const override { return true; }
    void stateWillSelect(bool changed) override;
    void stateDidSelect(bool changed) override;
    void barButtonDidClick() override;
    void clickableAreaDidClick() override;

    bool initiallyHovered = false;
    uint16_t sizeMathBase = 0;
    uint64_t sizeInBytes = 0;
    uint64_t itemCount = 0;

private:
    std::shared_ptr<CZFullDropAreaStateStyles> styles_;
};

class CZReadonlyDropAreaState final : public CZDropAreaState {
public:
    CZReadonlyDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles() { return {}; }
    void stateDidSelect(bool changed) override;

    bool volumeOrDirectory = false;
    QString sourceName;

private:
    std::shared_ptr<CZReadonlyDropAreaStateStyles> styles_;
};

class CZSystemDropAreaState final : public CZDropAreaState {
public:
    CZSystemDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles() { return {}; }
    void stateWillSelect(bool changed) override;
    void stateDidSelect(bool changed) override;
    void stateDidBecomeReady(bool changed) override;
    void stateWillUnselect(bool changed) override;
    // Null for a status this state cannot show; the index of the part that
    // may shorten goes to `outFlexibleTextPart`.
    std::optional<std::vector<AttributedText>> formatAttributedTextParts(uint64_t* outFlexibleTextPart) const;

    bool canElevateAccess = false;
    bool manyVolumes = false;
    bool isCloud = false;
    std::optional<QString> itemName;
    QString creatorName;
    int64_t collectableStatus = 0;

private:
    std::shared_ptr<CZSystemDropAreaStateStyles> styles_;
};

class CZCountdownDropAreaState final : public CZDropAreaState {
public:
    CZCountdownDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles();
    void stateWillSelect(bool changed) override;
    void stateDidSelect(bool changed) override;
    void barButtonDidClick() override;
    bool isButtonWaiting() const override { return held; }
    void refreshBall();

    uint64_t countdown = 0;
    double interval = 0;
    // A question holds the countdown: nothing counts until it is answered,
    // and the bar, its button and the ball say so.
    bool held = false;

private:
    std::shared_ptr<CZCountdownDropAreaStateStyles> styles_;
};

class CZDeletingDropAreaState final : public CZDropAreaState {
public:
    CZDeletingDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles();
    void stateDidSelect(bool changed) override;
    void stateDidBecomeReady(bool changed) override;
    void stateWillUnselect(bool changed) override;
    void barButtonDidClick() override;

    void setProgress(double progress);
    double progress() const { return progress_; }
    uint64_t currProgressPercent() const { return currProgressPercent_; }
    uint8_t progressPhase = 0;
    // The bar's line for the progress and phase.
    QString message() const;

private:
    std::shared_ptr<CZDeletingDropAreaStateStyles> styles_;
    uint64_t currProgressPercent_ = 0;
    double progress_ = 0;
};

class CZErrorDropAreaState final : public CZDropAreaState {
public:
    CZErrorDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles);
    static QStringList buttonTitles();
    bool hasDeleteButton() const override { return hasDeleteButton_; }
    void stateDidSelect(bool changed) override;
    void barButtonDidClick() override;
    void clickableAreaDidClick() override;

    bool hasViewButton = false;
    // Why items stayed, with counts; follows the message when not empty.
    QString reasons;
    // The same without advice, where the notice cannot hold `reasons` whole.
    QString reasonWords;

private:
    std::shared_ptr<CZErrorDropAreaStateStyles> styles_;
    bool hasDeleteButton_ = false;
};

} // namespace qv
