// The console firmware tool's verbs: each loads the firmware library in command-line mode,
// works through its exported functions and unloads it again, "-f" included: no thread of the
// engine may still run while the process exits.
#pragma once

#include <deque>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "Mendrake/CTString.h"
#include "Varnholt/Varnholt.h"
#include "platform/types.h"

namespace Korvo::Ostrand::Varnholtapp {

// Where the tool talks to its user, and its waits (shortened by tests).
struct ConsoleIo {
  std::istream& in;
  std::ostream& out;
  std::function<void(DWORD milliseconds)> sleep;
};

class CCommandProcessor {
 public:
  // The arguments after the program name, in order.
  CCommandProcessor(std::vector<CTString> arguments, ConsoleIo io);

  // The exit code of the chosen verb.
  int Run();

  void ShowUsage();
  void ShowDeviceInformation();
  bool FetchDeviceInformation();
  bool ListFirmware();
  void PutCurrentFirmwareFirst();
  void PrintFirmwareTable();
  // The chosen number (1 to the list size), or -1.
  int PickFirmware(int promptId);
  void AddPackage(CTString packagePath);
  void RemoveFirmware();
  void UpdateFromList();
  int DownloadFirmwareFile(CTString imageFile);
  void ShowMatchingOrSuggestion(CTString verb, CTString databaseFolder);
  void ShowMatchingFirmware();
  void SuggestFirmware();
  void ApplyRecommendation(const Interfaces::Varnholt::FIRMWARE_RECOMMENDATION& recommendation);
  void ReportUpdate(CTString name, CTString version, Interfaces::Varnholt::UpdateFirmwareResult result);

 private:
  // Resource string `id` and a line end.
  void Print(int id);
  // Resource string `id` formatted with two texts, without a line end.
  void WriteFormatted(int id, const CTString& first, const CTString& second = CTString());
  void EmptyLine();

  std::vector<CTString> m_arguments;
  ConsoleIo m_io;
  Interfaces::Varnholt::DEVICE_INFORMATION m_device;
  std::deque<Interfaces::Varnholt::FIRMWARE_INFORMATION> m_firmwareList;
};

// The program around the verbs: configuration, single instance, one verb. -1 when the
// configuration does not load or another instance runs.
int RunVarnholtcmd(std::vector<CTString> arguments, ConsoleIo io);

}  // namespace Korvo::Ostrand::Varnholtapp
