// The report page of the assembled application (offscreen, a 1920x1080
// screen) at the window sizes a user meets: the 800x600 minimum, a 1280x800
// request as the page's aspect rule answers it, and maximised; each with a
// shallow folder (rings 0 to 2) and a deep one. The chart's full diameter is
// the page's height less 72 and less a showing scope bar, the summary stays
// within 200 to 480 points (a third of the width when maximised), and the
// chart sits in the middle of its column. Writes one PNG per size and
// fixture, and the figures to the test log.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/AppDelegate.h"
#include "app/tests/support/CommandFixture.h"
#include "chart/TPRing.h"
#include "chart/TPSegment.h"
#include "chart/TreePieView.h"
#include "platform/layers/MediaClock.h"
#include "sources/VolumeSourceList.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/report/ReportPageController.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, qint64 size)
{
    fs::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(0);
    file.write(QByteArray(int(size), 'x'));
}

// Six folders of one file each: the current folder and two rings.
void makeShallow(const fs::path& root)
{
    for (int i = 0; i < 6; ++i)
        writeFile(root / ("folder " + std::to_string(i)) / "data.bin", (6 - i) * 40'000);
}

// Ten levels, each with a file beside the next level and a smaller sibling.
void makeDeep(const fs::path& root)
{
    fs::path level = root;
    for (int depth = 0; depth < 10; ++depth) {
        writeFile(level / "file.bin", 20'000 + depth * 1'000);
        writeFile(level / "side" / "side.bin", 30'000);
        level /= "level " + std::to_string(depth);
    }
    writeFile(level / "bottom.bin", 50'000);
}

class ReportWindowSizesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::useOffscreenScreenOfSize(1920, 1080);
        test::ensureWindowTestApplication();
    }

    void SetUp() override
    {
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString((dir_ / "home").string()));
        fs::create_directories(dir_ / "home");
        window_ = std::make_unique<window::MainWindowController>(std::make_shared<VolumeSourceList>());
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([] {});
        delegate_->applicationWillFinishLaunching();
        window_->window()->resize(800, 600);
        window_->showWindow();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        delegate_.reset();
        window_.reset();
        qputenv("HOME", savedHome_);
    }

    window::ReportPageController& report() { return *window_->reportPageViewController(); }

    // Scans the folder and waits for its chart, stepping the media clock so
    // that the scan's progress poll, the slide and the blossom run.
    void showReport(const fs::path& folder)
    {
        ASSERT_EQ(window_->applicationOpenFile(folder.string()), window::MainWindowController::kOpenFileScan);
        ASSERT_TRUE(test::runEventsUntil([&] {
            MediaClock::advanceFrames(1);
            return window_->isShowingReportPage();
        }));
        window_->finishSlide();
        QCoreApplication::processEvents();
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        MediaClock::advanceFrames(180);
        QCoreApplication::processEvents();
    }

    struct Figures {
        QSize window;
        QSize page;
        double diameter = 0;
        double drawn = 0;
        int summary = 0;
        int chartColumn = 0;
        double centreX = 0;
        double scopeBar = 0;
    };

    Figures measure()
    {
        Figures f;
        window::ReportPageController& page = report();
        TreePieView* chart = page.treePieViewController()->treePieView();
        f.window = window_->window()->size();
        f.page = page.view()->size();
        f.diameter = chart->scaledDiameter();
        for (const auto& segment : chart->segments())
            f.drawn = std::max(f.drawn, 2 * segment->ring()->upper());
        f.summary = page.summaryViewController()->view()->width();
        f.chartColumn = page.treePieViewController()->rootView()->width();
        f.centreX = chart->calculateCenterPoint().x();
        f.scopeBar = page.treePieViewController()->scopebarHeight();
        return f;
    }

    void check(const Figures& f, bool maximised, const char* name)
    {
        std::printf("%s: window %dx%d, page %dx%d, full diameter %.0f, drawn %.0f, summary %d, chart column %d\n",
                    name, f.window.width(), f.window.height(), f.page.width(), f.page.height(), f.diameter, f.drawn,
                    f.summary, f.chartColumn);
        RecordProperty(name, QStringLiteral("window %1x%2 diameter %3 drawn %4 summary %5")
                                 .arg(f.window.width())
                                 .arg(f.window.height())
                                 .arg(f.diameter)
                                 .arg(f.drawn)
                                 .arg(f.summary)
                                 .toStdString());
        EXPECT_EQ(f.summary + f.chartColumn, f.page.width());
        EXPECT_LE(f.summary, 480);
        EXPECT_GE(f.summary, 200);
        if (maximised) {
            EXPECT_EQ(f.summary, std::min(480, int(std::lround(f.page.width() * 0.33))));
        }
        EXPECT_NEAR(f.diameter, f.page.height() - 72 - f.scopeBar, 1e-6);
        EXPECT_LE(f.drawn, f.diameter + 1e-6);
        EXPECT_GT(f.drawn, 0);
        EXPECT_NEAR(f.centreX, f.chartColumn / 2.0, 1e-6) << "centred in the chart's column";
        test::saveScreenshot(window_->window()->grab().toImage(), QString::fromLatin1(name) + ".png");
    }

    // The three window sizes, in turn, on the report that shows.
    void walkTheSizes(const char* fixture)
    {
        const std::string prefix = std::string("report_window_") + fixture;
        window_->window()->resize(800, 600);
        settle();
        check(measure(), false, (prefix + "_800x600").c_str());

        const QSize asked = window_->layoutController().windowWillResizeToSize(QSize(1280, 800));
        window_->window()->resize(asked);
        settle();
        const Figures recommended = measure();
        EXPECT_EQ(recommended.window, asked);
        check(recommended, false, (prefix + "_1280x800_asked").c_str());

        QWidget* window = window_->window();
        window->setWindowState(Qt::WindowMaximized);
        window->setGeometry(window->screen()->availableGeometry());
        settle();
        EXPECT_TRUE(report().isLaidOutAsFullScreen());
        check(measure(), true, (prefix + "_maximised_1920x1080").c_str());
        window->setWindowState(Qt::WindowNoState);
        settle();
    }

    QTemporaryDir temporary_;
    fs::path dir_ = temporary_.path().toStdString();
    ManualClockScope clock_{100.0};
    test::PrivateSettings settings_;
    QByteArray savedHome_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(ReportWindowSizesTest, ShallowFolder)
{
    makeShallow(dir_ / "Shallow");
    showReport(dir_ / "Shallow");
    walkTheSizes("shallow");
}

TEST_F(ReportWindowSizesTest, DeepFolder)
{
    makeDeep(dir_ / "Deep");
    showReport(dir_ / "Deep");
    walkTheSizes("deep");
}

} // namespace
} // namespace qv::app
