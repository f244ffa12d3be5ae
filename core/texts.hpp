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

// Browser wait and sign-in
inline constexpr const char* kWaitCancelled = "취소했어요.";
inline constexpr const char* kLoginOkTitle = "로그인했어요";
inline constexpr const char* kLoginOkMessage = "이 창을 닫고 'Parvel' 앱으로 돌아가세요.";
inline constexpr const char* kLoginDeniedTitle = "아직 허용되지 않은 채널이에요";
inline constexpr const char* kLoginDeniedPageBefore = "'";
inline constexpr const char* kLoginDeniedPageAfter =
    "' 채널은 허용 목록에 없어요. 관리자에게 허용을 부탁한 뒤 앱에서 다시 로그인해 주세요.";
inline constexpr const char* kLoginDeniedBefore = "'";
inline constexpr const char* kLoginDeniedAfter =
    "' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요.";
inline constexpr const char* kLoginFailedTitle = "로그인하지 못했어요";
inline constexpr const char* kLoginErrorConfig = "서버 설정이 아직 끝나지 않았어요. 관리자에게 알려 주세요.";
inline constexpr const char* kLoginErrorServer = "서버에 저장하지 못했어요. 잠시 뒤 앱에서 다시 해 주세요.";
inline constexpr const char* kLoginErrorOther = "치지직 로그인에 실패했어요. 잠시 뒤 앱에서 다시 해 주세요.";

}  // namespace parvel::texts

namespace parvel::texts {

// Parvel server client
inline constexpr const char* kApiUnknownError = "알 수 없는 오류";
inline constexpr const char* kApiNetworkPrefix = "서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요. (";
inline constexpr const char* kApiDecodePrefix = "서버 응답을 읽지 못했어요. (";
inline constexpr const char* kApiNotLoggedIn = "먼저 로그인해 주세요.";

// Credential store: the desktop's keyring, named as GNOME names it in Korean ("키 모음")
inline constexpr const char* kSecretOpenFailed = "키 모음을 열지 못했어요: ";
inline constexpr const char* kSecretReadFailed = "키 모음에서 읽지 못했어요: ";
inline constexpr const char* kSecretSaveFailed = "키 모음에 저장하지 못했어요: ";
inline constexpr const char* kSecretDeleteFailed = "키 모음에서 지우지 못했어요: ";

// OBS (connection, requests, discovery of the local setup)
inline constexpr const char* kObsConnectPrefix =
    "OBS에 연결하지 못했어요. OBS가 켜져 있는지, 도구 → WebSocket 서버 설정에서 'WebSocket 서버 활성화'가 켜져 있는지 확인해 주세요. (";
inline constexpr const char* kObsConnectSuffix = ")";
inline constexpr const char* kObsWrongPassword =
    "OBS WebSocket 비밀번호가 틀렸어요. OBS → 도구 → WebSocket 서버 설정 → 연결 정보 표시에서 확인해 주세요.";
inline constexpr const char* kObsTimeout = "OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.";
inline constexpr const char* kObsRequestPrefix = "OBS 요청 실패: ";
inline constexpr const char* kObsTooManySameName = "같은 이름의 소스가 너무 많아요. OBS에서 이름을 정리해 주세요.";
inline constexpr const char* kObsNoSetup = "먼저 설정에서 OBS를 연결해 주세요.";
inline constexpr const char* kObsLocalNotFound =
    "이 PC에서 OBS 설정을 찾지 못했어요. OBS가 이 PC에 설치돼 있는지 확인하거나, 설정에서 '다른 PC의 OBS'로 넣어 주세요.";
inline constexpr const char* kObsServerOff =
    "OBS의 WebSocket 서버가 꺼져 있어요. OBS → 도구 → WebSocket 서버 설정에서 'WebSocket 서버 활성화'를 켜 주세요.";

// Browser helper (open_in_browser, open_link)
inline constexpr const char* kAddressNotAllowed = "열 수 없는 주소예요.";
inline constexpr const char* kBrowserFailedPrefix = "브라우저를 열지 못했어요: ";

}  // namespace parvel::texts

namespace parvel::texts {

// OBS setup, channel and crop commands
inline constexpr const char* kObsSetupUnknownMode = "알 수 없는 연결 방식이에요.";
inline constexpr const char* kObsSetupBadAddress = "OBS가 켜진 PC의 주소를 확인해 주세요. 예: 192.168.0.10";
inline constexpr const char* kObsSetupBadPort = "포트 번호를 확인해 주세요. 보통 4455예요.";
inline constexpr const char* kObsAddBadQuality = "화질을 다시 골라 주세요.";
// The name of a new browser source: this, then the channel's display name.
inline constexpr const char* kObsAddInputPrefix = "방송 - ";

// Discord link (the browser's page after the consent, and the command's failures)
inline constexpr const char* kDiscordReturnedTitle = "디스코드에서 돌아왔어요";
inline constexpr const char* kDiscordReturnedMessage = "앱에서 연결을 마무리하고 있어요. 이 창은 닫아도 돼요.";
inline constexpr const char* kDiscordDeclinedTitle = "연결을 취소했어요";
inline constexpr const char* kDiscordDeclinedPageMessage = "디스코드에서 연결을 취소했어요. 앱에서 다시 시작할 수 있어요.";
inline constexpr const char* kDiscordFailedTitle = "디스코드 연결에 실패했어요";
inline constexpr const char* kDiscordFailedPageMessage = "앱에서 다시 시작해 주세요.";
inline constexpr const char* kDiscordDeclined = "디스코드에서 연결을 취소했어요.";
inline constexpr const char* kDiscordFailed = "디스코드 연결에 실패했어요. 다시 해 주세요.";

// Voice (the bot in the user's voice channel)
inline constexpr const char* kVoiceUnknownOp = "알 수 없는 요청이에요.";

}  // namespace parvel::texts
