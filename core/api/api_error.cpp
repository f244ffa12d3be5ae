/*
 * Gives each ApiError the text the user reads, and throws that text as std::runtime_error when
 * boost::system::result reports a failure.
 */
#include "core/api/api_error.hpp"

#include "core/texts.hpp"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace parvel::api {

std::string ApiError::to_string() const {
    switch (kind_) {
        case Kind::Unauthorized:
        case Kind::Server: return detail_;
        // Network and Decode put the detail after a prefix and close it with a parenthesis.
        case Kind::Network: return texts::kApiNetworkPrefix + detail_ + ")";
        case Kind::Decode: return texts::kApiDecodePrefix + detail_ + ")";
        case Kind::NotLoggedIn: return texts::kApiNotLoggedIn;
    }
    return detail_;
}

void throw_exception_from_error(const ApiError& e, const boost::source_location& loc) {
    boost::throw_exception(std::runtime_error(e.to_string()), loc);
}

}  // namespace parvel::api
