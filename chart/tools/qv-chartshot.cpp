// Renders the chart of a tree to a PNG, as the report page shows it: a JSON
// tree of names and sizes, or a folder scanned on the spot.
//
//   qv-chartshot (--json FILE | --scan PATH) [--size WxH] [--ratio R]
//                [--diameter D] [--select RELATIVE/PATH] [--callouts] -o OUT.png
//
// JSON: {"name": "root", "children": [{"name": "a", "size": 600}, ...]};
// an entry with "children" is a folder (its size is the sum), else a file.

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPalette>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "chart/ColorSchemeFromStyles.h"
#include "chart/NormalColorScheme.h"
#include "chart/TPRing.h"
#include "chart/TreePieView.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/scan/FileScanRequest.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/MainLoop.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ReportPageStyles.h"

using namespace qv;

namespace {

// Builds an item and everything below it by recursion. The presence of "children" alone makes a
// folder, so an empty list gives an empty folder, and a "size" beside it is ignored. On failure it
// returns null with the reason in error, and callers pass both on unchanged. A missing name
// becomes an empty one.
Ref<Item> itemFromJson(const QJsonObject& object, std::string& error)
{
    const std::string name = object.value(QStringLiteral("name")).toString().toStdString();
    if (object.contains(QStringLiteral("children"))) {
        const QJsonValue children = object.value(QStringLiteral("children"));
        if (!children.isArray()) {
            error = "\"children\" of \"" + name + "\" is not a list";
            return nullptr;
        }
        auto directory = makeRef<DirectoryItem>();
        directory->setName(name);
        for (const QJsonValue& child : children.toArray()) {
            if (!child.isObject()) {
                error = "a child of \"" + name + "\" is not an object";
                return nullptr;
            }
            Ref<Item> item = itemFromJson(child.toObject(), error);
            // The innermost message is kept. The folder built so far is released with its
            // reference.
            if (!item)
                return nullptr;
            directory->addObjectToChildItems(item);
        }
        return directory;
    }
    // A missing size or one that is not a number reads as -1 and is refused by the check below.
    const double size = object.value(QStringLiteral("size")).toDouble(-1.0);
    // The upper limit lies just under 2^64, about 1.845e19, so the conversion to uint64_t stays in
    // range. Fractions are cut off there: 10.9 becomes 10.
    if (!(size >= 0.0) || size > 1.8e19) {
        error = "file \"" + name + "\" needs a \"size\" of 0 or more bytes";
        return nullptr;
    }
    auto file = makeRef<FileItem>();
    file->setName(name);
    file->setSizeInBytes(uint64_t(size));
    return file;
}

Ref<DirectoryItem> treeFromJson(const char* path, std::string& error)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + std::string(path);
        return nullptr;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A document that failed to parse is null and ends up here too, as does one with a list at the
    // top.
    if (!document.isObject()) {
        error = "not a JSON object: " + parseError.errorString().toStdString();
        return nullptr;
    }
    Ref<Item> root = itemFromJson(document.object(), error);
    if (!root)
        return nullptr;
    if (!root->isDirectory()) {
        error = "the top of the tree must have \"children\"";
        return nullptr;
    }
    // The cast relies on the isDirectory() check above. A single file at the top has no chart to
    // show.
    return Ref<DirectoryItem>(static_cast<DirectoryItem*>(root.get()));
}

// Receives the result of one scan. Both endings set done, since the waiting loop looks at nothing
// else, and a root that is still null means the scan failed or gave no output.
struct ScanOutcome final : ScanRequestDelegate {
    bool done = false;
    Ref<Item> root;
    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& outputs,
                              const std::vector<Ref<DirectoryItem>>&, const std::shared_ptr<LinkTableProtocol>&,
                              const std::shared_ptr<FileCloneTable>&, const std::shared_ptr<const VolumeSpaceSummary>&,
                              const Ref<Item>&, double) override
    {
        root = outputs.empty() ? nullptr : outputs[0];
        done = true;
    }
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t, const std::shared_ptr<const RequestError>&) override
    {
        done = true;
    }
};

// Makes the asynchronous scan look like a plain call. The outcome lives on this stack frame while
// the request holds its address, so the request is released before the function returns.
Ref<DirectoryItem> treeFromScan(const char* path, std::string& error)
{
    ScanOutcome outcome;
    FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = path;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.maxConcurrentTaskCount = 4;
    parameters.supportsPhysicalSize = true;
    auto request = FileScanRequest::create(parameters);
    request->setDelegate(&outcome);
    request->start();
    // Runs the main loop instead of blocking the thread, so that the delegate can be called. There
    // is no time limit: it ends when the scan finishes or fails.
    dispatch::MainLoop::runUntil([&] { return outcome.done; }, dispatch::Forever);
    request.reset();
    // Also covers a path that names a plain file.
    if (!outcome.root || !outcome.root->isDirectory()) {
        error = "cannot scan " + std::string(path);
        return nullptr;
    }
    return Ref<DirectoryItem>(static_cast<DirectoryItem*>(outcome.root.get()));
}

// Walks down one name at a time: "a/b" looks for "a" under the root, then for "b" under that. The
// result is borrowed from the tree, or null once a name is not found. If siblings share a name,
// the last one is taken. An empty name, as in "a//b" or after a trailing slash, matches only a
// child without a name.
Item* findByPath(DirectoryItem* root, const std::string& path)
{
    Item* item = root;
    size_t start = 0;
    while (item && start <= path.size()) {
        // With no further slash find() gives npos, and the minimum turns that into the end of the
        // path.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        Item* next = nullptr;
        for (const Ref<Item>& child : item->childItems())
            if (child->name() == name)
                next = child.get();
        item = next;
        start = end + 1;
        if (end == path.size())
            break;
    }
    return item;
}

// Returns 2 so that callers can return it directly. Failures after the arguments are accepted end
// with 1 instead.
int usage()
{
    std::fprintf(stderr, "usage: qv-chartshot (--json FILE | --scan PATH) [--size WxH] [--ratio R] [--diameter D]\n"
                         "                    [--select RELATIVE/PATH] [--callouts] -o OUT.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is built, which is when the platform plugin is chosen. A
    // value set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* json = nullptr;
    const char* scan = nullptr;
    const char* output = nullptr;
    const char* select = nullptr;
    int width = 800, height = 600;
    double ratio = 1.0;
    // Optional, so that a diameter of 0 given by the user differs from none given.
    std::optional<double> diameter;
    bool callouts = false;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last matches no branch and ends in the usage
        // text.
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--json") && more)
            json = argv[++i];
        else if (!std::strcmp(argv[i], "--scan") && more)
            scan = argv[++i];
        else if (!std::strcmp(argv[i], "-o") && more)
            output = argv[++i];
        else if (!std::strcmp(argv[i], "--select") && more)
            select = argv[++i];
        else if (!std::strcmp(argv[i], "--size") && more) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 20000
                || height > 20000)
                return usage();
        } else if (!std::strcmp(argv[i], "--ratio") && more) {
            ratio = std::atof(argv[++i]);
            // Written as a negated range so that NaN is refused as well. Text that is not a number
            // reads as 0 and is refused too.
            if (!(ratio > 0.0 && ratio <= 8.0))
                return usage();
        } else if (!std::strcmp(argv[i], "--diameter") && more) {
            diameter = std::atof(argv[++i]);
            if (!(*diameter >= 0.0))
                return usage();
        } else if (!std::strcmp(argv[i], "--callouts"))
            callouts = true;
        else
            return usage();
    }
    // The two negations are equal when both sources are given or neither is, so exactly one is
    // required.
    if (!output || (!json == !scan))
        return usage();

    QApplication application(argc, argv);
    std::string error;
    Ref<DirectoryItem> root = json ? treeFromJson(json, error) : treeFromScan(scan, error);
    if (!root) {
        std::fprintf(stderr, "qv-chartshot: %s\n", error.c_str());
        return 1;
    }
    root->setIsTopmostDirectory(true);
    // Folders from JSON have no size until this sums their contents, and the sort after it
    // compares those sums.
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();

    // The size label's units come from the English texts.
    const QByteArray sourceDir = qgetenv("QV_SOURCE_DIR");
    const std::string texts = (sourceDir.isEmpty() ? std::string(QV_SOURCE_DIR) : sourceDir.toStdString())
                              + "/resources/texts/en.texts";
    if (auto table = TextTable::load(texts, nullptr))
        setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
    else
        std::fprintf(stderr, "qv-chartshot: no texts at %s; unit names show as keys\n", texts.c_str());

    DialogSkinInitialize(TPRingTable::outerRadius());
    // The view gets only the address of the scheme. Scheme and tree are declared before the
    // window, so they are destroyed after it and the view inside it.
    NormalColorScheme scheme;
    FillColorSchemeFromStyles(scheme, *ReportPageStylesShared());
    scheme.cacheColorsRecursivelyFromDirectory(root.get());

    QWidget window;
    window.resize(width, height);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, CommonStylesShared()->backgroundColor());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* view = new TreePieView(&window);
    view->setGeometry(0, 0, width, height);
    view->setColorScheme(&scheme);
    // By default the chart leaves 80 points of the shorter side free: 800x600 gives 520. Below 80
    // the result is held at 0.
    view->setScaledDiameter(diameter ? *diameter : std::max(0, std::min(width, height) - 80));
    // Must come before setCurrentDirectory, because a change of the topmost directory clears the
    // current one.
    view->setTopmostDirectory(root.get());
    view->setCurrentDirectory(root.get(), {}, {}, false);
    if (select) {
        Item* item = findByPath(root.get(), select);
        if (!item) {
            std::fprintf(stderr, "qv-chartshot: no item %s\n", select);
            return 1;
        }
        view->selectItem(item);
    }
    if (callouts) {
        ItemArray items;
        for (const Ref<Item>& child : root->childItems())
            if (items.size() < 6 && view->segmentFromItem(child.get()))
                items.push_back(child);
        view->showCalloutsForItems(items);
    }
    window.show();
    // Handles the events queued by show() before the window is rendered.
    QApplication::processEvents();

    // Sized in device pixels: 800x600 at a ratio of 2 makes 1600x1200. The ratio set on the image
    // lets the painter keep working in points, so the layout stays the same and only gets finer.
    QImage image(QSize(int(width * ratio), int(height * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(CommonStylesShared()->backgroundColor());
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        window.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(output))) {
        std::fprintf(stderr, "qv-chartshot: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
