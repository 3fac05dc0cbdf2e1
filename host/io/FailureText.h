// The words for an exception that ends a record: its message, except where
// RDKit's internal checks fail, whose messages are code (an expression of its
// sources) and mean nothing to a user.
#pragma once

#include <exception>
#include <string>

namespace VelkorHost {

std::string DescribeFailure(const std::exception& error);

}  // namespace VelkorHost
