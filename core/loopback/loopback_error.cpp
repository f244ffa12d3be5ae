#include "core/loopback/loopback_error.hpp"

#include "core/texts.hpp"

namespace parvel::loopback {

std::string LoopbackError::to_string() const {
    switch (kind) {
        case Kind::Bind: return std::string(texts::kLoopbackBindFailed) + detail;
        case Kind::Timeout: return texts::kLoopbackTimeout;
    }
    return texts::kLoopbackTimeout;
}

}  // namespace parvel::loopback
