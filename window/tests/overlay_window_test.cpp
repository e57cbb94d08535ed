// The overlay on its own: the modal form blocks the window beneath it as a
// sheet would (mouse, keys, dialogs already stacked on the window), the
// non-modal one lets everything through.

#include "platform/layers/tests/support/QtTestApplication.h"
#include "window/OverlayWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>
#include <vector>

namespace qv::window {
namespace {

class KeyRecordingOverlay final : public OverlayWindow {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.push_back(event->key());
        // Accepting the event keeps Qt from offering the key to the parent widget, so a press is
        // counted here and nowhere else.
        event->accept();
    }
};

struct RecordingDelegate final : OverlayWindowControllerDelegate {
    void overlayWindowControllerDidShow(OverlayWindowController&) override { log.push_back("show"); }
    void overlayWindowControllerDidHide(OverlayWindowController&) override { log.push_back("hide"); }
    std::vector<std::string> log;
};

// A window-modal dialog on `parent` that notes how it ended.
QDialog* sheetOn(QWidget* parent, const std::string& name, std::vector<std::string>& ends)
{
    // The dialog frees itself when it closes, so the returned pointer is good only until the sheet
    // ends. The handler below holds `ends` by reference, so that list must outlive the dialog.
    auto* dialog = new QDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, [name, &ends](int code) {
        // The result code follows the name: ending "outer" with 7 adds "outer 7".
        ends.push_back(name + " " + std::to_string(code));
    });
    dialog->show();
    return dialog;
}

class OverlayWindowTest : public ::testing::Test {
protected:
    OverlayWindowTest()
    {
        window.resize(400, 300);
        field = new QLineEdit(&window);
        // Fills x 10 to 389 and y 10 to 289 of the window, so the probe point (50, 50) hits the
        // field whenever nothing covers it.
        field->setGeometry(10, 10, 380, 280);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        overlay = new KeyRecordingOverlay;
        controller.setOverlayWindow(overlay);
        controller.setDelegate(&delegate);
    }

    void type(QWidget* target, Qt::Key key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // sendEvent goes straight to the target, whatever has the focus, and returns once the key
        // is handled. A key that turns up on the overlay was therefore redirected on its way to
        // the field.
        QApplication::sendEvent(target, &press);
    }

    // Members are built in declaration order and a QWidget needs a QApplication first, so this one
    // must stay above the window.
    struct Application {
        Application() { test::ensureApplication(); }
    } application;
    QWidget window;
    QLineEdit* field = nullptr;
    KeyRecordingOverlay* overlay = nullptr;
    // Declared before the controller, so it is destroyed after it and the delegate pointer stays
    // valid to the end.
    RecordingDelegate delegate;
    OverlayWindowController controller;
};

TEST_F(OverlayWindowTest, TheModalFormTakesMouseAndKeysAndSaysItShowed)
{
    controller.showOnSuperWindow(&window, true, false, true);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"show"}));
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_EQ(window.childAt(50, 50), overlay) << "the mouse lands on the overlay";
    type(field, Qt::Key_A, "a");
    EXPECT_EQ(field->text(), QString()) << "the covered field gets no key";
    EXPECT_EQ(overlay->keys, (std::vector<int>{Qt::Key_A}));

    controller.hide();
    EXPECT_EQ(window.childAt(50, 50), field);
    type(field, Qt::Key_B, "b");
    EXPECT_EQ(field->text(), QStringLiteral("b"));
    EXPECT_EQ(overlay->keys.size(), 1u);

    // Without the modal form everything passes through, and no one is told.
    controller.showOnSuperWindow(&window, false, false, true);
    EXPECT_EQ(window.childAt(50, 50), field);
    type(field, Qt::Key_C, "c");
    EXPECT_EQ(field->text(), QStringLiteral("bc"));
    // Still a single entry: neither the hide above nor the non-modal showing added one.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"show"}));
}

TEST_F(OverlayWindowTest, StackedSheetsEndInnermostFirst)
{
    std::vector<std::string> ends;
    QDialog* outer = sheetOn(&window, "outer", ends);
    QDialog* middle = sheetOn(outer, "middle", ends);
    sheetOn(middle, "inner", ends);
    // attachedSheet gives the dialog directly on the widget, not the innermost of the stack.
    EXPECT_EQ(OverlayWindowController::attachedSheet(&window), outer);
    EXPECT_EQ(OverlayWindowController::attachedSheet(outer), middle);
    // Only the sheet passed in gets the code 7; those stacked on it are stopped with -1000 before
    // it ends.
    OverlayWindowController::endAllSheetsFromSheet(outer, 7);
    EXPECT_EQ(ends, (std::vector<std::string>{"inner -1000", "middle -1000", "outer 7"}));
    EXPECT_EQ(OverlayWindowController::attachedSheet(&window), nullptr);

    // A modal overlay ends what the window shows first, every one stopped.
    ends.clear();
    // The inner call returns the alert, which becomes the parent of the question, so the question
    // has to end first.
    sheetOn(sheetOn(&window, "alert", ends), "question", ends);
    controller.showOnSuperWindow(&window, true, false, false);
    EXPECT_EQ(ends, (std::vector<std::string>{"question -1000", "alert -1000"}));
    // Hiding it ends the dialogs shown on it.
    ends.clear();
    sheetOn(overlay, "on the overlay", ends);
    controller.hideWithFadeAnimation(false);
    EXPECT_EQ(ends, (std::vector<std::string>{"on the overlay -1000"}));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"show", "hide"}));
}

} // namespace
} // namespace qv::window
