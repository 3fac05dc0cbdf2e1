// The failure of an output: a file that cannot be created, written or named.
#pragma once

#include <stdexcept>

namespace VelkorHost {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace VelkorHost
