#pragma once
// The commands of the source rows' buttons and menus, and of the buttons the
// error controllers hand to the report page's error bar. The window turns
// each into a button or menu command: a command with a source controller as
// target runs there (SourceController::performAction); one without a target
// goes to the application (reportBug, relaunch), found by its name.

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class SourceController;
struct RequestError;

enum class SourceAction : uint8_t {
    None = 0,
    ScanSourceAsNormalUser,
    ScanSourceAsAdmin,
    RescanSourceAsLastTime,
    RescanSourceAsAdmin,
    RescanSourceAsNormalUser,
    RescanCurrentFolder,
    CancelScanSource,
    ForceParallelScanSource,
    ViewSource,
    ErrorViewSource,
    VerifySource,
    ErrorVerifySource,
    ErrorEnableAdmin,
    CloseSourceError,
    ShowSourceInFinder,
    GetSourceInfo,
    StarSource,
    ExportToCSV,
    ForgetVolumeSource,
    EjectVolumeSource,
    ForgetDirectorySource,
    ReauthorizeCloudSource,
    ForgetCloudSource,
    DisconnectCloudSource,
    // Application commands (no source controller as target).
    ReportBug,
    Relaunch,
};

// The command's method name ("rescanCurrentFolder"), as the window's
// command objects and menus name it.
const char* SourceActionName(SourceAction action);

// A button beside a message: its title and what it runs.
struct SourceButtonDescription {
    std::string title;
    SourceAction action = SourceAction::None;
    // Null for an application command.
    std::weak_ptr<SourceController> target;
    // The error a "View Log" button reports.
    std::shared_ptr<const RequestError> representedObject;
};

} // namespace qv
