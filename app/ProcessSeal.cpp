/*
 * Closes the ways by which a caller could have code loaded from folders of its choosing:
 * environment variables, a command line option and Qt's plugin paths. One test decides both which
 * variables are cleared and which are reported as left, so the two always agree.
 */
#include "app/ProcessSeal.h"

#include "platform/ipc/ClientCheck.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qv::app {
namespace {

bool isCodeLoading(const std::string& name)
{
    if (name.rfind("LD_", 0) == 0)
        return true;
    for (const char* variable : kCodeLoadingVariables)
        if (name == variable)
            return true;
    return false;
}

// The names of all variables, taken before any is cleared.
std::vector<std::string> variableNames()
{
    std::vector<std::string> names;
    // unsetenv() shifts the later entries of environ, so clearing during this walk could skip
    // some; hence the copied names. An entry without "=" is taken whole.
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        names.emplace_back(*entry, equals ? size_t(equals - *entry) : std::strlen(*entry));
    }
    return names;
}

} // namespace

void dropPluginFolderArguments(std::vector<char*>& arguments)
{
    // Qt takes both spellings, the folder as the next argument.
    for (size_t index = 1; index < arguments.size();) {
        // After a removal the index stays, as the next argument has moved into its place. An
        // option at the very end has no folder after it: with 3 arguments and index 2 the end is
        // min(4, 3) = 3, and only the option goes.
        const char* argument = arguments[index];
        if (std::strcmp(argument, "-platformpluginpath") == 0 || std::strcmp(argument, "--platformpluginpath") == 0)
            arguments.erase(arguments.begin() + long(index),
                            arguments.begin() + long(std::min(index + 2, arguments.size())));
        else
            ++index;
    }
}

void sealApplicationProcess()
{
    sealClientProcess();
    for (const std::string& name : variableNames())
        if (isCodeLoading(name))
            unsetenv(name.c_str());
    useInstalledPluginsOnly();
}

void useInstalledPluginsOnly()
{
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

std::vector<std::string> codeLoadingVariablesLeft()
{
    std::vector<std::string> left;
    for (const std::string& name : variableNames())
        if (isCodeLoading(name))
            left.push_back(name);
    return left;
}

} // namespace qv::app
