/*
 * Turns COM port names into paths and lists the serial ports present, reading the filesystem
 * afresh on each call and keeping no state. EnumeratePorts walks the table folder first and
 * collects the real device behind each link; that set goes to the scan of /sys/class/tty, so a
 * device reached through a COM link is not listed a second time. A folder that cannot be opened
 * counts as empty.
 */
#include "platform/serial/ports.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"

namespace platform::serial {
namespace {

namespace stdfs = std::filesystem;

// The n of "COMn" (any case), or nullopt.
std::optional<unsigned> ComNumber(std::string_view name) {
  // Three letters and at least one digit; this also keeps the three reads below in range.
  if (name.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  unsigned number = 0;
  const auto* end = name.data() + name.size();
  const auto [stop, failure] = std::from_chars(name.data() + 3, end, number);
  // "COM7x" stops before the end, "COM0" gives 0 and a number too large for unsigned sets failure:
  // each is refused. "COM007" passes as 7.
  if (failure != std::errc() || stop != end || number == 0) return std::nullopt;
  return number;
}

stdfs::path TableFolder() { return fs::RootFolder() / "dev"; }

// Reads "FriendlyName=" and "Class=" from the port's info file, when there is one.
void ReadInfoFile(const stdfs::path& file, PortInfo& info) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the \n, so a file with CRLF line ends would leave \r in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    // The value is everything after the first '=' and may hold more of them. Keys must match
    // exactly, and a later line replaces an earlier one.
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "FriendlyName") info.friendlyName = line.substr(equals + 1);
    if (key == "Class") info.deviceClass = line.substr(equals + 1);
  }
}

std::string ReadFirstLine(const stdfs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Serial devices the system has: ttys with a device behind them, except the legacy 8250
// placeholders that have no port (their type reads 0).
std::vector<PortInfo> SystemPorts(const std::set<stdfs::path>& alreadyListed) {
  std::vector<PortInfo> ports;
  std::error_code ignored;
  for (const auto& entry : stdfs::directory_iterator("/sys/class/tty", ignored)) {
    const stdfs::path device = entry.path() / "device";
    if (!stdfs::exists(device, ignored)) continue;
    const std::string name = entry.path().filename().string();
    // A device without a type file is kept.
    if (stdfs::exists(entry.path() / "type", ignored) && ReadFirstLine(entry.path() / "type") == "0") continue;
    const stdfs::path devicePath = stdfs::path("/dev") / name;
    if (alreadyListed.count(devicePath) != 0) continue;
    PortInfo info{devicePath.string(), devicePath.string(), "", "Ports"};
    info.friendlyName = ReadFirstLine(device / "interface");
    // The kernel follows the device link before it applies "..", so this is the parent of the real
    // device's folder.
    if (info.friendlyName.empty()) info.friendlyName = ReadFirstLine(device / ".." / "product");
    if (info.friendlyName.empty()) info.friendlyName = name;
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.portName < b.portName; });
  return ports;
}

}  // namespace

stdfs::path ResolvePortName(std::string_view portName) {
  std::string_view name = portName;
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (const auto number = ComNumber(name)) {
    const stdfs::path link = TableFolder() / ("COM" + std::to_string(*number));
    std::error_code ignored;
    // exists() follows the link, so a dangling one is caught by is_symlink and still returned;
    // opening it then reports the failure.
    if (stdfs::is_symlink(link, ignored) || stdfs::exists(link, ignored)) return link;
  } else if (name.starts_with("/")) {
    return stdfs::path(name);
  }
  error::SetLastError(ERROR_FILE_NOT_FOUND);
  return {};
}

std::vector<PortInfo> EnumeratePorts() {
  std::vector<std::pair<unsigned, PortInfo>> table;
  std::set<stdfs::path> targets;
  std::error_code ignored;
  for (const auto& entry : stdfs::directory_iterator(TableFolder(), ignored)) {
    const std::string name = entry.path().filename().string();
    const auto number = ComNumber(name);
    // Only the spelling ResolvePortName builds is listed: "com7" or "COM07" in the folder could
    // not be opened by that name.
    if (!number || name != "COM" + std::to_string(*number)) continue;
    const stdfs::path target = stdfs::canonical(entry.path(), ignored);
    if (target.empty()) continue;  // a link whose device is gone: the port is not present
    PortInfo info{name, target.string(), "Communications Port (" + name + ")", "Ports"};
    ReadInfoFile(TableFolder() / (name + ".info"), info);
    targets.insert(target);
    table.emplace_back(*number, std::move(info));
  }
  // By number, so COM7 comes before COM12, which text order would reverse.
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PortInfo> ports;
  for (auto& [number, info] : table) ports.push_back(std::move(info));
  for (auto& info : SystemPorts(targets)) ports.push_back(std::move(info));
  return ports;
}

}  // namespace platform::serial
