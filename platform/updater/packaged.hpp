#pragma once
// The updater's settings as this build packages them.
#include "core/update/check.hpp"

namespace parvel::updater {

// The two endpoints ("/download/latest.json" on the server's origin, then on the service's second
// origin), the public key, the installer kind and the running version. A test build takes the
// endpoints from PARVEL_TEST_UPDATE_ENDPOINTS (separated by spaces) when it is set.
update::UpdaterSettings packaged_settings();

}  // namespace parvel::updater
