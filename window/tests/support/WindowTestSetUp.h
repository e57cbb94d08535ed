#pragma once
// What a test of the main window and its periphery sets up once: the widget
// application with the product's names, the English texts, the dialog skin
// and the main queue drained by Qt's event loop; and, per test, settings in a
// folder of their own.

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "chart/TPRing.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "uikit/skin/DialogSkin.h"

namespace qv::test {

// Gives the offscreen platform one screen of this size (call before the
// application is made; other platforms keep their screens).
inline void useOffscreenScreenOfSize(int width, int height)
{
    static QTemporaryDir configFolder;
    const QString config = configFolder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral(R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": %1, "height": %2,
                                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
    file.close();
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
}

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
