#pragma once
// The result of every JSON read: the value, or one line of text naming the first fault.
#include <boost/system/result.hpp>

#include <string>
#include <utility>

namespace parvel::json {

template <class T>
using Result = boost::system::result<T, std::string>;

// A failure that converts into any Result<T>; spares the in_place_error spelling at every return
// (a plain string would be ambiguous for Result<std::string>).
struct Failure {
    std::string text;
    template <class T>
    operator Result<T>() && {
        return Result<T>(boost::system::in_place_error, std::move(text));
    }
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

}  // namespace parvel::json
