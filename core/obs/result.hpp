#pragma once
#include "core/obs/error.hpp"

#include <boost/system/result.hpp>

namespace parvel::obs {

template <class T>
using ObsResult = boost::system::result<T, ObsError>;

// Lets ObsResult<T>::value() report a failure.
[[noreturn]] void throw_exception_from_error(const ObsError& e, const boost::source_location& loc);

}  // namespace parvel::obs
