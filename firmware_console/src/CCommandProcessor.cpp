/*
 * Turns the command-line arguments into one firmware operation: Run matches the first argument,
 * and the chosen handler loads the library, calls it and writes resource strings to the stream it
 * was given. FetchDeviceInformation fills m_device and ListFirmware fills m_firmwareList; later
 * steps of the same verb read them, so those calls must come first. Unloading has a split
 * ownership: FetchDeviceInformation and PickFirmware unload the library themselves when they fail,
 * and their callers then just return. On other paths the handler that loaded the library unloads
 * it.
 */
#include "CCommandProcessor.h"

#include <algorithm>
#include <optional>
#include <string>

#include "ConsoleInput.h"
#include "FirmwareTable.h"
#include "RunSetting.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/RegularFile.h"

namespace Korvo::Ostrand::Varnholtapp {

using namespace Interfaces::Varnholt;

namespace {

// Both waits apply only when IsWindows8OS returns false, and go through m_io.sleep rather than a
// system call.
constexpr DWORD kWindows7DeviceWaitMs = 20000;
constexpr DWORD kWindows7ListWaitMs = 100;

void Log(int level, const char* function, int line, const char* text) {
  Parvell::OutputDebug(level, "Mendrake.dll", function, __FILE__, line, "%s", text);
}

}  // namespace

CCommandProcessor::CCommandProcessor(std::vector<CTString> arguments, ConsoleIo io)
    : m_arguments(std::move(arguments)), m_io(std::move(io)) {}

void CCommandProcessor::Print(int id) {
  m_io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(id))) << '\n';
}

// The resource string is itself the format, so its placeholders may take at most two UTF-16
// strings, in the order first, second.
void CCommandProcessor::WriteFormatted(int id, const CTString& first, const CTString& second) {
  CTString text;
  const CTString format(Parvell::GetResourceString(id));
  text.Format(static_cast<const char16_t*>(format), static_cast<const char16_t*>(first),
              static_cast<const char16_t*>(second));
  m_io.out << static_cast<std::string>(text);
}

void CCommandProcessor::EmptyLine() { m_io.out << '\n'; }

// Only "-f" can give a non-zero exit code; the other verbs return 0 even when the library does not
// load or the operation fails, and show the outcome as text alone.
int CCommandProcessor::Run() {
  const std::size_t count = m_arguments.size();
  if (count == 0) {
    ShowUsage();
    return 0;
  }
  const CTString& verb = m_arguments[0];
  const auto is = [&](const char16_t* text) { return verb.Compare(CTString(text)) == 0; };
  if (is(u"-i")) {
    ShowDeviceInformation();
    return 0;
  }
  if (is(u"-l")) {
    if (LoadVarnholt(AppModeCommandLine)) {
      ListFirmware();
      UnloadVarnholt();
    }
    return 0;
  }
  // The argument count is part of the match: "-a" without a path, or with two, falls through the
  // later tests to the usage text and exit code 0.
  if (is(u"-a") && count == 2) {
    AddPackage(m_arguments[1]);
    return 0;
  }
  if (is(u"-d")) {
    RemoveFirmware();
    return 0;
  }
  if (is(u"-u")) {
    UpdateFromList();
    return 0;
  }
  if (is(u"-f")) {
    if (count == 2) {
      return DownloadFirmwareFile(m_arguments[1]);
    }
    ShowUsage();
    return 1;
  }
  // Without exactly one extra argument the folder is empty, which CustomDatabaseForTheRun takes as
  // the installed database.
  if (is(u"-m") || is(u"-s")) {
    ShowMatchingOrSuggestion(verb, count == 2 ? m_arguments[1] : CTString());
    return 0;
  }
  ShowUsage();
  return 0;
}

void CCommandProcessor::ShowUsage() {
  for (int id : {201, 202, 203}) {
    EmptyLine();
    Print(id);
  }
  // Resources 204 to 211 are printed as an unbroken range, so a new usage line needs an id inside
  // it or a changed bound.
  for (int id = 204; id <= 211; ++id) {
    Print(id);
  }
  Print(249);
}

// Needs the library loaded. On failure it prints the reason and unloads, so a caller that gets
// false must not unload again.
bool CCommandProcessor::FetchDeviceInformation() {
  if (!Parvell::IsWindows8OS()) {
    Print(212);
    Log(Parvell::kLevelTrace, "CCommandProcessor::FetchDeviceInformation", __LINE__, "Starting to sleep for 20sec");
    m_io.sleep(kWindows7DeviceWaitMs);
  }
  // Cleared first, so no field of an earlier query can remain beside the new values.
  m_device = DEVICE_INFORMATION();
  if (GetDeviceInformation(&m_device)) {
    return true;
  }
  Print(213);
  Print(248);
  UnloadVarnholt();
  return false;
}

void CCommandProcessor::ShowDeviceInformation() {
  // The short circuit covers both failures: if loading fails there is nothing to unload, and if
  // the query fails the library is already unloaded.
  if (!LoadVarnholt(AppModeCommandLine) || !FetchDeviceInformation()) {
    return;
  }
  const auto line = [&](int id, const CTString& value) {
    m_io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(id)))
             << static_cast<std::string>(CTString(value)) << '\n';
  };
  EmptyLine();
  Print(214);
  line(215, m_device.m_Model);
  line(216, m_device.m_FirmwareInfo);
  line(217, m_device.m_DeviceId);
  EmptyLine();
  Print(218);
  line(219, m_device.m_ProviderName);
  line(220, m_device.m_ProviderCountry);
  line(221, m_device.m_ProviderId);
  EmptyLine();
  UnloadVarnholt();
}

// Leaves the library loaded whether it succeeds or not; PickFirmware and AddPackage rely on that
// and unload it themselves.
bool CCommandProcessor::ListFirmware() {
  if (!Parvell::IsWindows8OS()) {
    m_io.sleep(kWindows7ListWaitMs);
  }
  if (!GetListOfAvailableFirmwareFiles(&m_firmwareList)) {
    // The call can fail with entries still in the list, so the message depends on what the list
    // holds, not on the result alone.
    Print(m_firmwareList.empty() ? 223 : 222);
    return false;
  }
  // Reordering must come before printing: the printed numbers are positions in m_firmwareList, and
  // PickFirmware's callers index the same list with them.
  PutCurrentFirmwareFirst();
  PrintFirmwareTable();
  return true;
}

void CCommandProcessor::PutCurrentFirmwareFirst() {
  const auto current = std::find_if(m_firmwareList.begin(), m_firmwareList.end(), [](const FIRMWARE_INFORMATION& entry) {
    return DoesDeviceHaveThisFirmware(entry.m_MCC, entry.m_MNC, entry.m_Location);
  });
  // Nothing to move when no entry is on the device, or when the matching one already leads the
  // list.
  if (current == m_firmwareList.end() || current == m_firmwareList.begin()) {
    return;
  }
  // Copied before the erase, which destroys the element and invalidates the iterator. With A, B, C
  // and B on the device the list becomes B, A, C; the others keep their order.
  const FIRMWARE_INFORMATION entry = *current;
  m_firmwareList.erase(current);
  m_firmwareList.push_front(entry);
}

void CCommandProcessor::PrintFirmwareTable() { m_io.out << FormatFirmwareTable(m_firmwareList); }

// Needs the library loaded. A valid choice leaves it loaded for the caller's operation; -1 means
// the message has been shown and the library is unloaded.
int CCommandProcessor::PickFirmware(int promptId) {
  if (!ListFirmware()) {
    Print(248);
    UnloadVarnholt();
    return -1;
  }
  EmptyLine();
  m_io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(promptId)));
  // The prompt has no line end, so it is flushed to be visible before the read blocks.
  m_io.out.flush();
  const int size = static_cast<int>(m_firmwareList.size());
  const std::optional<int> choice = ReadUnsignedNumber(m_io.in);
  // End of input, a blank line, text and an out-of-range number all take the same way out. With 5
  // entries, "1" to "5" are accepted, while "0", "6" and "abc" print message 227 with the size 5.
  if (choice.has_value() && *choice >= 1 && *choice <= size) {
    return *choice;
  }
  CTString text;
  const CTString format(Parvell::GetResourceString(227));
  text.Format(static_cast<const char16_t*>(format), size);
  EmptyLine();
  m_io.out << static_cast<std::string>(text);
  EmptyLine();
  Print(248);
  UnloadVarnholt();
  return -1;
}

void CCommandProcessor::AddPackage(CTString packagePath) {
  if (!LoadVarnholt(AppModeCommandLine)) {
    return;
  }
  EmptyLine();
  CTString message;
  // A positive result counts as added. Otherwise the available images are listed before message
  // 225; if listing fails too, ListFirmware has printed its own message and this one stays empty,
  // leaving just a line end.
  if (AddFirmwareFile(packagePath) > 0) {
    message.Format(Parvell::GetResourceString(224), static_cast<const char16_t*>(packagePath));
  } else if (ListFirmware()) {
    message.Format(Parvell::GetResourceString(225), static_cast<const char16_t*>(packagePath));
  }
  m_io.out << static_cast<std::string>(message) << '\n';
  UnloadVarnholt();
}

void CCommandProcessor::RemoveFirmware() {
  if (!LoadVarnholt(AppModeCommandLine)) {
    return;
  }
  const int choice = PickFirmware(226);
  if (choice == -1) {
    return;  // PickFirmware has unloaded the library
  }
  // The choice counts from 1 and the list from 0, so choice 3 is index 2.
  const FIRMWARE_INFORMATION entry = m_firmwareList[static_cast<std::size_t>(choice - 1)];
  const int messageId = RemoveFirmwareFile(entry) ? 229 : 228;
  EmptyLine();
  WriteFormatted(messageId, entry.m_OperatorName, entry.m_Version);
  EmptyLine();
  UnloadVarnholt();
}

void CCommandProcessor::UpdateFromList() {
  if (!LoadVarnholt(AppModeCommandLine) || !FetchDeviceInformation()) {
    return;
  }
  const int choice = PickFirmware(230);
  if (choice == -1) {
    return;
  }
  const FIRMWARE_INFORMATION entry = m_firmwareList[static_cast<std::size_t>(choice - 1)];
  // The first attempt passes true as the fourth argument. If the result is UpdateRefused the user
  // is asked, and a yes repeats the call with false, the value ApplyRecommendation uses from the
  // start.
  UpdateFirmwareResult result = UpdateFirmwareOnDevice(entry.m_MCC, entry.m_MNC, entry.m_Location, true, false);
  if (result == UpdateRefused) {
    EmptyLine();
    WriteFormatted(231, entry.m_OperatorName, entry.m_Version);
    m_io.out.flush();
    const std::optional<char> answer = ReadAnswerCharacter(m_io.in);
    // Anything but Y or y is a no, including end of input (no value) and a blank line ('\0'), so
    // an unattended run never goes on by itself.
    if (!answer.has_value() || (*answer != 'Y' && *answer != 'y')) {
      UnloadVarnholt();
      return;
    }
    result = UpdateFirmwareOnDevice(entry.m_MCC, entry.m_MNC, entry.m_Location, false, false);
  }
  ReportUpdate(entry.m_OperatorName, entry.m_Version, result);
  UnloadVarnholt();
}

// Only prints; the library stays as it is and the calling verb unloads it. The name is passed
// separately because ApplyRecommendation may report an operator other than the device's provider.
void CCommandProcessor::ReportUpdate(CTString name, CTString version, UpdateFirmwareResult result) {
  switch (result) {
    case UpdateDeviceConnected:
      EmptyLine();
      m_io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(232)));
      EmptyLine();
      Print(248);
      break;
    case UpdateNotForThisModel:
      EmptyLine();
      WriteFormatted(233, name, version);
      EmptyLine();
      Print(248);
      break;
    case UpdateSucceeded:
      EmptyLine();
      EmptyLine();
      WriteFormatted(236, name, version);
      EmptyLine();
      break;
    case UpdateNoDevice:
      // The device went away between the pick and the update: not a success.
      EmptyLine();
      Print(213);
      Print(248);
      break;
    default:  // failed, or refused
      EmptyLine();
      WriteFormatted(234, name, version);
      EmptyLine();
      Print(248);
      break;
  }
}

// Exit codes: 0 updated; 1 unreadable file, failed load, or an update that failed or was refused;
// 2 UpdateDeviceConnected; 3 no device, whether found before or during the update; 4 an image not
// for this model.
int CCommandProcessor::DownloadFirmwareFile(CTString imageFile) {
  // Checked before anything is loaded: the download library is asked about the file first, and
  // a folder or a FIFO made it throw or wait for ever while this instance held the one lock.
  if (const std::optional<std::string> why =
          BaseComponents::WexbrandAdapter::WhyNotAReadableRegularFile(static_cast<std::string>(imageFile))) {
    WriteFormatted(250, imageFile, CTString(*why));
    EmptyLine();
    Print(248);
    return 1;
  }
  if (!LoadVarnholt(AppModeCommandLine)) {
    return 1;
  }
  if (!FetchDeviceInformation()) {
    return 3;  // FetchDeviceInformation has unloaded the library
  }
  const UpdateFirmwareResult result = UpdateFirmwareOnDeviceCmd(imageFile);
  // Fetched while the library is still loaded, because the UpdateNotForThisModel case prints it
  // after the unload.
  const CTString reason = GetLastFailureReason();
  // The engine ends before the process does: its dispatcher, update and status-text threads
  // would otherwise still run (and log) while exit destroys what they use.
  UnloadVarnholt();
  switch (result) {
    case UpdateSucceeded:
      return 0;
    case UpdateDeviceConnected:
      return 2;
    case UpdateNoDevice:
      return 3;
    case UpdateNotForThisModel:
      WriteFormatted(251, imageFile, reason);
      EmptyLine();
      Print(248);
      return 4;
    case UpdateFailed:
    case UpdateRefused:
      return 1;
    default:
      Log(Parvell::kLevelTrace, "CCommandProcessor::DownloadFirmwareFile", __LINE__,
          "An Unexpected Error occured in the applicatio, Returning 1 ");
      return 1;
  }
}

void CCommandProcessor::ShowMatchingOrSuggestion(CTString verb, CTString databaseFolder) {
  // The folder is this verb's alone: taken back from the configuration however the verb ends.
  const CustomDatabaseForTheRun folder(databaseFolder);
  // The folder object above is built before the load and destroyed after the unload, so the
  // setting is in place for the library's whole stay.
  if (LoadVarnholt(AppModeCommandLine)) {
    // There is no else branch: a failed fetch has already unloaded the library.
    if (FetchDeviceInformation()) {
      if (m_device.m_IMSI.IsEmpty()) {
        Print(237);
        Print(248);
        UnloadVarnholt();
      } else {
        if (verb.Compare(CTString(u"-m")) == 0) {
          ShowMatchingFirmware();
        } else {
          SuggestFirmware();
        }
        UnloadVarnholt();
      }
    }
  }
}

// Replaces m_firmwareList with the matches and prints them in the order received; unlike
// ListFirmware it does not move the current image to the front.
void CCommandProcessor::ShowMatchingFirmware() {
  if (GetListOfFirmwareFilesMatchingSIM(&m_firmwareList)) {
    PrintFirmwareTable();
    return;
  }
  WriteFormatted(238, m_device.m_ProviderName);
  EmptyLine();
}

void CCommandProcessor::SuggestFirmware() {
  FIRMWARE_RECOMMENDATION recommendation;
  // Without a recommendation the verb ends with no message from here.
  if (!SuggestFirmwareForDevice(&recommendation)) {
    return;
  }
  EmptyLine();
  // Types 0 and 1 only inform; 3, 6 and 7 go straight to an update; 2 does so only when it names a
  // version. Any other type prints nothing beyond the empty line.
  switch (recommendation.m_Type) {
    case 0:
      Print(239);
      break;
    case 1:
      WriteFormatted(241, m_device.m_ProviderName);
      EmptyLine();
      break;
    case 2:
      if (recommendation.m_Version.IsEmpty()) {
        Print(242);
        EmptyLine();
        Print(239);
      } else {
        ApplyRecommendation(recommendation);
      }
      break;
    case 3:
    case 6:
    case 7:
      ApplyRecommendation(recommendation);
      break;
    default:
      break;
  }
}

// Starts the update without asking the user. Expects type 2, 3, 6 or 7; the message choice below
// treats whatever is not 2, 6 or 7 as type 3 and uses 246.
void CCommandProcessor::ApplyRecommendation(const FIRMWARE_RECOMMENDATION& recommendation) {
  const int messageId = recommendation.m_Type == 2 ? 243 : recommendation.m_Type == 6 ? 244
                                                       : recommendation.m_Type == 7 ? 240
                                                                                    : 246;
  WriteFormatted(messageId, m_device.m_ProviderName);
  EmptyLine();
  EmptyLine();
  WriteFormatted(245, recommendation.m_Version);
  EmptyLine();
  // A refusal is not followed by a question here, as it is in UpdateFromList; ReportUpdate shows
  // it as message 234.
  const UpdateFirmwareResult result =
      UpdateFirmwareOnDevice(recommendation.m_MCC, recommendation.m_MNC, recommendation.m_Location, false, false);
  CTString name = m_device.m_ProviderName;
  // Type 6 is reported under the generic provider's name, not the device's. The provider id is
  // split into its first three characters and the next three: "123456" is looked up as "123" and
  // "456".
  if (recommendation.m_Type == 6) {
    const CTString generic = Parvell::GetGenericProviderID();
    name = Parvell::GetNetworkOperatorName(generic.SubStr(0, 3), generic.SubStr(3, 3));
  }
  ReportUpdate(name, recommendation.m_Version, result);
}

}  // namespace Korvo::Ostrand::Varnholtapp
