#pragma once
// The skin: one factory per styles object the application's views take. Each
// builds its object on the first call and returns the same object afterwards;
// the objects live until the process ends and are read-only once returned.
// Main thread only (the caches are plain statics).
//
// Assigning a nested style stores a deep copy, so a page's skin starts from the
// common skin and changes its copy without touching the common one.

#include <memory>

namespace qv {

class ABAboutViewStyles;
class CommonStyles;
class CRCreditsViewStyles;
class CZDrawerViewStyles;
class CZDropAreaViewStyles;
class DockProgressStyles;
class DragPlaneStyles;
class DropAreaWindowControllerStyles;
class ItemsDragImageStyles;
class ReportPageStyles;
class ScopeBarStyles;
class SkinnedAlertStyles;
class SourcePageStyles;

// The application-wide skin the others copy from.
std::shared_ptr<CommonStyles> CommonStylesShared();

std::shared_ptr<ReportPageStyles> ReportPageStylesShared();
std::shared_ptr<SourcePageStyles> SourcePageStylesShared();
std::shared_ptr<DockProgressStyles> DockProgressStylesShared();
std::shared_ptr<ScopeBarStyles> ScopeBarStylesShared();
std::shared_ptr<ItemsDragImageStyles> ItemsDragImageStylesShared();
std::shared_ptr<DragPlaneStyles> DragPlaneStylesShared();
std::shared_ptr<CRCreditsViewStyles> CRCreditsViewStylesShared();
std::shared_ptr<ABAboutViewStyles> ABAboutViewStylesShared();
std::shared_ptr<CZDrawerViewStyles> CZDrawerViewStylesShared();
std::shared_ptr<CZDropAreaViewStyles> CZDropAreaViewStylesShared();
std::shared_ptr<SkinnedAlertStyles> SkinnedAlertStylesShared();
std::shared_ptr<DropAreaWindowControllerStyles> DropAreaWindowControllerStylesShared();

} // namespace qv
