// The tag of every message site of the run. The values only tell the sites apart in the run
// log; no reader gives them a meaning.
#pragma once

namespace app::site {

// Device check.
inline constexpr int kEntryDot = 1101;
inline constexpr int kEntryLoad = 1102;
inline constexpr int kInvalidBinary = 1103;
inline constexpr int kParseFail = 1104;
inline constexpr int kChecking = 1105;
inline constexpr int kTargetStar = 1106;
inline constexpr int kTargetHash = 1107;
inline constexpr int kTargetFound = 1108;
inline constexpr int kNotFoundRom = 1109;
inline constexpr int kNotFound = 1110;
inline constexpr int kFind = 1111;
inline constexpr int kCheckRom = 1112;
inline constexpr int kCheckNoNeed = 1113;
inline constexpr int kCheckReady = 1114;
inline constexpr int kClickUpdate = 1115;
inline constexpr int kLastUpdateInterrupted = 1116;

// Package checks at the start.
inline constexpr int kPackageNote = 1151;
inline constexpr int kPackageRefused = 1152;

// Update request.
inline constexpr int kNoCamera = 1201;
inline constexpr int kNoInitial = 1202;
inline constexpr int kFreeVersion = 1203;
inline constexpr int kNoNeed = 1204;
inline constexpr int kPreview = 1205;
inline constexpr int kUnknownFlash = 1206;
inline constexpr int kFlashTooSmallBoot = 1207;
inline constexpr int kFlashTooSmall = 1208;
inline constexpr int kUnknownIc = 1209;
inline constexpr int kProtected = 1210;
inline constexpr int kUnlockFail = 1211;

// Worker and download.
inline constexpr int kStartDownload = 1301;
inline constexpr int kResultText = 1302;
inline constexpr int kRetryWait = 1303;
inline constexpr int kStopRetry = 1304;
inline constexpr int kUnknownFlashType = 1305;
inline constexpr int kResetDevice = 1306;
inline constexpr int kSkipReset = 1307;
inline constexpr int kDownloadFinished = 1308;

// Timers.
inline constexpr int kFinishLine = 1401;
inline constexpr int kPluginStart = 1402;
inline constexpr int kPluginDone = 1403;
inline constexpr int kStartRetry = 1404;
inline constexpr int kEnableAuto = 1405;

// Window.
inline constexpr int kMessageBox = 1501;

}  // namespace app::site
