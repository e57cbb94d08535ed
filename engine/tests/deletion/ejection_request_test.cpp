/*
 * Drives EjectionRequest against a fake disk operator and a made-up mount table, so no real volume
 * is touched. The fixture installs both as process-wide current objects before each test and puts
 * the system's back afterwards. A test sets the fake's answers, calls run, which turns the main
 * loop until the result arrives, and then compares the result, the ordered list of disk calls and
 * the captured log lines.
 */
#include "engine/deletion/EjectionRequest.h"

#include "platform/core/Log.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Stands in for the system's disk operations: each override first records its call as text, then
// returns the answer the test prepared. The order of the strings is therefore the order of the
// steps.
class FakeDisks final : public DiskOperator {
public:
    std::string wholeDiskOfVolume(const std::string& mountPoint) override
    {
        record("disk " + mountPoint);
        return wholeDisk;
    }
    DiskOperationResult unmountVolume(const std::string& mountPoint) override
    {
        record("unmount " + mountPoint);
        return volumeResult;
    }
    DiskOperationResult unmountWholeDisk(const std::string& disk) override
    {
        record("unmount disk " + disk);
        return DiskOperationResult::done();
    }
    DiskOperationResult ejectDisk(const std::string& disk) override
    {
        record("eject " + disk);
        return ejectResult;
    }
    // Returns a copy made under the lock, so a test can compare it while record may still be
    // called from another thread.
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex);
        return calls_;
    }

    // These answers are read without the lock, so a test changes them before it starts a request.
    std::string wholeDisk = "sdb";
    DiskOperationResult volumeResult = DiskOperationResult::done();
    DiskOperationResult ejectResult = DiskOperationResult::done();

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls_;
};

class EjectionRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID and the test's name keep tests that run at the same time out of each
        // other's folder.
        folder = fs::temp_directory_path() / ("qv-eject-" + std::to_string(::getpid()) + "-"
                                              + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // STICK (8:17) and SECOND (8:18) are two partitions of the same disk, sdb; the root volume
        // lies on another, sda.
        std::ofstream(folder / "mountinfo") << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                               "30 22 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n"
                                               "31 22 8:18 / /media/u/SECOND rw - ext4 /dev/sdb2 rw\n";
        DiskEnvironment environment;
        environment.mountInfoPath = (folder / "mountinfo").string();
        environment.sysRoot = (folder / "sys").string();
        environment.probeDevices = false;
        DiskEnvironment::setCurrent(environment);
        disks = std::make_shared<FakeDisks>();
        DiskOperator::setCurrent(disks);
        setLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it has to go before the fixture does.
        setLogSink(nullptr);
        DiskOperator::setCurrent(nullptr);
        DiskEnvironment::resetToSystem();
        fs::remove_all(folder);
    }

    // Returns an empty optional when no result came within 20 seconds, which is why the tests
    // assert the result before they read it.
    std::optional<EjectionResult> run(const std::string& path, bool shouldEject)
    {
        std::optional<EjectionResult> outcome;
        EjectionRequest::unmountVolumeAtPath(path, shouldEject, [&](const EjectionResult& r) { outcome = r; });
        dispatch::MainLoop::runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20));
        return outcome;
    }

    fs::path folder;
    std::shared_ptr<FakeDisks> disks;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

TEST_F(EjectionRequestTest, AVolumeSharingItsDiskIsOnlyUnmounted)
{
    const auto result = run("/media/u/STICK", false);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
    EXPECT_FALSE(result->wholeDiskUnmount);
    // No "disk" entry: without the wish to eject, the operator is not even asked for the whole
    // disk.
    EXPECT_EQ(disks->calls(), std::vector<std::string>{"unmount /media/u/STICK"});
}

TEST_F(EjectionRequestTest, TheOnlyVolumeOfADiskIsUnmountedWithItsDiskAndEjected)
{
    const auto result = run("/media/u/STICK", true);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
    // The disk is looked up before the volume is unmounted, and its name, sdb, is what the last
    // two steps receive.
    EXPECT_EQ(disks->calls(), (std::vector<std::string>{"disk /media/u/STICK", "unmount /media/u/STICK",
                                                        "unmount disk sdb", "eject sdb"}));
}

TEST_F(EjectionRequestTest, ABusyVolumeIsReportedAndTheLaterStepsStillRun)
{
    disks->volumeResult = DiskOperationResult::refused(EBUSY, "Device or resource busy");
    disks->ejectResult = DiskOperationResult::refused(EPERM, "Not authorized");
    const auto result = run("/media/u/STICK", true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->volumeUnmount.code, EBUSY);
    // Both the unmount and the ejection were refused; the earlier step's message is the one given.
    EXPECT_EQ(result->firstRefusal(), "Device or resource busy");
    ASSERT_TRUE(result->diskEject);
    EXPECT_EQ(result->diskEject->code, EPERM);
    EXPECT_EQ(disks->calls().size(), 4u);
    std::lock_guard lock(logMutex);
    // Two lines for four calls: the lookup and the unmounting of the whole disk refuse nothing, so
    // only EBUSY (16) and EPERM (1) are logged.
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[0], "Failed to eject volume, error code 16:\nDevice or resource busy");
    EXPECT_EQ(logLines[1], "Failed to eject volume, error code 1:\nNot authorized");
}

TEST_F(EjectionRequestTest, APathThatIsNotAVolumeDoesNothing)
{
    // The folder that holds the mount points is not itself in the mount table, so start refuses
    // it.
    EjectionRequest request("/media/u", true);
    EXPECT_FALSE(request.start());
    // A path below a mount point is not taken for its volume; the callback still comes, with
    // EINVAL, so a caller is not left waiting.
    const auto result = run("/media/u/STICK/folder", true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->volumeUnmount.code, EINVAL);
    EXPECT_TRUE(disks->calls().empty());
    std::lock_guard lock(logMutex);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(EjectionRequestTest, WithoutAWholeDiskOnlyTheVolumeIsUnmounted)
{
    disks->wholeDisk.clear(); // a volume spread over several disks
    // Ejection is asked for, but the empty disk name leaves out both steps that need one.
    const auto result = run("/media/u/SECOND", true);
    ASSERT_TRUE(result);
    EXPECT_EQ(disks->calls(), (std::vector<std::string>{"disk /media/u/SECOND", "unmount /media/u/SECOND"}));
}

} // namespace
} // namespace qv
