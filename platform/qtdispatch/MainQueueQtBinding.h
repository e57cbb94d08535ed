#pragma once
// Drains the dispatch main queue (platform/dispatch) from Qt's event loop:
// a socket notifier watches the queue's event descriptor and runs the pending
// blocks on the GUI thread. The application makes one, after QApplication and
// before anything posts to the main queue expects an answer.

#include <QObject>

class QSocketNotifier;

namespace qv {

class MainQueueQtBinding : public QObject {
    Q_OBJECT
public:
    explicit MainQueueQtBinding(QObject* parent = nullptr);

private:
    QSocketNotifier* notifier_;
};

} // namespace qv
