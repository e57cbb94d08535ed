#pragma once
// A page of the preferences window and how it asks the window for room.

#include <QIcon>
#include <QSize>
#include <QString>

class QWidget;

namespace qv {

class PreferencePageControllerProtocol;

class PreferencePageDelegate {
public:
    virtual ~PreferencePageDelegate() = default;
    virtual void preferencePageControllerWantsContentSize(PreferencePageControllerProtocol* page, QSize size) = 0;
};

class PreferencePageControllerProtocol {
public:
    virtual ~PreferencePageControllerProtocol() = default;
    virtual void pageWillShow() {}
    virtual void pageDidShow() {}
    virtual void pageWillHide() {}
    virtual void windowDidBecomeKey() {}
    virtual QWidget* pageView() = 0;
    virtual QSize initialSize() const = 0;
    virtual QString tabTitle() const = 0;
    virtual QIcon tabIcon() const = 0;
};

} // namespace qv
