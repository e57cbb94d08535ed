#pragma once
// The two share items (X, Threads) added to a menu. Each item's data holds the
// flags: bits 0-15 the size math base, 16-23 the media, bit 24 "share the
// total" (the about window) instead of the current streak (the scope bar).

#include <QObject>

#include <cstdint>

class QAction;
class QMenu;

namespace qv::app {

class ScoreSocialMenu final : public QObject {
public:
    static constexpr uint64_t kTotalFlag = uint64_t(1) << 24;

    ScoreSocialMenu(QMenu* menu, bool total, uint32_t mathBase, QObject* parent = nullptr);
    void setMathBase(uint32_t mathBase);
    void share(QAction* item);
    QAction* xItem() const { return xItem_; }
    QAction* threadsItem() const { return threadsItem_; }
    static uint64_t flags(bool total, uint32_t mathBase, int media);

private:
    QAction* xItem_;
    QAction* threadsItem_;
    uint64_t flags_;
};

} // namespace qv::app
