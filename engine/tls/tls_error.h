// Errors of the tls layer are values: a text for the user that names the file and what is wrong.
#pragma once

#include <string>
#include <variant>

namespace marrowin::tls {

struct TlsError {
    std::string message;
};

// A result or the reason there is none (std::expected is C++23).
template <class T>
using Outcome = std::variant<T, TlsError>;

}  // namespace marrowin::tls
