/*
 * Turns method calls into command objects and posts them to the dispatcher bound with SetDispatch,
 * which has to come first. A command method takes an object with Take, adds its parameters and
 * passes it to Post. The returned bool tells whether the command was queued, not whether it has
 * run or succeeded.
 */
#include "Mendrake/CCmdQue.h"

#include "MendrakeLog.h"

CCmdQue* CCmdQue::_instance = nullptr;

// Creation takes no lock, so the first call and ReleaseInstance must not overlap with calls from
// other threads.
CCmdQue* CCmdQue::GetInstance() {
  if (_instance == nullptr) {
    _instance = new CCmdQue();
  }
  return _instance;
}

void CCmdQue::ReleaseInstance() {
  delete _instance;
  _instance = nullptr;
}

void CCmdQue::SetDispatch(CDispatchHandler* dispatcher) { m_dispatcher = dispatcher; }

// Failures are logged here and come back as null. Callers may pass that null straight to Post, so
// they guard only their SetParam calls.
DispatchObj* CCmdQue::Take(int code) {
  if (m_dispatcher == nullptr) {
    MENDRAKE_LOG_ERROR("No dispatcher is bound; command %d not queued", code);
    return nullptr;
  }
  DispatchObj* obj = m_dispatcher->GetCmdDispatchObject();
  if (obj == nullptr) {
    MENDRAKE_LOG_ERROR("No command object for command %d", code);
    return nullptr;
  }
  obj->SetCode(code);
  return obj;
}

// The null check also protects m_dispatcher: a non-null object can only come from Take, which has
// already found a dispatcher.
bool CCmdQue::Post(DispatchObj* obj) { return obj != nullptr && m_dispatcher->PostCmdDispatchEvent(obj); }

bool CCmdQue::DetectDevice() { return Post(Take(cmdDetectDevice)); }

bool CCmdQue::GetDeviceInfo() { return Post(Take(cmdGetDeviceInfo)); }

bool CCmdQue::StartTrace(const char* path) {
  DispatchObj* obj = Take(cmdStartTrace);
  // A null path leaves the parameter off, but the command is still posted.
  if (obj != nullptr && path != nullptr) {
    obj->SetParam(prmText, path);
  }
  return Post(obj);
}

bool CCmdQue::StopTrace() { return Post(Take(cmdStopTrace)); }

bool CCmdQue::SetTraceLevel(int level) {
  DispatchObj* obj = Take(cmdSetTraceLevel);
  if (obj != nullptr) {
    obj->SetParam(prmTraceLevel, level);
  }
  return Post(obj);
}

bool CCmdQue::ChangeTraceLocation(char16_t* folder) {
  DispatchObj* obj = Take(cmdChangeTraceLocation);
  if (obj != nullptr) {
    obj->SetParam(prmTraceLocation, static_cast<const char16_t*>(folder));
  }
  return Post(obj);
}

bool CCmdQue::EmailTraceLogs(const char* file) {
  DispatchObj* obj = Take(cmdEmailTraceLogs);
  if (obj != nullptr && file != nullptr) {
    obj->SetParam(prmText, file);
  }
  return Post(obj);
}

bool CCmdQue::UpdateFirmware(const char16_t* mcc, const char16_t* mnc, const char16_t* file, bool check,
                             bool force) {
  DispatchObj* obj = Take(cmdUpdateFirmware);
  if (obj != nullptr) {
    obj->SetParam(prmFwField6, mcc);
    obj->SetParam(prmFwField7, mnc);
    obj->SetParam(prmFwField5, file);
    obj->SetParam(prmCheckProvider, check);
    obj->SetParam(prmForce, force);
  }
  return Post(obj);
}

bool CCmdQue::AddFirmware(const char16_t* path) {
  DispatchObj* obj = Take(cmdAddFirmware);
  if (obj != nullptr) {
    obj->SetParam(prmFwField1, path);
  }
  return Post(obj);
}

bool CCmdQue::DeleteFirmware(const char16_t* field1, const char16_t* field2, const char16_t* field3,
                             const char16_t* field4, const char16_t* field5, const char16_t* field6,
                             const char16_t* field7) {
  DispatchObj* obj = Take(cmdDeleteFirmware);
  if (obj != nullptr) {
    const char16_t* fields[] = {field1, field2, field3, field4, field5, field6, field7};
    for (int i = 0; i < 7; ++i) {
      // Relies on the seven field ids being consecutive: field3, at index 2, goes to prmFwField1 +
      // 2.
      obj->SetParam(prmFwField1 + i, fields[i]);
    }
  }
  return Post(obj);
}

bool CCmdQue::SetIsUpdateValue(bool value) {
  DispatchObj* obj = Take(cmdSetIsUpdateValue);
  if (obj != nullptr) {
    obj->SetParam(prmUpdateValue, value);
  }
  return Post(obj);
}

bool CCmdQue::Notify(int event, int value) {
  DispatchObj* obj = Take(cmdNotify);
  if (obj != nullptr) {
    obj->SetParam(prmEvent, event);
    // A negative value means "no value": 0 is attached as a parameter, while -1 sends the event
    // alone.
    if (value >= 0) {
      obj->SetParam(prmValue, value);
    }
  }
  return Post(obj);
}

// Passing nullptr picks this overload, while a literal 0 picks the int one and is sent as a value.
bool CCmdQue::Notify(int event, void* payload) {
  DispatchObj* obj = Take(cmdNotify);
  if (obj != nullptr) {
    obj->SetParam(prmEvent, event);
    if (payload != nullptr) {
      obj->SetParam(prmPointer, payload);
    }
  }
  return Post(obj);
}

bool CCmdQue::DispatchError(int error) {
  // Refused before an object is taken, so there is nothing to give back. An error of 0 is still
  // posted.
  if (error < 0) {
    return false;
  }
  DispatchObj* obj = Take(cmdDispatchError);
  if (obj != nullptr) {
    obj->SetParam(prmResult, error);
  }
  return Post(obj);
}
