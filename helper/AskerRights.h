#pragma once
// Looking at the disk as the asking user could, inside the root helper: the
// words of a question asked before any consent must tell nothing that user
// cannot see. The work runs on a thread of its own whose file-system user and
// group and supplementary groups are the user's (set with the raw system
// calls, which change the calling thread alone; glibc's wrappers would change
// every thread of the helper). A file-system user other than root leaves the
// thread none of root's file-system capabilities (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER...), so every file permission check on the
// way is the user's. The thread keeps root's other capabilities (CAP_SYS_ADMIN,
// CAP_SETUID...): the work must do nothing but look at files. The thread ends
// with the work, and its rights with it.

#include <functional>
#include <sys/types.h>
#include <vector>

namespace qv {

struct AskerRights {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups
};

// Runs `work` on a new thread holding `rights` and waits for it. false, with
// a log line, when `work` did not run to its end: the thread could not be
// made or could not take the rights (`work` never ran), or `work` threw.
bool runWithAskerRights(const AskerRights& rights, const std::function<void()>& work);

} // namespace qv
