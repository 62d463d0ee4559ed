#include "CEmail.h"

#include "CMapi.h"
#include "CTraceDispatch.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "SingletonSlot.h"
#include "SollwickLog.h"
#include "Sollwick/Sollwick.h"
#include "TraceFileNames.h"
#include "TraceFolder.h"
#include "TraceLibraryState.h"
#include "TraceLibraryTimings.h"

namespace {

SingletonSlot<CEmail> g_instance;

// The remembered trace files still on disk: a file the user deleted since is no trace to mail.
std::deque<CTString> RememberedFilesOnDisk() {
  std::deque<CTString> onDisk;
  for (CTString file : ProcessTraceState().RememberedFiles()) {
    if (CFileIo::FileExists(static_cast<const char*>(file))) onDisk.push_back(file);
  }
  return onDisk;
}

// The remembered trace files on disk, else every file of the pattern.
std::deque<CTString> TraceFilesToMail(const std::u16string& pattern) {
  std::deque<CTString> files = RememberedFilesOnDisk();
  if (!files.empty()) return files;
  for (const std::string& file : FilesMatching(pattern)) files.emplace_back(file);
  if (files.empty()) SOLLWICK_LOG_ERROR("No Files found matching %S", pattern.c_str());
  return files;
}

}  // namespace

CEmail* CEmail::GetInstance() {
  return g_instance.GetOrMake([] { return new CEmail(); });
}

CEmail* CEmail::Existing() { return g_instance.Get(); }

void CEmail::DeleteInstance() { delete g_instance.Take(); }

CEmail::CEmail() : CThread(GetTraceLibraryTimings().mailStartPauseMs) {}

CEmail::~CEmail() { StopThread(); }

void CEmail::Run() {
  SOLLWICK_LOG_TRACE("**** Start Send Email ****");
  const int result = SendTraceFiles();
  if (CTraceDispatch* dispatcher = CTraceDispatch::Existing()) dispatcher->ErrorNotify(eEmailFinished, result);
  SOLLWICK_LOG_TRACE("**** Email finished %d ****", result);
}

int CEmail::SendTraceFiles() {
  const std::u16string folder = Parvell::GetTraceDir();
  DEVICE_INFORMATION info;
  Sollwick::GetDeviceInformation(&info);

  TraceLibraryState& state = ProcessTraceState();
  {
    std::lock_guard lock(state.lock);
    if (!m_singleFile.IsEmpty()) state.zipFlag = false;
  }
  const bool zip = [&] {
    std::lock_guard lock(state.lock);
    return state.zipFlag;
  }();
  const std::u16string pattern = trace_names::TracePattern(folder, info.m_TraceFormat);
  const CTString archive = CTString(folder) + u"\\Trace.zip";

  bool found = false;
  if (folder.empty() && m_singleFile.IsEmpty()) {
    // Without a configured folder the archive and the search would be at the root of the drive.
    SOLLWICK_LOG_ERROR("No trace folder is configured");
  } else if (zip) {
    // Traces written to paths of their own leave the trace folder unmade; the archive goes there.
    MakeTraceFolder(static_cast<std::string>(CTString(folder)));
    std::deque<CTString> files = TraceFilesToMail(pattern);
    found = !files.empty();
    if (found && !ZipTraceFiles(files, archive)) return kNoTraceFiles;
  } else {
    found = MakeFileList(pattern);
  }
  if (!found) {
    SOLLWICK_LOG_ERROR("No trace files found");
    return kNoTraceFiles;
  }

  CMapi mapi;
  SOLLWICK_LOG_TRACE("m_bMailAvail[%d]", CMapi::m_bMailAvail ? 1 : 0);
  if (!CMapi::m_bMailAvail) {
    SOLLWICK_LOG_ERROR("Mapi not loaded");
    return kMailNotAvailable;
  }
  mapi.SetSubject(CTString(Parvell::GetEmailSubject()));
  mapi.SetBody(MakeBody());
  mapi.SendTo(CTString(Parvell::GetEmailAddr()));
  if (zip) {
    mapi.Attach(archive, CTString());
  } else {
    for (const CTString& file : m_fileList) mapi.Attach(file, CTString());
  }
  // A failed or cancelled hand-over is only logged: the mail counts as handed to the client.
  mapi.Send(m_hOwner);
  return kHandedToClient;
}

CTString CEmail::MakeBody() {
  DEVICE_INFORMATION info;
  Sollwick::GetDeviceInformation(&info);
  // Each resource text is copied at once: the next lookup reuses its buffer.
  const CTString labels[] = {CTString(Parvell::GetResourceString(3)),   CTString(Parvell::GetResourceString(4)),
                             CTString(Parvell::GetResourceString(5)),   CTString(Parvell::GetResourceString(102)),
                             CTString(Parvell::GetResourceString(103)), CTString(Parvell::GetResourceString(104))};
  CTString body;
  body.Format(u"%s %s\n%s %s\n%s %s\n%s %s\n%s %s\n%s %s\n", static_cast<const char16_t*>(labels[0]),
              static_cast<const char16_t*>(info.m_Model), static_cast<const char16_t*>(labels[1]),
              static_cast<const char16_t*>(info.m_FirmwareInfo), static_cast<const char16_t*>(labels[2]),
              static_cast<const char16_t*>(info.m_DeviceId), static_cast<const char16_t*>(labels[3]),
              static_cast<const char16_t*>(info.m_ProviderName), static_cast<const char16_t*>(labels[4]),
              static_cast<const char16_t*>(info.m_ProviderCountry), static_cast<const char16_t*>(labels[5]),
              static_cast<const char16_t*>(info.m_ProviderId));
  return body;
}

bool CEmail::ZipTraceFiles(std::deque<CTString>& files, CTString archive) {
  CZipit zipper;
  if (zipper.Zip(files, archive, false)) return true;
  // A full disk leaves an empty or partial archive: no mail goes out with it, and no later
  // mail finds it in the folder.
  SOLLWICK_LOG_ERROR("%s could not be written; nothing is mailed", static_cast<const char*>(archive));
  CFileIo::DeleteFileW(static_cast<const char*>(archive));
  return false;
}

bool CEmail::MakeFileList(const std::u16string& pattern) {
  if (!m_singleFile.IsEmpty()) {
    m_fileList = {m_singleFile};
    return true;
  }
  m_fileList = TraceFilesToMail(pattern);
  return !m_fileList.empty();
}
