#pragma once
// A command target that runs a function: for buttons whose command is a
// closure of the page rather than a method of an object.

#include <QObject>

#include <functional>

namespace qv::window {

class CommandFunction : public QObject {
    Q_OBJECT
public:
    CommandFunction(std::function<void()> function, QObject* parent)
        : QObject(parent), function_(std::move(function))
    {
    }
    Q_INVOKABLE void run(QObject* sender)
    {
        (void)sender;
        if (function_)
            function_();
    }

private:
    std::function<void()> function_;
};

} // namespace qv::window
