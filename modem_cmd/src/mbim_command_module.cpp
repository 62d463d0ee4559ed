/*
 * Turns a button name into a mode and a device service, then runs two text commands through a
 * small interpreter. DTC finds the interfaces and keeps the first one; EXT sends the request for
 * the chosen service to it. The commands share their state through members: the current interface,
 * the mode, the service and the last result. EXT therefore depends on an earlier DTC, and the
 * result it records is what the button returns.
 */
#include "modem_cmd/src/mbim_command_module.h"

#include <memory>
#include <vector>

#include "modem_cmd/src/usb_profile_payload.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"
#include "platform/text/format.h"

namespace quorvanecmd {
namespace {

// Interpreter words are kept in buffers of 256 characters.
constexpr std::size_t kMaxWordChars = 255;
// Rows of EnumInterface's buffer; the library fills one per interface and takes no count.
constexpr std::size_t kInterfaceRows = 64;

std::string Narrow(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// Splits at spaces and skips runs of them, so an empty or blank line gives no words. Each word is
// cut to its first 255 bytes before it is converted.
std::vector<std::u16string> SplitWords(std::string_view line) {
  std::vector<std::u16string> words;
  std::size_t start = line.find_first_not_of(' ');
  while (start != std::string_view::npos) {
    const std::size_t end = line.find(' ', start);
    const std::string_view word = line.substr(start, end == std::string_view::npos ? end : end - start);
    words.push_back(platform::text::Utf8ToUtf16(word.substr(0, kMaxWordChars)));
    start = end == std::string_view::npos ? end : line.find_first_not_of(' ', end);
  }
  return words;
}

CommandResult Succeeded() { return {true, {}}; }
CommandResult Failed(std::string why) { return {false, std::move(why)}; }

}  // namespace

// Words are compared with the name and the alias without regard to case, so "DTC" finds the first
// row and "EXT" the second.
const MbimCommandModule::CommandRow MbimCommandModule::kCommandTable[] = {
    {u"Detect", u"dtc", &MbimCommandModule::DetectCommand},
    {u"ExtensionTest", u"ext", &MbimCommandModule::ExtensionTestCommand},
};

bool MbimCommandModule::RunButton(std::string_view name) {
  if (name == "BUTTON_1") {
    m_Mode = kModeDisableAcm;
    m_Service = kServiceUsbProfile;
  } else if (name == "BUTTON_2") {
    m_Mode = kModeEnableAcm;
    m_Service = kServiceUsbProfile;
  } else if (name == "BUTTON_3") {
    m_Mode = kModeReboot;
    m_Service = kServiceFirmware;
  } else {
    return false;
  }
  // Detection records no result, so without this reset an EXT that never reached its result would
  // leave the previous button's success standing.
  m_bLastCommandSucceeded = false;
  RunCommandLine("DTC");
  RunCommandLine("EXT");
  // The choice holds for this button only; an EXT line run later on its own must name its service.
  m_Mode = kModeIdle;
  m_Service = kServiceIdle;
  return m_bLastCommandSucceeded;
}

void MbimCommandModule::RunCommandLine(std::string_view line) {
  m_Tarnwell.Load();
  std::vector<std::u16string> words = SplitWords(line);
  if (words.empty()) {
    return;
  }
  // The interface goes in right after the command word, so "EXT FWUSVC" becomes EXT, the interface
  // id, FWUSVC, and the service word is found at index 2.
  if (!m_CurrentInterface.empty()) {
    words.insert(words.begin() + 1, m_CurrentInterface);
  }
  if (!platform::text::EqualsNoCaseAscii(words.front(), u"exit")) {
    RunCommandTable(words);
  }
}

void MbimCommandModule::RunCommandTable(std::vector<std::u16string>& words) {
  for (const CommandRow& row : kCommandTable) {
    if (platform::text::EqualsNoCaseAscii(words.front(), row.name) ||
        platform::text::EqualsNoCaseAscii(words.front(), row.alias)) {
      (this->*row.handler)(words);
      return;
    }
  }
  m_Output.Print("Invalid command %s !\n", Narrow(words.front()).c_str());
}

void MbimCommandModule::DetectCommand(std::vector<std::u16string>& words) {
  // Once an interface is set, RunCommandLine adds it as a second word, so a later DTC ends here
  // and the interface first found is kept.
  if (words.size() != 1 || m_Tarnwell.enumInterface == nullptr) {
    return;
  }
  // The trailing parentheses zero the rows, so one that the library does not fill reads as an
  // empty id.
  const std::unique_ptr<char16_t[][kInterfaceIdUnits]> ids(new char16_t[kInterfaceRows][kInterfaceIdUnits]());
  ULONG count = 0;
  if (!m_Tarnwell.enumInterface(&count, ids.get())) {
    return;
  }
  m_Output.Print("CL_Detect Succeeded Found %d interfaces\n", static_cast<int>(count));
  if (count > 0) {
    // Ends the id within its own row, even if the library filled the row to its last unit.
    ids[0][kInterfaceIdUnits - 1] = u'\0';
    m_CurrentInterface = ids[0];
  }
  m_Output.Print("Interface set to %s\n", Narrow(m_CurrentInterface).c_str());
}

void MbimCommandModule::ExtensionTestCommand(std::vector<std::u16string>& words) {
  std::u16string service = m_Service == kServiceUsbProfile ? kUsbProfileServiceId
                           : m_Service == kServiceFirmware ? kFirmwareServiceId
                                                           : u"";
  // A service word in the line takes precedence over the service chosen by the button; any other
  // word leaves the button's choice in place.
  if (words.size() > 2 && platform::text::EqualsNoCaseAscii(words[2], u"FWUSVC")) {
    service = kFirmwareServiceId;
  } else if (words.size() > 2 && platform::text::EqualsNoCaseAscii(words[2], u"USBPROFILE")) {
    service = kUsbProfileServiceId;
  }
  // A line without a service word has at most the command and the interface, so the list is
  // lengthened before index 2 is written.
  if (words.size() < 3) {
    words.resize(3);
  }
  words[2] = service;
  m_Output.Print("Service = %s\n", Narrow(service).c_str());

  const std::u16string& interfaceId = m_CurrentInterface;
  CommandResult result;
  // The conditions are tested in the order in which they depend on each other, so the log names
  // the first obstacle: library, then interface, then service.
  if (!m_Tarnwell.loaded()) {
    result = Failed(platform::text::Format("Tarnwell.dll could not be loaded (error %u)", m_Tarnwell.loadError()));
  } else if (interfaceId.empty()) {
    result = Failed("no MBIM interface was found");
  } else if (service == kFirmwareServiceId) {
    // The buffer only gives the library room for an answer; its contents are not examined, and the
    // call's return value alone decides the result.
    BYTE reply[kReplyBufferBytes];
    ULONG replyLength = kReplyBufferBytes;
    result = m_Tarnwell.setCommand(interfaceId.c_str(), service.c_str(), kServiceCommandId, 0, nullptr, &replyLength,
                                   reply)
                 ? Succeeded()
                 : Failed("the reboot request to the firmware service failed" + LastMbimErrorText(m_Tarnwell));
  } else if (service == kUsbProfileServiceId) {
    result = m_Sender.Send(m_Tarnwell, interfaceId, m_Mode);
  } else {
    result = Failed("no device service was chosen");
  }
  PrintCommandResult(words.front(), result);
}

// Records the result for RunButton and ends the log with one line about the command, such as:
// Command "EXT" completed successfully. LastLineReportsSuccess searches for that wording.
void MbimCommandModule::PrintCommandResult(const std::u16string& commandWord, const CommandResult& result) {
  m_bLastCommandSucceeded = result.succeeded;
  if (result.succeeded) {
    m_Output.Log("Command \"%s\" completed successfully.\n", Narrow(commandWord).c_str());
  } else {
    m_Output.Log("Command \"%s\" failed: %s.\n", Narrow(commandWord).c_str(), result.failure.c_str());
  }
}

}  // namespace quorvanecmd
