/*
 * Turns the ticked items and folders into the ordered command lines of the start and stop batches.
 * Both builders pass folders through BatchLiteral and append the lines of each ticked item, so the
 * session names used at the start must match those the stop batch ends. The order carries meaning:
 * the capture that holds the batch open comes last at the start, and packaging follows the trace
 * stops at the end. Nothing is run or written here.
 */
#include "modem_gui/src/capture/os_batch_lines.h"

#include "modem_gui/src/log/page_functions.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace {

// Each entry is the text placed after "-p": a name or GUID, then optional keywords and level. It
// goes into the batch unchanged, so a percent sign in an entry would have to be doubled here.
constexpr const char16_t* kUsbTraceProviders[] = {
    u"Microsoft-Windows-USB-USBXHCI (Default,PartialDataBusTrace,StateMachine,Rundown,Power)",
    u"Microsoft-Windows-USB-UCX (Default,PartialDataBusTrace,StateMachine,Rundown,Power)",
    u"Microsoft-Windows-USB-USBHUB3 (Default,PartialDataBusTrace,StateMachine,Rundown,Power)",
    u"Microsoft-Windows-USB-USBPORT",
    u"Microsoft-Windows-USB-USBHUB",
    u"Microsoft-Windows-Kernel-IoTrace 0 2",
    u"{c514638f-7723-485b-bcfc-96565d735d4a} 0xFFFFFFFF",
    u"{9f7711dd-29ad-c1ee-1b1b-b52a0118a54c} 0x1c08 0xff",
    u"{bd3743ca-db0b-4caf-99f1-8ff30ceb8a82} 0xFF 4",
    u"Microsoft-Windows-NDIS",
    u"Microsoft-Windows-NdislmPlatformEventProvider",
    u"Microsoft-Windows-NdislmPlatformSysEvtProvider",
    u"Microsoft-Windows-NDIS-PacketCapture",
    u"Microsoft-Windows-WWAN-NDISUIO-EVENTS",
    u"Microsoft-Windows-Ras-NdisWanPacketCapture",
    u"Microsoft-Windows-TerminalServices-PnPDevices",
    u"Microsoft-Windows-PnPMgrTriggerProvider",
    u"Microsoft-Windows-UserPnp",
    u"Microsoft-Windows-Kernel-PnP",
    u"Microsoft_Windows_wmbclass",
    u"Microsoft_Windows_TaskScheduler",
    u"Microsoft-Windows-WWAN-SVC-EVENTS",
    u"Microsoft-Windows-PDC",
};

constexpr const char16_t* kBootTraceProviders[] = {
    u"Microsoft-Windows-USB-USBPORT",
    u"Microsoft-Windows-USB-USBHUB",
    u"Microsoft-Windows-USB-USBXHCI Default",
    u"Microsoft-Windows-USB-UCX Default,PartialDataBusTrace,StateMachine",
    u"Microsoft-Windows-USB-USBHUB3 Default,PartialDataBusTrace,StateMachine",
};

}  // namespace

// "C:\50%off" becomes "C:\50%%off", which the batch reads back as a single percent sign. Apply it
// once only, as a second pass would double the signs again.
std::u16string BatchLiteral(const std::u16string& text) {
  std::u16string literal;
  for (char16_t unit : text) {
    literal.push_back(unit);
    if (unit == u'%') literal.push_back(u'%');
  }
  return literal;
}

std::vector<std::u16string> StartBatchLines(const OsStartItems& items, const std::u16string& osFolder,
                                            const std::u16string& programFolder, const std::u16string& traceView) {
  const std::u16string o = BatchLiteral(osFolder);
  std::vector<std::u16string> lines;
  if (items.driver) {
    // "-cir 10" makes the log circular with a 10 MB limit, so a long collection overwrites its
    // oldest driver events.
    lines.push_back(u"tracelog.exe -b 64 -cir 10 -start wmbclv -ft 0 -guid #{c5aa495b-8432-4de5-9d7c-8afc7d3b522a} "
                    u"-flag 0x7FFFFFFF -level 5 -f " + o + u"\\wmbclv.etl");
  }
  if (items.usbTrace) {
    // A session left from an earlier collection would make the create fail, so it is stopped and
    // deleted first. When there is none these two lines fail, and the batch goes on.
    lines.push_back(u"logman stop -n usbtrace");
    lines.push_back(u"logman delete -n usbtrace");
    // At most 640 buffers of 128 KB, which is 80 MB of memory for the session.
    lines.push_back(u"logman create trace -n usbtrace -o " + o + u"\\usbtrace.etl -nb 128 640 -bs 128");
    for (const char16_t* provider : kUsbTraceProviders) {
      lines.push_back(std::u16string(u"logman update trace -n usbtrace -p ") + provider);
    }
    lines.push_back(u"logman start -n usbtrace");
  }
  if (items.acpi) {
    lines.push_back(u"logman stop acpitrace");
    lines.push_back(u"logman delete acpitrace");
    lines.push_back(u"logman create trace -n acpitrace -o " + o + u"\\acpi.etl");
    lines.push_back(u"logman update acpitrace -p {c514638f-7723-485b-bcfc-96565d735d4a} 0xFFFFFFFF");
    lines.push_back(u"logman update acpitrace -p {DAB01D4D-2D48-477D-B1C3-DAAD0CE6F06B} 0xFFFFFFFF");
    lines.push_back(u"logman start acpitrace");
  }
  if (items.bootTrace) {
    // The boot trace names its output file without a folder, so its lines stand between this cd
    // and the one back to the program folder. An autosession is started by Windows at boot, which
    // is why no start line follows.
    lines.push_back(u"cd " + o);
    lines.push_back(u"logman stop autosession\\UsbBootTrace -ets");
    lines.push_back(u"logman delete autosession\\UsbBootTrace -ets");
    lines.push_back(u"logman create trace autosession\\UsbBootTrace -o UsbBootTrace.etl -max 30 -nb 128 640 -bs 128 -ets");
    for (const char16_t* provider : kBootTraceProviders) {
      lines.push_back(std::u16string(u"logman update autosession\\UsbBootTrace -ets -p ") + provider);
    }
    lines.push_back(u"cd " + BatchLiteral(programFolder));
  }
  // Added as it stands, so the caller must already have doubled any percent sign in it.
  if (!traceView.empty()) lines.push_back(traceView);
  if (items.usbPcap) {
    lines.push_back(u"taskkill /IM USBPcapCMD.exe /F");
    // USBPcapCMD keeps running until the stop batch kills it, and the start batch waits with it. A
    // line added after this one would not run before STOP.
    lines.push_back(u"\"c:\\Program Files\\USBPcap\\USBPcapCMD.exe\" -d \\\\.\\USBPcap1 -o " + o + u"\\USBPCAPlogs.pcap");
  }
  return lines;
}

std::vector<std::u16string> StopBatchLines(const OsStopItems& items, const std::u16string& osFolder,
                                           const std::u16string& logFolder, const std::u16string& traceView) {
  const std::u16string o = BatchLiteral(osFolder);
  const std::u16string l = BatchLiteral(logFolder);
  std::vector<std::u16string> lines;
  if (items.events) {
    lines.push_back(u"wevtutil.exe epl Microsoft-Windows-WWAN-SVC-Events/Operational " + o + u"\\WWAN_SVC-Events.evtx");
    lines.push_back(u"wevtutil.exe epl system  " + o + u"\\Windows-System-Events.evtx");
    // This line creates the text file anew and the next appends to it, so the two cannot change
    // places.
    lines.push_back(u"ipconfig /all > " + o + u"\\netsh-ipconfig-all.txt");
    lines.push_back(u"netsh m s i >> " + o + u"\\netsh-ipconfig-all.txt");
  }
  if (items.acpi) {
    lines.push_back(u"logman stop acpitrace");
    lines.push_back(u"logman delete acpitrace");
  }
  if (items.usbTrace) {
    lines.push_back(u"logman stop -n usbtrace");
    lines.push_back(u"logman delete -n usbtrace");
  }
  if (items.bootTrace) {
    lines.push_back(u"logman stop autosession\\UsbBootTrace -ets");
    lines.push_back(u"logman delete autosession\\UsbBootTrace -ets");
  }
  if (items.usbPcap) lines.push_back(u"taskkill /IM USBPcapCMD.exe /F");
  if (items.driver) lines.push_back(u"tracelog.exe -stop wmbclv");
  if (!traceView.empty()) lines.push_back(traceView);
  if (items.packageLogs) {
    // For C:\Logs\Run7 the archive is C:\Logs\Run7\Run7.zip. WriteAndRunStopBatch builds the same
    // path again for CheckPackaging, so both must change together.
    std::u16string line = u"7z.exe a " + l + u"\\" + BatchLiteral(LastPathComponent(logFolder)) + u".zip " + l;
    // The single percent signs are meant: the batch has to expand this variable, which the caller
    // sets under the same condition.
    if (items.zipPassword) line += u" -p%" + platform::text::Utf8ToUtf16(kZipPasswordVariable) + u"%";
    lines.push_back(std::move(line));
  }
  lines.push_back(u"start \"\" " + l);
  return lines;
}

// The folder is not passed through BatchLiteral, because no batch reads this command and a doubled
// percent sign would name another folder.
std::u16string WwanStartCommand(const std::u16string& osFolder) {
  return u"netsh trace start wwan_dbg capture=yes report=yes persist=yes tracefile=" + osFolder + u"\\Nettrace_wwan.etl";
}

}  // namespace quorvane
