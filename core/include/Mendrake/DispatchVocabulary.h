// The dispatcher vocabulary shared by the firmware and trace libraries and their front ends:
// command codes, parameter keys, device events (carried by command 200) and UI-event codes.
#pragma once

// Plain integer constants that label dispatcher messages and their parameters. Each enum is its
// own number space, and the same number recurs across them: 2 is a command, a parameter key, a
// device event and a UI event. DispatchObj takes codes and keys as int, so the compiler accepts a
// constant from the wrong enum. Code 0 marks a free pooled message, so no command or UI event uses
// it.
enum eDispatchCmd {
  cmdDetectDevice = 1,
  cmdGetDeviceInfo = 2,
  cmdStartTrace = 50,
  cmdStopTrace = 52,
  cmdSetTraceLevel = 53,
  cmdChangeTraceLocation = 54,
  cmdEmailTraceLogs = 55,
  cmdStopEmail = 56,
  cmdUpdateFirmware = 101,
  cmdAddFirmware = 103,
  cmdDeleteFirmware = 105,
  cmdSetIsUpdateValue = 111,
  cmdNotify = 200,
  cmdDispatchError = 301,
};

// A message holds one parameter per key, so two values sent together need two different keys.
enum eDispatchParam {
  prmEvent = 0,
  prmTraceLevel = 1,
  prmTraceLocation = 2,
  prmText = 3,
  prmModel = 4,
  prmDeviceId = 5,
  prmResult = 6,
  prmProviderName = 7,
  prmProviderCountry = 8,
  prmProviderId = 9,
  prmIMSI = 10,
  prmSIMLocked = 11,
  prmTraceFileSize = 12,
  prmTraceFormat = 13,
  prmFirmwareList = 14,
  prmFwField1 = 15,
  prmFwField2 = 16,
  prmFwField3 = 17,
  prmFwField4 = 18,
  prmFwField5 = 19,
  prmFwField6 = 20,
  prmFwField7 = 21,
  prmCheckProvider = 22,
  prmValue = 23,
  prmPercent = 24,
  prmRefusalCode = 25,
  prmPointer = 26,
  prmForce = 27,
  prmUpdateValue = 28,
};

// Zero is a real event here, so a missing event shows only in GetParam returning false.
enum eDispatchEvent {
  eDeviceArrived = 0,
  eDeviceSeenNotTaken = 1,
  eDeviceRemoved = 2,
  eDeviceChanged = 3,
  eStopTraceRequest = 20,
  eUpdateProgress = 30,
  eUpdateRefused = 31,
  eRecommendationReady = 32,
  eEmailFinished = 56,
  eUpdateFinished = 106,
  eDownloadStarted = 110,
  eTraceError = 301,
};

// Some numbers match the device event, as 106 does, but progress is 30 there and 100 here, so
// translate by name.
enum UIEvent {
  uiDeviceInformation = 2,
  uiTraceStarted = 50,
  uiTraceFileSize = 51,
  uiTraceStopped = 52,
  uiEmailFinished = 56,
  uiUpdateProgress = 100,
  uiFirmwareList = 102,
  uiFirmwareListChanged = 104,
  uiUpdateFinished = 106,
  uiUpdateRefused = 107,
  uiRecommendation = 108,
  uiDownloadStarted = 110,
  uiUpdateValue = 111,
};

// Errors that the device library queues with CCmdQue::DispatchError.
enum eDispatchError {
  errTraceNotStarted = 7,
  errGenericModemFailure = 8,
};
