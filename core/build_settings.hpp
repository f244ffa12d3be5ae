#pragma once
// Values fixed when the program is built (CMake cache variables). They are defined in one generated
// source file, so changing one recompiles that file alone.
#include <string_view>

namespace parvel::build {

extern const std::string_view kVersion;       // the program's version, "0.2.2"
extern const std::string_view kServerOrigin;  // the Parvel server's https origin
extern const std::string_view kSecondOrigin;  // the service's second origin (second update endpoint)
extern const std::string_view kDiscordWebHost;
extern const std::string_view kChzzkWebHost;
extern const std::string_view kInstallerKind;  // how this copy is installed ("deb"); empty when unknown

}  // namespace parvel::build
