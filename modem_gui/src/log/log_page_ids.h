// Control, timer and dialog ids of the log page (dialog 104).
#pragma once

namespace quorvane::log_page {

inline constexpr int kDialog = 104;
inline constexpr int kFrame = 1104;
inline constexpr int kLogPath = 1002;
inline constexpr int kChoosePath = 1003;
inline constexpr int kPackageLogs = 1125;
inline constexpr int kZipPasswordLabel = 1126;
inline constexpr int kZipPassword = 1127;
inline constexpr int kOsGroup = 1074;
inline constexpr int kUsbPcap = 1004;
inline constexpr int kUsbTrace = 1011;
inline constexpr int kDriver = 1010;
inline constexpr int kEvents = 1013;
inline constexpr int kAcpi = 1061;
inline constexpr int kBootTrace = 1114;
inline constexpr int kOcam = 1162;
inline constexpr int kWwan = 1169;
inline constexpr int kModemGroup = 1099;
inline constexpr int kBpLog = 1098;
inline constexpr int kSplitSizeLabel = 1170;
inline constexpr int kSplitSize = 1171;
inline constexpr int kLogLevelLabel = 1146;
inline constexpr int kLogLevel = 1143;
inline constexpr int kConfigXsystrace = 1144;
inline constexpr int kCoredumpLog = 1100;
inline constexpr int kServiceText = 1113;
inline constexpr int kStepsLabel = 1065;
inline constexpr int kSteps = 1062;
inline constexpr int kStart = 1008;
inline constexpr int kStop = 1012;
inline constexpr int kProgress = 1102;
inline constexpr int kInProgress = 1103;
inline constexpr int kStopping = 1165;
inline constexpr int kBpSizeLabel = 1163;
inline constexpr int kBpSize = 1164;
inline constexpr int kOsSizeLabel = 1166;
inline constexpr int kOsSize = 1167;
// Built hidden for features the page does not show.
inline constexpr int kTraceView = 1148;
inline constexpr int kAtCclk = 1149;
// Never in the dialog: always read as unticked.
inline constexpr int kNetwork = 1009;
inline constexpr int kScreenRecord = 1101;

inline constexpr int kTimerProgress = 66;
inline constexpr int kTimerModemSize = 67;
inline constexpr int kTimerOsSize = 68;
inline constexpr int kTimerEnableStop = 69;
inline constexpr int kTimerStopDone = 70;
// Polls the stop batch until it has ended, to tell an archive that was not made.
inline constexpr int kTimerPackaging = 74;

}  // namespace quorvane::log_page
