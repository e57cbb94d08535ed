#pragma once
// The application's way into the feedback kit: set up both of its windows at
// start-up (the feedback address, the update address, the crash icon and the
// system profile's types) and open the feedback window from the menus and
// from error reports.

#include <QString>

namespace qv {

class FeedbackController {
public:
    static FeedbackController& singleton();
    // Once at start-up; also registers the feedback window for restoration.
    static void initializeComponents();
    // The application's start: the components above, the fatal-crash
    // handler, the offer of a report a fatal crash left behind, and windows
    // open at the last quit brought back (their states saved at quit).
    static void startUp();

    void provideFeedback();
    void requestSupport();
    // The "Bug Report" page holding the error's description.
    void reportBug(const QString& errorDescription);
};

} // namespace qv
