#pragma once
// A button to be shown beside a message: its title and either a command or a
// pop-up menu.

#include "uikit/styles/Command.h"

#include <QMenu>
#include <QPointer>
#include <QString>

#include <memory>

namespace qv {

class ButtonDescription {
public:
    ButtonDescription(QString title, std::shared_ptr<Command> command, QMenu* menu)
        : title_(std::move(title)), command_(std::move(command)), menu_(menu)
    {
    }
    static ButtonDescription buttonWithTitle(QString title, std::shared_ptr<Command> command)
    {
        return ButtonDescription(std::move(title), std::move(command), nullptr);
    }
    static ButtonDescription buttonWithTitle(QString title, QMenu* menu)
    {
        return ButtonDescription(std::move(title), nullptr, menu);
    }

    const QString& title() const { return title_; }
    const std::shared_ptr<Command>& command() const { return command_; }
    QMenu* menu() const { return menu_.data(); }

private:
    QString title_;
    std::shared_ptr<Command> command_;
    QPointer<QMenu> menu_;
};

} // namespace qv
