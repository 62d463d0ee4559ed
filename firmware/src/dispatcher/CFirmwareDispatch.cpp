/*
 * Carries out firmware commands one at a time by their code and answers the user interface with
 * events. Device and list queries go to the CVarnholt core, additions and deletions to the
 * firmware file functions, and an update to CUpdateFirmwareThread. News of devices and updates
 * comes in as cmdNotify commands and is translated into interface events. The firmware list
 * travels as a pointer to one shared deque, so each refresh changes what earlier receivers of that
 * pointer see.
 */
#include "Varnholt/CFirmwareDispatch.h"

#include <memory>
#include <mutex>

#include "Varnholt/CVarnholt.h"
#include "api/module_state.h"
#include "database/DataLog.h"
#include "dispatcher/delivered_recommendations.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

// The text under `key`, or false when the command lacks it.
bool ReadText(const DispatchObj& obj, int key, CTString* text) {
  CParmObj parm;
  if (!obj.GetParam(key, &parm)) {
    return false;
  }
  *text = parm;
  return true;
}

}  // namespace

// One list for the whole process, built on the first call. Its address goes out with
// uiFirmwareList, so it has to outlive the event.
std::deque<FIRMWARE_INFORMATION>& FirmwareListOfUIEvent() {
  static std::deque<FIRMWARE_INFORMATION> list;
  return list;
}

CFirmwareDispatch::CFirmwareDispatch(DWORD startPauseMs) : CDispatchHandler(startPauseMs) { Start(); }

CFirmwareDispatch::~CFirmwareDispatch() {
  StopAndDrain();
  // Comes after the stop, so that recommendations adopted by commands handled until then are
  // dropped as well.
  delivered_recommendations::Clear();
}

// Takes over any recommendation first, then acts on the command only in front-end mode; in other
// modes the command is just released.
void CFirmwareDispatch::ProcessCmd(DispatchObj* obj) {
  // An event 32 hands the dispatcher a copy of the recommendation, executed or not.
  delivered_recommendations::AdoptFrom(*obj);
  if (module_state::Mode() == AppModeFrontEnd) {
    switch (obj->GetCode()) {
      case cmdDetectDevice:
      case cmdGetDeviceInfo:
        GetDeviceInfo();
        break;
      // Accepted without effect, so it does not end up in the error log as an invalid code.
      case 100:
        break;
      case cmdUpdateFirmware:
        UpdateFirmware(obj);
        break;
      case cmdAddFirmware:
        AddFirmware(obj);
        break;
      case cmdDeleteFirmware:
        DeleteFirmware(obj);
        break;
      case cmdSetIsUpdateValue: {
        CParmObj value;
        if (!obj->GetParam(prmUpdateValue, &value)) {
          // A missing value is sent on as empty text, so the interface still gets its event.
          value = CParmObj(u"");
        }
        SendUIEvent(uiUpdateValue, prmUpdateValue, value);
        break;
      }
      case cmdNotify:
        OnNotify(obj);
        break;
      default:
        Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "CFirmwareDispatch::ProcessCmd", __FILE__,
                             __LINE__, "Not a valid Event Id - %d", obj->GetCode());
        break;
    }
  }
  // Reached by every branch, so the handlers can return early without releasing the command, and
  // must not keep `obj` beyond their return.
  obj->Clear();
  ReleaseCmdDispatchObj(obj);
}

// Answers with two events, the device information and then the firmware list. The list follows
// even when no device information could be had.
void CFirmwareDispatch::GetDeviceInfo() {
  DEVICE_INFORMATION information;
  bool filled = false;
  if (CVarnholt* core = CVarnholt::GetInstance(); core != nullptr) {
    filled = core->GetDeviceInformation(&information);
  } else {
    FW_DATA_LOG_ERROR("Varnholt is not initialized.");
  }
  if (DispatchObj* event = GetUIDispatchObject(); event != nullptr) {
    event->SetCode(uiDeviceInformation);
    // Result 0 comes with the fields; result 1 comes alone, so a receiver has to look at the
    // result first.
    if (filled) {
      event->SetParam(prmModel, information.m_Model);
      event->SetParam(prmFwField1, information.m_FirmwareInfo);
      event->SetParam(prmDeviceId, information.m_DeviceId);
      event->SetParam(prmProviderName, information.m_ProviderName);
      event->SetParam(prmProviderCountry, information.m_ProviderCountry);
      event->SetParam(prmProviderId, information.m_ProviderId);
      event->SetParam(prmIMSI, information.m_IMSI);
      event->SetParam(prmSIMLocked, information.m_bSIMLocked);
      event->SetParam(prmResult, 0);
    } else {
      event->SetParam(prmResult, 1);
    }
    SendUIDispatchEvent(event, false);
  }
  SendFirmwareList();
}

void CFirmwareDispatch::SendFirmwareList() {
  std::deque<FIRMWARE_INFORMATION>& list = FirmwareListOfUIEvent();
  // Emptied before the core is asked, so without a core the interface gets an empty list instead
  // of the rows of last time.
  list.clear();
  if (CVarnholt* core = CVarnholt::GetInstance(); core != nullptr) {
    core->GetListOfAvailableFirmwareFiles(&list);
  } else {
    FW_DATA_LOG_ERROR("Varnholt is not initialized.");
  }
  if (DispatchObj* event = GetUIDispatchObject(); event != nullptr) {
    event->SetCode(uiFirmwareList);
    event->SetParam(prmFirmwareList, static_cast<void*>(&list));
    SendUIDispatchEvent(event, true);
  }
}

// Sends an event with a single parameter; when no event object is to be had, the event is dropped
// silently.
void CFirmwareDispatch::SendUIEvent(int code, int key, const CParmObj& value) {
  DispatchObj* event = GetUIDispatchObject();
  if (event == nullptr) {
    return;
  }
  event->SetCode(code);
  event->SetParam(key, value);
  SendUIDispatchEvent(event, false);
}

void CFirmwareDispatch::StartTrace(DispatchObj*) {}

void CFirmwareDispatch::StopTrace(DispatchObj*) {}

void CFirmwareDispatch::DetectDevice() { GetDeviceInfo(); }

void CFirmwareDispatch::UpdateFirmware(DispatchObj* obj) {
  CTString mcc, mnc, imageFile;
  // Without all three texts the command ends here, and no event tells the interface.
  if (!ReadText(*obj, prmFwField6, &mcc) || !ReadText(*obj, prmFwField7, &mnc) ||
      !ReadText(*obj, prmFwField5, &imageFile)) {
    return;
  }
  // CCmdQue always sets both flags; a command without them asks for a checked, unforced update.
  CParmObj check(true), force(false);
  obj->GetParam(prmCheckProvider, &check);
  obj->GetParam(prmForce, &force);
  CUpdateFirmwareThread* update = CUpdateFirmwareThread::GetInstance();
  // A handle that is still there counts as busy even when the thread no longer runs; the
  // eUpdateFinished notice is where the instance is deleted.
  if (update->IsRunning() || update->GetThreadHandle() != nullptr) {
    return;  // one update at a time; this command has no effect
  }
  update->SetParameters(mcc, mnc, imageFile, check.GetBoolValue(), force.GetBoolValue());
  update->StartThread();
}

void CFirmwareDispatch::OnUpdateProgress(DispatchObj* obj) {
  CParmObj percent;
  // Negative values are dropped, while 0 is passed on.
  if (obj->GetParam(prmValue, &percent) && percent.GetIntValue() >= 0) {
    SendUIEvent(uiUpdateProgress, prmPercent, CParmObj(percent.GetIntValue()));
  }
}

void CFirmwareDispatch::AddFirmware(DispatchObj* obj) {
  CTString packagePath;
  if (!ReadText(*obj, prmFwField1, &packagePath)) {
    return;
  }
  const int result = Korvo::Ostrand::Interfaces::Varnholt::AddFirmwareFile(packagePath);
  // Success shows itself as a fresh list; any other result is passed on unchanged as the code of
  // uiFirmwareListChanged.
  if (result == 0) {
    SendFirmwareList();
  } else {
    SendUIEvent(uiFirmwareListChanged, prmResult, CParmObj(result));
  }
}

void CFirmwareDispatch::DeleteFirmware(DispatchObj* obj) {
  FIRMWARE_INFORMATION firmware;
  // The order matters: entry i is filled from key prmFwField1 + i, so m_Location at index 4 takes
  // prmFwField5, the key UpdateFirmware reads its image file from. The seven keys must stay
  // consecutive.
  CTString* fields[] = {&firmware.m_OperatorName, &firmware.m_Model, &firmware.m_Version, &firmware.m_VersionTag,
                        &firmware.m_Location,     &firmware.m_MCC,   &firmware.m_MNC};
  for (int i = 0; i < 7; ++i) {
    // The return value is not looked at: a field the command lacks keeps its initial value, and
    // the removal is still tried.
    ReadText(*obj, prmFwField1 + i, fields[i]);
  }
  // The operator's name serves as its key too, both read from the same parameter.
  ReadText(*obj, prmFwField1, &firmware.m_OperatorNameKey);
  if (Korvo::Ostrand::Interfaces::Varnholt::RemoveFirmwareFile(firmware)) {
    SendFirmwareList();
  } else {
    // A failed removal gives no code of its own, so this fixed 2 is reported.
    SendUIEvent(uiFirmwareListChanged, prmResult, CParmObj(2));
  }
}

void CFirmwareDispatch::OnNotify(DispatchObj* obj) {
  CParmObj event;
  if (!obj->GetParam(prmEvent, &event)) {
    return;
  }
  CParmObj value;
  switch (event.GetIntValue()) {
    case eDeviceArrived:
    case eDeviceRemoved:
    case eDeviceChanged:
      GetDeviceInfo();
      break;
    case eUpdateProgress:
      OnUpdateProgress(obj);
      break;
    case eUpdateRefused:
      // As with the other notices that carry a value, nothing is sent when the parameter is
      // missing.
      if (obj->GetParam(prmValue, &value)) {
        SendUIEvent(uiUpdateRefused, prmRefusalCode, CParmObj(value.GetIntValue()));
      }
      break;
    case eRecommendationReady:
      if (obj->GetParam(prmPointer, &value)) {
        SendUIEvent(uiRecommendation, prmPointer, CParmObj(value.GetPtrValue()));
      }
      break;
    case eUpdateFinished:
      // Done before the interface hears of the end and even when the result is missing, so the
      // finished update does not block the next one in UpdateFirmware.
      CUpdateFirmwareThread::DeleteInstance();
      if (obj->GetParam(prmResult, &value)) {
        SendUIEvent(uiUpdateFinished, prmResult, CParmObj(value.GetIntValue()));
      }
      break;
    case eDownloadStarted:
      if (obj->GetParam(prmResult, &value)) {
        SendUIEvent(uiDownloadStarted, prmResult, CParmObj(value.GetIntValue()));
      }
      break;
    // Unknown notices are ignored without a log entry, unlike unknown command codes in ProcessCmd.
    default:
      break;
  }
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
