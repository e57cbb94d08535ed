// quorvanta-sysprofile [TYPE ...] [-detailLevel mini]
//
// The system profile a feedback report may carry, as text, one section per
// requested type (every type without arguments). It reads the kernel's own
// descriptions only (uname, /etc/os-release, /proc, /sys) and starts no
// program. It never reads serial numbers, network hardware addresses, the
// host name or the machine identifier: what it prints is meant to leave the
// machine.

#include <sys/utsname.h>

#include "app/feedback/DFSystemProfileTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


// A file that is missing or can't be opened gives an empty string, the same as an empty first
// line. Callers rely on this: they pass the result straight to Section::field, which then leaves
// the line out.
std::string readLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The loop strips trailing spaces as well as line ends, so a padded value such as "ACME   "
    // becomes "ACME". Tabs and leading spaces stay.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Reads up to the limit instead of asking for the file's size, because files under /proc report a
// size of 0. Text past the limit, 1 MiB by default, is dropped.
std::string readAll(const fs::path& path, size_t limit = 1 << 20)
{
    std::ifstream in(path);
    std::string text(limit, '\0');
    in.read(text.data(), std::streamsize(limit));
    // A file shorter than the limit ends the read in a failed state, yet gcount still holds the
    // bytes received. Cutting to it removes the zero padding; for an unopened file it is 0 and the
    // text is empty.
    text.resize(size_t(in.gcount()));
    return text;
}

std::vector<fs::path> entries(const fs::path& folder, const std::string& prefix = {})
{
    std::vector<fs::path> list;
    std::error_code error;
    // With the error code, a folder that doesn't exist yields an empty range instead of an
    // exception, so a machine without that bus or device class simply gets an empty list.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            list.push_back(entry.path());
    }
    // The order a directory is read in isn't defined; sorting keeps the report's order stable. It
    // compares text, so card10 comes before card2.
    std::sort(list.begin(), list.end());
    return list;
}

std::string bytesText(double bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    while (bytes >= 1000.0 && unit < 5) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.2f %s", bytes, units[unit]);
    return text;
}

// Collects one section's text in order: the title at the margin, group titles indented by 4 and
// fields by 6. Callers end each group with blank() and pass an indent of 4 for a field that stands
// without a group.
class Section {
public:
    explicit Section(const std::string& title) { out_ << title << ":\n\n"; }
    void group(const std::string& title) { out_ << "    " << title << ":\n\n"; }
    void field(const std::string& key, const std::string& value, int indent = 6)
    {
        // Dropping empty values here lets callers pass on whatever a read returned without
        // checking it first.
        if (!value.empty())
            out_ << std::string(size_t(indent), ' ') << key << ": " << value << "\n";
    }
    void blank() { out_ << "\n"; }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

std::map<std::string, std::string> keyValues(const std::string& text, char separator)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first separator only, so a value may contain more of them: with '=', the
        // line A=b=c gives the key A and the value b=c.
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            // Quotes go too, since os-release may quote its values. For a string of nothing but
            // blanks, this erase empties it, and the next one gets npos + 1, which is 0, and
            // erases nothing.
            s.erase(0, s.find_first_not_of(" \t\""));
            s.erase(s.find_last_not_of(" \t\"") + 1);
            return s;
        };
        const std::string key = trim(line.substr(0, at));
        // The first occurrence of a key wins; later duplicates are ignored.
        if (!values.count(key))
            values[key] = trim(line.substr(at + 1));
    }
    return values;
}

std::string hardware()
{
    Section section("Hardware");
    section.group("Hardware Overview");
    // This folder also offers serial numbers and a product UUID beside the files read here; those
    // must stay out of the report.
    const fs::path dmi = "/sys/class/dmi/id";
    section.field("Manufacturer", readLine(dmi / "sys_vendor"));
    section.field("Model Name", readLine(dmi / "product_name"));
    section.field("Board", readLine(dmi / "board_name"));
    section.field("Firmware Version", readLine(dmi / "bios_version"));
    std::istringstream cpu(readAll("/proc/cpuinfo"));
    std::string line, model;
    int processors = 0;
    // cpuinfo repeats its block for each processor, so it is walked line by line to count the
    // blocks; keyValues on the whole text would keep just the first. The model is taken from the
    // first line that names one.
    while (std::getline(cpu, line)) {
        if (line.rfind("processor", 0) == 0)
            ++processors;
        else if (model.empty() && line.rfind("model name", 0) == 0)
            model = keyValues(line, ':')["model name"];
    }
    section.field("Processor Name", model);
    section.field("Total Number of Cores", processors ? std::to_string(processors) : std::string());
    const auto memory = keyValues(readAll("/proc/meminfo"), ':');
    // MemTotal looks like "16384000 kB": strtod stops at the unit, and the factor 1024 turns the
    // number into bytes.
    if (auto found = memory.find("MemTotal"); found != memory.end())
        section.field("Memory", bytesText(std::strtod(found->second.c_str(), nullptr) * 1024.0));
    section.blank();
    return section.text();
}

std::string software()
{
    Section section("Software");
    section.group("System Software Overview");
    const auto release = keyValues(readAll("/etc/os-release"), '=');
    if (auto found = release.find("PRETTY_NAME"); found != release.end())
        section.field("System Version", found->second);
    utsname name{};
    // The structure also carries the host name in nodename, which must not be printed.
    if (uname(&name) == 0) {
        section.field("Kernel Version", std::string(name.sysname) + " " + name.release);
        section.field("Architecture", name.machine);
    }
    // The file holds two numbers on one line; strtod stops at the space after the first, the
    // seconds since boot. An unreadable file gives 0, and the field is left out.
    const double uptime = std::strtod(readLine("/proc/uptime").c_str(), nullptr);
    if (uptime > 0) {
        // For example, 93784.5 seconds are 1563 whole minutes: 1563 / 1440 is 1 day, 1563 / 60 %
        // 24 is 2 hours and 1563 % 60 is 3 minutes.
        const long minutes = long(uptime / 60.0);
        section.field("Time since boot", std::to_string(minutes / 1440) + " days, " +
                                             std::to_string(minutes / 60 % 24) + " hours, " +
                                             std::to_string(minutes % 60) + " minutes");
    }
    section.blank();
    return section.text();
}

std::string displays()
{
    Section section("Graphics/Displays");
    bool any = false;
    for (const fs::path& card : entries("/sys/class/drm", "card")) {
        const std::string name = card.filename().string();
        // An entry without a dash, such as card0, is the graphics card itself and not one of its
        // connectors.
        if (name.find('-') == std::string::npos)
            continue;
        // Connector names only (card0-HDMI-A-1); the display's own EDID holds
        // its serial number and is not read.
        const std::string status = readLine(card / "status");
        // Cuts at the first dash only, so card0-HDMI-A-1 becomes HDMI-A-1.
        section.group(name.substr(name.find('-') + 1));
        section.field("Status", status);
        // The modes file lists one mode per line and the first is taken. With no display connected
        // it is normally empty, and the field drops out.
        section.field("Resolution", readLine(card / "modes"));
        section.blank();
        any = true;
    }
    if (!any) {
        section.field("Displays", "none found", 4);
        section.blank();
    }
    return section.text();
}

// A block device's transport the way lsblk names it, from its sysfs path.
std::string transport(const fs::path& block)
{
    std::error_code error;
    // Entries in /sys/block are links; only the resolved path shows the controllers the device
    // hangs on. If resolving fails the path is empty, nothing below matches, and the Transport
    // field is left out.
    const std::string path = fs::canonical(block, error).string();
    if (path.find("/nvme") != std::string::npos)
        return "nvme";
    if (path.find("/usb") != std::string::npos)
        return "usb";
    if (path.find("/ata") != std::string::npos)
        return "sata";
    if (path.find("/mmc") != std::string::npos)
        return "mmc";
    if (path.find("/virtio") != std::string::npos)
        return "virtio";
    return {};
}

void describeBlock(Section& section, const fs::path& block)
{
    section.group(block.filename().string());
    std::string model = readLine(block / "device/model");
    // MMC cards give their product name in "name" and have no "model" file.
    if (model.empty())
        model = readLine(block / "device/name");
    section.field("Model", model);
    section.field("Vendor", readLine(block / "device/vendor"));
    // The kernel counts this size in units of 512 bytes whatever the device's own sector size, so
    // 1953525168 becomes 1000204886016 bytes, "1.00 TB".
    const double sectors = std::strtod(readLine(block / "size").c_str(), nullptr);
    section.field("Capacity", bytesText(sectors * 512.0));
    section.field("Rotational", readLine(block / "queue/rotational") == "1" ? "Yes" : "No");
    section.field("Removable", readLine(block / "removable") == "1" ? "Yes" : "No");
    section.field("Transport", transport(block));
    section.blank();
}

std::string blocks(const char* title, const std::function<bool(const fs::path&)>& wanted, const char* none)
{
    Section section(title);
    bool any = false;
    for (const fs::path& block : entries("/sys/block")) {
        if (wanted(block)) {
            describeBlock(section, block);
            any = true;
        }
    }
    if (!any) {
        section.field("Devices", none, 4);
        section.blank();
    }
    return section.text();
}

std::string bus(const char* title, const fs::path& folder, const char* vendorFile, const char* nameFile)
{
    Section section(title);
    bool any = false;
    for (const fs::path& device : entries(folder)) {
        const std::string vendor = readLine(device / vendorFile);
        const std::string name = readLine(device / nameFile);
        // Entries that describe neither vendor nor name, such as a bus's own controller nodes, are
        // skipped and don't count as found.
        if (vendor.empty() && name.empty())
            continue;
        section.group(name.empty() ? device.filename().string() : name);
        section.field("Vendor", vendor);
        section.blank();
        any = true;
    }
    if (!any) {
        section.field("Devices", "none found", 4);
        section.blank();
    }
    return section.text();
}

std::string profile(const std::string& type)
{
    // The lambdas below capture this one by reference, which holds because blocks() calls them
    // before it returns and doesn't keep them.
    auto named = [](const fs::path& block, const char* prefix) {
        return block.filename().string().rfind(prefix, 0) == 0;
    };
    if (type == "SPHardwareDataType")
        return hardware();
    if (type == "SPSoftwareDataType")
        return software();
    if (type == "SPDisplaysDataType")
        return displays();
    if (type == "SPSerialATADataType")
        return blocks("SATA", [](const fs::path& b) { return transport(b) == "sata"; }, "none found");
    if (type == "SPDiscBurningDataType")
        return blocks("Disc Burning", [&](const fs::path& b) { return named(b, "sr"); }, "none found");
    if (type == "SPCardReaderDataType")
        return blocks("Card Reader", [&](const fs::path& b) { return named(b, "mmcblk"); }, "none found");
    if (type == "SPFireWireDataType")
        return bus("FireWire", "/sys/bus/firewire/devices", "vendor_name", "model_name");
    if (type == "SPThunderboltDataType")
        return bus("Thunderbolt", "/sys/bus/thunderbolt/devices", "vendor_name", "device_name");
    // A type without a reader of its own still gets a section, with a title made from its name:
    // SPExampleDataType loses "SP" and then "DataType" and becomes "Example". The size check keeps
    // a bare "DataType" from turning into an empty title.
    std::string title = type;
    if (title.rfind("SP", 0) == 0)
        title.erase(0, 2);
    if (title.size() > 8 && title.compare(title.size() - 8, 8, "DataType") == 0)
        title.resize(title.size() - 8);
    return title + ":\n\n    not available\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> types;
    bool typeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-detailLevel") {
            ++i; // only "mini" is made
            continue;
        }
        // Set before the name is checked, so a call with nothing but unknown types prints no
        // section instead of falling back to the full profile. Unknown types are told on stderr
        // and don't change the exit status.
        typeGiven = true;
        if (std::find(std::begin(qv::DFSystemProfileTypeNames), std::end(qv::DFSystemProfileTypeNames), argument) == std::end(qv::DFSystemProfileTypeNames)) {
            std::fprintf(stderr, "quorvanta-sysprofile: unknown type %s\n", argument.c_str());
            continue;
        }
        types.push_back(argument);
    }
    if (!typeGiven)
        types.assign(std::begin(qv::DFSystemProfileTypeNames), std::end(qv::DFSystemProfileTypeNames));
    for (const std::string& type : types)
        std::fputs(profile(type).c_str(), stdout);
    return 0;
}
