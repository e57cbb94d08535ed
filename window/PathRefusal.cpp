#include "window/PathRefusal.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/core/LocalizedText.h"

namespace qv::window {

PathRefusal folderRefusalForPath(const std::string& path)
{
    struct stat info {};
    if (path.empty())
        return PathRefusal::NoSuchFolder;
    if (::stat(path.c_str(), &info) != 0) {
        // A file on the way ("file/sub") is not a folder; behind a closed
        // parent not even the kind of the path can be seen; anything else
        // (gone, a dangling link) is no folder.
        if (errno == ENOTDIR)
            return PathRefusal::NotAFolder;
        return errno == EACCES ? PathRefusal::CannotBeRead : PathRefusal::NoSuchFolder;
    }
    // A folder the user may not list is taken all the same: its scan marks
    // it restricted and its row offers the administrator's scan.
    return S_ISDIR(info.st_mode) ? PathRefusal::None : PathRefusal::NotAFolder;
}

PathRefusal pathRefusalFromReply(uint8_t reply)
{
    switch (reply) {
    case uint8_t(PathRefusal::NoSuchFolder):
    case uint8_t(PathRefusal::NotAFolder):
    case uint8_t(PathRefusal::CannotBeRead):
    case uint8_t(PathRefusal::BeingDeleted):
    case uint8_t(PathRefusal::WindowBusy):
    case uint8_t(PathRefusal::UnknownCommand):
    case uint8_t(PathRefusal::OneFolderAtATime):
    case uint8_t(PathRefusal::TooMany):
    case uint8_t(PathRefusal::TooLong):
    case uint8_t(PathRefusal::RelativeUrlPath):
    case uint8_t(PathRefusal::RepeatedUrlKey):
    case uint8_t(PathRefusal::NulInUrl): return PathRefusal(reply);
    default: return PathRefusal::UnknownCommand;
    }
}

std::string pathRefusalReason(PathRefusal refusal)
{
    switch (refusal) {
    case PathRefusal::None: return {};
    case PathRefusal::NoSuchFolder: return localizedString("MainWindow", "Main_PathRefused_NoSuchFolder");
    case PathRefusal::NotAFolder: return localizedString("MainWindow", "Main_PathRefused_NotAFolder");
    case PathRefusal::CannotBeRead: return localizedString("MainWindow", "Main_PathRefused_CannotBeRead");
    case PathRefusal::BeingDeleted: return localizedString("MainWindow", "Main_PathRefused_BeingDeleted");
    case PathRefusal::WindowBusy: return localizedString("MainWindow", "Main_PathRefused_WindowBusy");
    case PathRefusal::UnknownCommand: return localizedString("MainWindow", "Main_PathRefused_UnknownCommand");
    case PathRefusal::OneFolderAtATime: return localizedString("MainWindow", "Main_PathRefused_OneFolderAtATime");
    case PathRefusal::TooMany:
        return insertIntoFormat(localizedString("MainWindow", "Main_PathRefused_TooMany"),
                                std::to_string(kMaxHandedOverArguments));
    case PathRefusal::TooLong:
        return insertIntoFormat(localizedString("MainWindow", "Main_PathRefused_TooLong"),
                                std::to_string(kMaxHandedOverBytes));
    case PathRefusal::RelativeUrlPath: return localizedString("MainWindow", "Main_PathRefused_RelativeUrlPath");
    case PathRefusal::RepeatedUrlKey: return localizedString("MainWindow", "Main_PathRefused_RepeatedUrlKey");
    case PathRefusal::NulInUrl: return localizedString("MainWindow", "Main_PathRefused_NulInUrl");
    }
    return {};
}

std::string pathRefusalMessage(const std::string& path, PathRefusal refusal)
{
    // Filled in one pass, so a "%2$@" inside the path stays as it is.
    const std::string format = localizedString("MainWindow", "Main_PathRefused");
    std::string message;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 4, "%1$@") == 0 || format.compare(i, 4, "%2$@") == 0) {
            message += format[i + 1] == '1' ? path : pathRefusalReason(refusal);
            i += 3;
        } else {
            message += format[i];
        }
    }
    return message;
}

} // namespace qv::window
