// The options of a conformer search, one row each, as every front end
// offers them: the command's `--energy-window` and Python's
// `energy_window=` are the same row, with its range, unit, methods and help.
// A front end adds an option by adding a row here.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MoleculeSearch.h"
#include "NumberRange.h"

namespace VelkorHost {

enum class OptionKind {
    Number,  // a real number within `range`
    Whole,   // a whole number within `range`
    Flag,    // given or not; giving it sets the setting
    Choice,  // one of a few names
};

using OptionChoices = std::vector<std::pair<std::string, int>>;

struct SearchOption {
    // As the command spells it, without the dashes ("energy-window"); the
    // Python keyword has underscores instead.
    std::string name;
    OptionKind kind = OptionKind::Number;
    NumberRange range;  // Number and Whole
    std::string unit;   // of the value, as messages give it; may be empty
    // The methods that take it. One name may have one row per group of
    // methods, each with its own help.
    std::vector<SearchMethod> methods;
    std::string help;
    // What --help shows as the default when the settings' value does not
    // say it ("by bond"); empty: the value.
    std::string defaultText;
    // The setting as a number: the value, 1 for a flag that holds, the
    // choice's value.
    std::function<double(const SearchSettings&)> get;
    // Sets a checked value: a number, or for a flag 1 (given) or 0.
    std::function<void(SearchSettings&, double)> set;
    // Choice: the names the method takes, each with its value.
    std::function<OptionChoices(SearchMethod)> choices;

    bool TakenBy(SearchMethod method) const;
    // Python's keyword: the name with underscores.
    std::string Keyword() const;
};

// Every row, in the order --help lists them.
const std::vector<SearchOption>& SearchOptionTable();

// The row of `name` (either spelling) that `method` takes; null when none.
const SearchOption* FindSearchOption(const std::string& name, SearchMethod method);
// Whether any method takes an option of that name.
bool IsSearchOption(const std::string& name);

// Empty when `value` suits `option`, else why not ("must be at least 0").
std::string RefuseOptionValue(const SearchOption& option, double value);
// The name of a choice's value, or empty for none.
std::string ChoiceName(const SearchOption& option, SearchMethod method, int value);
// The value a choice's name (any letter case) names; false for none.
bool ChoiceByName(const SearchOption& option, SearchMethod method, const std::string& name, int& value);
// "'selective' or 'all'", for messages.
std::string DescribeChoices(const SearchOption& option, SearchMethod method);

// Molecules searched at once: 0 takes one thread per core. Not a setting of
// the search itself, so not a row.
constexpr int kMostThreads = 1024;
NumberRange ThreadRange();
// The threads a run gets for `requested` (0: every core).
unsigned int ThreadsFor(int requested);

}  // namespace VelkorHost
