#pragma once
// The commands that remove a volume's local snapshots, shown to the user to
// run in a terminal; the application never runs them. This platform has no
// snapshot tool of its own: the commands come from a provider, and without
// one nothing offers them. Every argument is quoted for the shell, and a
// volume path or argument with control characters is refused outright.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Item;
class SnapshotItem;

class SnapshotScriptProvider {
public:
    virtual ~SnapshotScriptProvider() = default;
    // The argument vector that removes one snapshot; empty for none.
    virtual std::vector<std::string> deletionCommand(const SnapshotItem& snapshot) = 0;
    // The argument vector that thins the volume's snapshots; empty for none.
    virtual std::vector<std::string> thinCommand(const std::string& volumePath) = 0;

    static std::shared_ptr<SnapshotScriptProvider> installed();
    static void install(std::shared_ptr<SnapshotScriptProvider> provider);
};

// One argument as the shell reads it literally: in single quotes, with each
// single quote written as '\''.
std::string ShellQuoted(const std::string& argument);

// The script for the snapshots group's children and the volume: each
// command followed by "; ", the thinning command by ";". None when there is
// nothing to run or when an argument holds a control character.
std::optional<std::string> MakeSnapshotScript(const Item* snapshotsGroup, const std::string& volumePath,
                                              SnapshotScriptProvider& provider);

} // namespace qv
