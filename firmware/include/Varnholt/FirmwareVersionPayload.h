// The payload of the core mediator's message 0: the database names an image file and the core
// fills in the version texts it reads through the download adapter.
#pragma once

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

// Mediator message numbers the core answers.
enum VarnholtMediatorMessage : int {
  kMsgGetFirmwareVersion = 0,  // PAYLOAD_GETFIRMWAREVERSION*
  kMsgRebootToDownload = 1,    // bool*
  kMsgShowProgress = 2,        // int*
};

struct PAYLOAD_GETFIRMWAREVERSION {
  CTString m_FilePath;    // in
  CTString m_Model;       // out: left unchanged when unreadable
  CTString m_Version;     // out: "<4>.<5>"
  CTString m_VersionTag;  // out
};

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
