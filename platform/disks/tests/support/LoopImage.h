#pragma once
// A real ext4 volume for tests that run as root: an image file made with
// mkfs.ext4, attached to a free loop device (cleared by the kernel with its
// last unmount) and mounted at a fresh folder. Everything is created here and
// removed again in the destructor, whatever state the test left it in.
// create() answers an empty string on success, else why it cannot run here
// (not root, no mkfs.ext4, loop devices or mounting not permitted): the test
// skips with that message.

#include <string>

namespace qv::test {

class LoopImage {
public:
    LoopImage() = default;
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    // reservedPercent: the blocks kept for root (mkfs.ext4 -m).
    std::string create(uint64_t sizeBytes = 32u << 20, const std::string& label = "QVTEST", int reservedPercent = 5);

    // Mounts the image again at the same mount point (after an unmount); the
    // loop device is attached anew. Empty on success.
    std::string remount();
    void unmountQuietly();

    const std::string& folder() const { return folder_; }      // temp folder holding everything
    const std::string& mountPoint() const { return mountPoint_; }
    const std::string& loopDevice() const { return loopDevice_; } // "/dev/loop3"
    bool isMounted() const;

private:
    std::string attachAndMount();

    std::string folder_;
    std::string image_;
    std::string mountPoint_;
    std::string loopDevice_;
};

} // namespace qv::test
