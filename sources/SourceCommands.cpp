/*
 * Maps each command to the fixed method name under which menus and command objects know it.
 */
#include "sources/SourceCommands.h"

namespace qv {

// The strings are literals: they last as long as the program and must not be freed. Application
// commands are found by these names, so changing a spelling here breaks the lookup unless the
// other side changes too.
const char* SourceActionName(SourceAction action)
{
    // There is no default case, so a compiler that checks enum switches can warn when a new
    // command has no name.
    switch (action) {
    case SourceAction::None: return "";
    case SourceAction::ScanSourceAsNormalUser: return "scanSourceAsNormalUser";
    case SourceAction::ScanSourceAsAdmin: return "scanSourceAsAdmin";
    case SourceAction::RescanSourceAsLastTime: return "rescanSourceAsLastTime";
    case SourceAction::RescanSourceAsAdmin: return "rescanSourceAsAdmin";
    case SourceAction::RescanSourceAsNormalUser: return "rescanSourceAsNormalUser";
    case SourceAction::RescanCurrentFolder: return "rescanCurrentFolder";
    case SourceAction::CancelScanSource: return "cancelScanSource";
    case SourceAction::ForceParallelScanSource: return "forceParallelScanSource";
    case SourceAction::ViewSource: return "viewSource";
    case SourceAction::ErrorViewSource: return "errorViewSource";
    case SourceAction::VerifySource: return "verifySource";
    case SourceAction::ErrorVerifySource: return "errorVerifySource";
    case SourceAction::ErrorEnableAdmin: return "errorEnableAdmin";
    case SourceAction::CloseSourceError: return "closeSourceError";
    case SourceAction::ShowSourceInFinder: return "showSourceInFinder";
    case SourceAction::GetSourceInfo: return "getSourceInfo";
    case SourceAction::StarSource: return "starSource";
    case SourceAction::ExportToCSV: return "exportToCSV";
    case SourceAction::ForgetVolumeSource: return "forgetVolumeSource";
    case SourceAction::EjectVolumeSource: return "ejectVolumeSource";
    case SourceAction::ForgetDirectorySource: return "forgetDirectorySource";
    case SourceAction::ReauthorizeCloudSource: return "reauthorizeCloudSource";
    case SourceAction::ForgetCloudSource: return "forgetCloudSource";
    case SourceAction::DisconnectCloudSource: return "disconnectCloudSource";
    case SourceAction::ReportBug: return "reportBug";
    case SourceAction::Relaunch: return "relaunch";
    }
    // Reached only by a value outside the enumeration, such as SourceAction(200) cast from a
    // number. It gets the same empty name as None.
    return "";
}

} // namespace qv
