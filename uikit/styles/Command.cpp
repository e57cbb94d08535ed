/*
 * Runs a named method on a QObject through Qt's meta-object system. executeWithSender picks the
 * receiver, either the stored target or the object findHandler meets first, and invoke then checks
 * the name and makes the call. Both steps match by hasMethodNamed.
 */
#include "uikit/styles/Command.h"

#include "platform/core/Assert.h"

#include <QApplication>
#include <QMetaMethod>
#include <QWidget>

namespace qv {

namespace {

constexpr qsizetype MaximumArguments = 3;

bool hasMethodNamed(const QObject* object, const QByteArray& name)
{
    // Compares names only, not parameters; methodCount also covers inherited methods, so a base
    // class slot counts.
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

Command::Command(QObject* target, QByteArray action, QVariantList arguments)
    : target_(target), hadTarget_(target != nullptr), action_(std::move(action)), arguments_(std::move(arguments))
{
    QV_ASSERT(arguments_.size() <= MaximumArguments, "Currently command does not support more than 3 arguments.");
}

void Command::addArgument(const QVariant& argument)
{
    QV_ASSERT(arguments_.size() < MaximumArguments, "Currently command does not support more than 3 arguments.");
    // If the assertion lets execution continue, a fourth argument is dropped and the first three
    // stay.
    if (arguments_.size() < MaximumArguments)
        arguments_.append(argument);
}

std::shared_ptr<Command> Command::commandWithTarget(QObject* target, const char* action, QVariantList arguments)
{
    return std::make_shared<Command>(target, QByteArray(action), std::move(arguments));
}

QObject* Command::findHandler(const QByteArray& action)
{
    // Without a focus widget the loop is skipped and only the application is asked.
    for (QObject* object = QApplication::focusWidget(); object; object = object->parent()) {
        if (hasMethodNamed(object, action))
            return object;
    }
    if (QCoreApplication* application = QCoreApplication::instance(); application && hasMethodNamed(application, action))
        return application;
    return nullptr;
}

bool Command::executeWithSender(QObject* sender, bool lookupFirstResponder) const
{
    if (action_.isEmpty())
        return false;
    // Stored arguments rule out the search: such a command without a target returns false.
    if (lookupFirstResponder && arguments_.isEmpty()) {
        // A target that has gone does not hand its action to someone else.
        if (hadTarget_)
            return target_ && invoke(target_, sender);
        QObject* handler = findHandler(action_);
        return handler && invoke(handler, sender);
    }
    return target_ && invoke(target_, sender);
}

bool Command::invoke(QObject* receiver, QObject* sender) const
{
    if (arguments_.size() > MaximumArguments || !hasMethodNamed(receiver, action_))
        return false;
    const QGenericArgument a0 = Q_ARG(QObject*, sender);
    const auto arg = [this](qsizetype i) {
        return i < arguments_.size() ? Q_ARG(QVariant, arguments_[i]) : QGenericArgument();
    };
    // Empty generic arguments end the parameter list, so one stored argument looks for
    // action(QObject*, QVariant). The direct connection runs the handler before this returns, and
    // true means the call was made.
    return QMetaObject::invokeMethod(receiver, action_.constData(), Qt::DirectConnection, a0, arg(0), arg(1), arg(2));
}

} // namespace qv
