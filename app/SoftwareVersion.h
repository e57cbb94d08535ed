#pragma once
// A version number of up to three parts (major, minor, build), each with an
// optional suffix ("4.34b2"), and the running system's version.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

class SoftwareVersion {
public:
    struct Part {
        bool isSet = false;
        uint64_t number = 0;
        std::string suffix;
    };

    // Parts from the first on, split at "."; nullopt when the first piece
    // does not start with a non-negative number.
    static std::optional<SoftwareVersion> makeVersionFromString(const std::string& text);
    static std::optional<SoftwareVersion> makeVersionFromNumbers(const uint64_t* numbers, size_t count);

    void roundDownToParts(size_t count);
    // -1, 0 or 1; a missing other version compares below.
    int compare(const SoftwareVersion* other) const;
    std::string displayNameUpToPart(size_t index) const;
    std::string displayNameUpToMinor() const { return displayNameUpToPart(1); }
    void makeDisplayName() { displayName_ = displayNameUpToPart(2); }
    const std::string& displayName() const { return displayName_; }

    const std::array<Part, 3>& parts() const { return parts_; }
    uint64_t majorNumber() const { return parts_[0].number; }
    uint64_t minorNumber() const { return parts_[1].number; }
    uint64_t buildNumber() const { return parts_[2].number; }

private:
    std::array<Part, 3> parts_{};
    std::string displayName_;
};

// The running system. The questions asked about the other platform's
// releases ("at least version X") are all answered yes; the privacy-protected
// folders it gates do not exist here.
class OSXVersion {
public:
    // The kernel release from uname ("6.1.0-18-amd64" gives 6.1.0).
    static const SoftwareVersion& version();
    // PRETTY_NAME of /etc/os-release, else "Linux" and the kernel version.
    static const std::string& displayName();
    static bool isAtLeast(unsigned major, unsigned minor) { return (void)major, (void)minor, true; }
    static bool hasPrivacyProtectedFolders() { return false; }

    // For tests: the os-release text read as the system's.
    static std::string prettyNameFromOsRelease(const std::string& text);
};

} // namespace qv
