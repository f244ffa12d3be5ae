#pragma once
// The cached connection to OBS: the client together with the endpoint it was opened for.
#include "core/obs/client.hpp"

#include <chrono>

namespace parvel::obs {

struct ObsConnection {
    ObsEndpoint endpoint;  // host, port and password it was opened with
    ObsClient client;
};

// Time limits of the OBS slot; tests shorten them.
struct ObsLimits {
    std::chrono::milliseconds ping{3000};      // a cached connection's GetVersion
    std::chrono::milliseconds open{6000};      // opening a new connection, handshake included
    std::chrono::milliseconds request{10000};  // every request after the handshake
};

}  // namespace parvel::obs
