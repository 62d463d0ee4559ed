// The mail thread: gathers the trace files (zipped into one archive, or one by one), writes a
// body with the device's identity and hands the message to the user's mail client, then
// reports its result to the trace dispatcher. One per process until the dispatcher deletes it.
#pragma once

#include <deque>
#include <string>

#include "Mendrake/CTString.h"
#include "Mendrake/CThread.h"
#include "platform/ui/window.h"

class CEmail : public CThread {
 public:
  // Mail results of eEmailFinished and uiEmailFinished.
  static constexpr int kHandedToClient = 0;
  static constexpr int kNoTraceFiles = 1;  // also when the archive of them could not be written
  static constexpr int kMailNotAvailable = 2;

  static CEmail* GetInstance();
  static CEmail* Existing();
  static void DeleteInstance();
  ~CEmail() override;

  void SetSingleFile(const CTString& file) { m_singleFile = file; }
  void SetOwnerWindow(HWND window) { m_hOwner = window; }

 protected:
  void Run() override;

 private:
  CEmail();

  // The mail's result, once the files are gathered and the message handed over.
  int SendTraceFiles();
  // Zips the files into the archive; a failed zip leaves no archive behind.
  static bool ZipTraceFiles(std::deque<CTString>& files, CTString archive);
  bool MakeFileList(const std::u16string& pattern);
  static CTString MakeBody();

  std::deque<CTString> m_fileList;
  HWND m_hOwner = nullptr;
  CTString m_singleFile;
};
