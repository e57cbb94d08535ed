/*
 * Builds one line of shell commands from the argument vectors of an installed provider: first one
 * deletion per snapshot child, then thinning for the volume. Each argument is checked for control
 * characters and quoted before it joins the line, and a single refusal yields no script at all,
 * never a partial one.
 */
#include "window/report/SnapshotScript.h"

#include "engine/items/SnapshotItem.h"

#include <algorithm>

namespace qv {
namespace {

// Empty until install is called.
std::shared_ptr<SnapshotScriptProvider>& provider()
{
    static std::shared_ptr<SnapshotScriptProvider> instance;
    return instance;
}

bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps UTF-8 text acceptable.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The command line, or none when an argument must not reach a terminal.
std::optional<std::string> commandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& argument : argv) {
        if (hasControlCharacter(argument))
            return std::nullopt;
        if (!line.empty())
            line += ' ';
        line += ShellQuoted(argument);
    }
    return line;
}

} // namespace

// Returns a shared copy, so a caller's provider stays alive if another is installed meanwhile.
std::shared_ptr<SnapshotScriptProvider> SnapshotScriptProvider::installed() { return provider(); }
void SnapshotScriptProvider::install(std::shared_ptr<SnapshotScriptProvider> newProvider)
{
    provider() = std::move(newProvider);
}

// For example, it's becomes 'it'\''s', and an empty argument becomes '', so it still counts as an
// argument.
std::string ShellQuoted(const std::string& argument)
{
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::optional<std::string> MakeSnapshotScript(const Item* snapshotsGroup, const std::string& volumePath,
                                              SnapshotScriptProvider& provider)
{
    if (!snapshotsGroup && volumePath.empty())
        return std::nullopt;
    // Checked before the provider sees the path, whatever arguments it makes of it.
    if (hasControlCharacter(volumePath))
        return std::nullopt;
    std::string script;
    if (snapshotsGroup) {
        for (const auto& child : snapshotsGroup->childItems()) {
            if (!child->isSnapshot())
                continue;
            const auto line = commandLine(provider.deletionCommand(static_cast<const SnapshotItem&>(*child)));
            if (!line)
                return std::nullopt;
            // An empty argument vector gives an empty line, which means no command and is not a
            // refusal.
            if (!line->empty())
                script += *line + "; ";
        }
    }
    if (!volumePath.empty()) {
        const auto line = commandLine(provider.thinCommand(volumePath));
        if (!line)
            return std::nullopt;
        if (!line->empty())
            script += *line + ";";
    }
    if (script.empty())
        return std::nullopt;
    return script;
}

} // namespace qv
