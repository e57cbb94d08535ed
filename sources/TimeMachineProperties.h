#pragma once
// The backup settings that mark a disk as a backup destination, cached for a
// second. Linux has no system-wide backup service with such settings: the
// default provider has none, so no disk is a backup destination and no volume
// has local backup snapshots. Tests (and a future provider) fill them in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct TimeMachinePreferences {
    std::optional<bool> autoBackup;
    std::optional<bool> mobileBackups;
    // "Destinations" -> each destination's "DestinationUUIDs".
    std::vector<std::vector<std::string>> destinationUUIDs;
};

class TimeMachinePreferencesProvider {
public:
    virtual ~TimeMachinePreferencesProvider() = default;
    // nullopt when nothing can be read.
    virtual std::optional<TimeMachinePreferences> readPreferences() = 0;
    virtual bool hasLocalSnapshotsOnVolume(const std::string& volumePath) = 0;
};

class TimeMachineProperties {
public:
    TimeMachineProperties(TimeMachinePreferences preferences, double queryTime);

    // The cached properties, read again once they are 1.0 s old; nullptr when
    // the provider has nothing.
    static std::shared_ptr<const TimeMachineProperties> currentProperties();
    static bool hasLocalSnapshotsOnVolume(const std::string& volumePath);

    // nullptr: the Linux default (nothing). Also drops the cache.
    static void setProvider(std::shared_ptr<TimeMachinePreferencesProvider> provider);
    // Seconds on a monotonic scale; tests step their own.
    static void setClock(std::function<double()> now);

    double queryTime() const { return queryTime_; }
    bool autoBackup() const { return preferences_.autoBackup.value_or(false); }
    bool mobileBackups() const { return preferences_.mobileBackups.value_or(false); }
    // The UUID (not empty) equals one of the destinations' UUIDs, ignoring case.
    bool isTimeMachineVolumeWithID(const std::string& uuid) const;

private:
    TimeMachinePreferences preferences_;
    double queryTime_;
};

} // namespace qv
