/*
 * Builds the objects a collector test works with and turns what the views show into plain strings
 * and images that a test can compare. A page is set up first, since its constructor creates both
 * views and hands them to the controller; the two text helpers then read a drop area without
 * changing it. Deletion requests are fakes unless a test opts in, and the opt-in is checked path
 * by path.
 */
#include "collector/tests/support/CollectorFixtures.h"

#include "collector/CZBar.h"
#include "collector/CZDropAreaStates.h"
#include "uikit/render/CollapsibleStringPresenter.h"
#include "engine/deletion/FileDeletionRequest.h"

#include <QPainter>

#include <filesystem>

#include <gtest/gtest.h>

namespace qv::test {

std::shared_ptr<CollectorTestSource> CollectorTestSource::create(const std::string& path)
{
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<CollectorTestSource> source(new CollectorTestSource());
    source->initWithPath(path);
    return source;
}

std::shared_ptr<DeletionRequestProtocol> CollectorTestController::factoryDeletionRequest(
    std::vector<Ref<Item>> inputs, const std::shared_ptr<FileCountRequest>& countRequest)
{
    if (useRealDeletion) {
        // An empty root or "/" would let any absolute path through, so neither counts as a folder.
        bool inside = !allowedRoot.empty() && allowedRoot != "/";
        for (const auto& item : inputs) {
            std::error_code error;
            // Symbolic links and ".." are resolved before the comparison, so allowedRoot must
            // itself be a resolved path without a trailing slash.
            const auto path = std::filesystem::weakly_canonical(item->fullPath(), error).string();
            // With root "/tmp/a", "/tmp/a/x" passes, while "/tmp/ab/x" fails at the slash and
            // "/tmp/a" itself is too short. One failing item refuses the whole batch.
            inside = inside && !error && path.size() > allowedRoot.size() + 1
                     && path.compare(0, allowedRoot.size() + 1, allowedRoot + "/") == 0;
        }
        if (inside)
            return FileSourceController::factoryDeletionRequest(std::move(inputs), countRequest);
        ADD_FAILURE() << "a deletion outside the test's temporary folder was refused";
    }
    // Reached after a refusal too, with inputs still intact because only the real branch moves
    // them, so the caller gets a request either way.
    lastFakeDeletion = std::make_shared<FakeDeletionRequest>(std::move(inputs));
    return lastFakeDeletion;
}

std::string dropAreaStateName(const CZDropAreaView& view)
{
    const CZDropAreaState* state = view.currentState();
    if (!state)
        return "none";
    // States are told apart by address, so the view must hand out the same objects that it makes
    // current.
    const std::pair<const CZDropAreaState*, const char*> names[] = {
        {view.emptyState(), "empty"},         {view.draggingState(), "dragging"},
        {view.fullState(), "full"},           {view.readonlyState(), "readonly"},
        {view.systemState(), "system"},       {view.countdownState(), "countdown"},
        {view.deletingState(), "deleting"},   {view.errorState(), "error"},
    };
    for (const auto& [candidate, name] : names)
        if (state == candidate)
            return name;
    return "?";
}

QString dropAreaBarText(const CZDropAreaView& view)
{
    const CZBar& bar = *view.bar();
    if (bar.textPresentationMode() == CZBar::TextModeRunning)
        return bar.runningText().text;
    QString text;
    for (const auto& part : bar.collapsibleTextPresenter().textParts())
        text += part.text;
    return text;
}

CollectorPage::CollectorPage(CollectorViewController& controller, QSize size) : page(std::make_unique<QWidget>())
{
    page->resize(size);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0x26, 0x2A, 0x31));
    page->setPalette(palette);
    // Both views are children of the page, which deletes them; the raw pointers are valid only as
    // long as the page.
    drawer = new CZDrawerView(page.get());
    dropArea = new CZDropAreaView(page.get());
    controller.awake(dropArea, drawer);
    controller.registerForDraggedTypes({QString::fromLatin1(ItemPasteboardType)});
    // For the default 520 by 360 page this gives x 10, y 300 and width 500.
    controller.setCollectorFrame(10, size.height() - 60, size.width() - 20);
}

QImage CollectorPage::render() const
{
    // Twice the pixels with a ratio of 2 keeps painting in page coordinates: 520 by 360 becomes
    // 1040 by 720.
    QImage image(page->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    // DrawChildren leaves out the page's own background, so its colour is filled in here.
    image.fill(QColor(0x26, 0x2A, 0x31));
    QPainter painter(&image);
    page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace qv::test
