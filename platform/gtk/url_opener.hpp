#pragma once
// Opens an https URL with the system's default handler through GIO: no shell, no named browser.
#include "app/platform_ports.hpp"

namespace parvel::host {

class GioUrlOpener final : public UrlOpener {
public:
    PlatformError open(const std::string& url) override;
};

}  // namespace parvel::host
