#pragma once
// What a test of the main window and its periphery sets up once: the widget
// application with the product's names, the English texts, the dialog skin
// and the main queue drained by Qt's event loop; and, per test, settings in a
// folder of their own.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "chart/TPRing.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "uikit/skin/DialogSkin.h"

namespace qv::test {

inline void ensureWindowTestApplication()
{
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
    const std::string texts = qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts";
    if (auto table = TextTable::load(texts, nullptr))
        setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
    DialogSkinInitialize(TPRingTable::outerRadius());
    static MainQueueQtBinding binding;
}

// User settings in a fresh folder for the object's lifetime.
class PrivateSettings {
public:
    PrivateSettings()
    {
        EXPECT_TRUE(folder_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
        QSettings().clear();
    }

private:
    QTemporaryDir folder_;
};

} // namespace qv::test
