#pragma once
// Every Korean text of the native side, in one place. Grouped by the module that shows it.

namespace parvel::texts {

// Start-up
inline constexpr const char* kStartFailed = "Parvel 앱을 시작하지 못했어요";

}  // namespace parvel::texts
