#pragma once
// What a button does: an action (the name of a slot or invokable method) on
// a target held weakly, with up to three stored arguments. A command without
// a target finds its handler the way menu actions do: the focus widget, its
// parents, then the application; the first object with a method of that
// name handles it.
//
// Handlers are `Q_INVOKABLE void action(QObject* sender)` or, with stored
// arguments, `(QObject* sender, QVariant first, ...)`. Buttons, menus, source
// rows and message boxes all hold commands; the represented object rides
// along for the handler (an error that a "Report" button passes on).

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace qv {

class Command {
public:
    Command(QObject* target, QByteArray action, QVariantList arguments = {});
    static std::shared_ptr<Command> commandWithTarget(QObject* target, const char* action,
                                                      QVariantList arguments = {});

    QObject* target() const { return target_.data(); }
    const QByteArray& action() const { return action_; }
    const QVariantList& arguments() const { return arguments_; }
    // Appends a stored argument; a fourth one is a programming error.
    void addArgument(const QVariant& argument);
    const QVariant& representedObject() const { return representedObject_; }
    void setRepresentedObject(const QVariant& object) { representedObject_ = object; }

    // With `lookupFirstResponder` and no stored arguments: the target, or
    // without one the first handler up from the focus widget. Otherwise the
    // target directly, while it exists. False when nothing handled it.
    bool executeWithSender(QObject* sender, bool lookupFirstResponder) const;

    // The object that would handle an action without a target.
    static QObject* findHandler(const QByteArray& action);

private:
    bool invoke(QObject* receiver, QObject* sender) const;

    QPointer<QObject> target_;
    bool hadTarget_ = false;
    QByteArray action_;
    QVariantList arguments_;
    QVariant representedObject_;
};

} // namespace qv
