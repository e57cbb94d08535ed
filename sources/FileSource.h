#pragma once
// The sources that are files on this machine: volumes and folders. Adds the
// icon (an icon-theme name, read off the main thread), the display name from
// the path, the parent volume and the questions about paths that the file
// utilities answer.

#include "sources/Source.h"

namespace qv {

class VolumeSource;

class FileSource : public Source {
public:
    const std::string& icon() const { return icon_; }
    void setIcon(const std::string& icon) { icon_ = icon; }

    // Takes the display name of the path; true when it changed.
    bool updateDisplayName();
    // The host of a network volume, shown in parentheses; none otherwise.
    void updateDecoratedNameHost();

    virtual VolumeSource* parentVolumeSource() const = 0;

    std::unique_ptr<LinkTableProtocol> factoryHardLinks() override;
    std::unique_ptr<FileLinkTable> factoryClones() override;
    int itemExistsAtPath(const std::string& path, const Item* item) const override;
    bool isOnSameParentDiskWithSource(const Source* other) const override;
    bool isPartiallyRestrictedItemAtPath(const std::string& path) const override;
    bool isFullyRestrictedItemAtPath(const std::string& path) const override;
    std::string displayNameAtPath(const std::string& path) const override;
    int isSystemItemAtPath(const std::string& path) const override;
    Source* parentSource() const override;
    bool isOnStartupVolume() const override;
    bool isScannableAsAdmin() const override;
    bool testIfMounted() const override;
    bool iCloud() const { return false; }

protected:
    // Observers hear one path change (with the display-name flag when the name
    // changed), and later the icon once it has been read.
    void pathDidSet(bool iconDidChange, bool displayNameDidChange) override;

private:
    std::string icon_;
};

} // namespace qv
