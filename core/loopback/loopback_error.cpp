/*
 * Maps each LoopbackError kind to the text the user reads, and lets a failed result's value()
 * throw std::runtime_error carrying that text.
 */
#include "core/loopback/loopback_error.hpp"

#include "core/texts.hpp"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace parvel::loopback {

std::string LoopbackError::to_string() const {
    switch (kind_) {
        case Kind::Bind: return std::string(texts::kLoopbackBindFailed) + detail_;
        case Kind::Timeout: return texts::kLoopbackTimeout;
    }
    // Reached only for a kind value outside the enumerators, which falls back to the timeout text.
    return texts::kLoopbackTimeout;
}

void throw_exception_from_error(const LoopbackError& e, const boost::source_location& loc) {
    boost::throw_exception(std::runtime_error(e.to_string()), loc);
}

}  // namespace parvel::loopback
