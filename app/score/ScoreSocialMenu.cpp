/*
 * Adds two share actions to a given menu and routes a click on either to the ScoreManager
 * singleton. Each action's data carries all that share() needs, so a new math base must be written
 * into both items before the next click.
 */
#include "app/score/ScoreSocialMenu.h"

#include <QAction>
#include <QMenu>

#include "app/score/ScoreManager.h"
#include "platform/core/LocalizedText.h"

namespace qv::app {

uint64_t ScoreSocialMenu::flags(bool total, uint32_t mathBase, int media)
{
    // Base 1000, Threads and the total flag give 0x10203E8; a base above 65535 would lose its high
    // bits.
    return (uint64_t(mathBase) & 0xFFFF) | (uint64_t(media & 0xFF) << 16) | (total ? kTotalFlag : 0);
}

ScoreSocialMenu::ScoreSocialMenu(QMenu* menu, bool total, uint32_t mathBase, QObject* parent)
    : QObject(parent), flags_(flags(total, mathBase, 0))
{
    auto text = [](const char* key) { return QString::fromStdString(localizedString("MainWindow", key)); };
    xItem_ = menu->addAction(text("Main_Share_X"));
    threadsItem_ = menu->addAction(text("Main_Share_Threads"));
    xItem_->setData(QVariant::fromValue<qulonglong>(flags_ | (uint64_t(ScoreManager::X) << 16)));
    threadsItem_->setData(QVariant::fromValue<qulonglong>(flags_ | (uint64_t(ScoreManager::Threads) << 16)));
    // The menu owns the actions; with this as context, the connections end when this object goes.
    for (QAction* item : {xItem_, threadsItem_})
        connect(item, &QAction::triggered, this, [this, item] { share(item); });
}

void ScoreSocialMenu::setMathBase(uint32_t mathBase)
{
    // Read before flags_ is overwritten, as the choice of total is kept nowhere else.
    const bool total = flags_ & kTotalFlag;
    flags_ = flags(total, mathBase, 0);
    xItem_->setData(QVariant::fromValue<qulonglong>(flags(total, mathBase, ScoreManager::X)));
    threadsItem_->setData(QVariant::fromValue<qulonglong>(flags(total, mathBase, ScoreManager::Threads)));
}

void ScoreSocialMenu::share(QAction* item)
{
    const uint64_t tag = item->data().toULongLong();
    const int media = int((tag >> 16) & 0xFF);
    // The total's share takes no math base, so the low 16 bits go unused here.
    if (tag & kTotalFlag)
        ScoreManager::singleton().shareTotalRecoveredBytes(media);
    else
        ScoreManager::singleton().shareRecoveredBytesWithSizeMathBase(uint32_t(tag & 0xFFFF), media);
}

} // namespace qv::app
