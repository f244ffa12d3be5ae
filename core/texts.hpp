#pragma once
// Every Korean text of the native side, in one place. Grouped by the module that shows it.

namespace parvel::texts {

// Start-up
inline constexpr const char* kStartFailed = "Parvel 앱을 시작하지 못했어요";

// Loopback listener (browser returns)
inline constexpr const char* kLoopbackBindFailed = "이 PC 안의 수신 주소를 열지 못했어요: ";
inline constexpr const char* kLoopbackTimeout = "시간 안에 끝나지 않았어요. 다시 해 주세요.";
inline constexpr const char* kLoopbackWrongTokenTitle = "다른 시도의 결과예요";
inline constexpr const char* kLoopbackWrongTokenMessage = "앱에서 다시 시작해 주세요.";
inline constexpr const char* kLoopbackPageFooter = "이 창은 닫아도 돼요.";

// Settings file (each followed by the system's error text)
inline constexpr const char* kSettingsFolderFailed = "설정 폴더를 만들지 못했어요: ";
inline constexpr const char* kSettingsWriteFailed = "설정을 저장하지 못했어요: ";

}  // namespace parvel::texts
