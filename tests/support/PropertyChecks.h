// The check shared by every configurable class's tests: the list of
// properties it publishes, in order, with their kinds and defaults.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <velkor/IPropertyProvider.h>
#include <velkor/PropertyType.h>

namespace VelkorTest {

struct ExpectedProperty {
    const std::string* exported;  // the class's name constant
    const char* name;
    Properties::PropertyType type;
    double value;                            // the default; Boolean as 0 or 1, Enumeration as its value
    std::map<int, std::string> labels = {};  // Enumeration only
};

// Both GetProperties overloads give the same bag, which holds exactly
// `expected`, in this order.
void ExpectPublishedProperties(Properties::IPropertyProvider& provider, const std::vector<ExpectedProperty>& expected);

}  // namespace VelkorTest
