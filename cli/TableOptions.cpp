/*
 * Turns the rows of the search option table into CLI11 options of a command. Registration builds
 * the help text and shown default from the row and the current settings; parsing later runs the
 * validator first, then a callback that writes the value into those same settings. The callbacks
 * hold rows and settings by reference, so both must outlive the command.
 */
#include "TableOptions.h"

#include <cstdlib>

namespace VelkorCli {
using namespace VelkorHost;

namespace {

// The help with the unit in its closing parenthesis: "(seconds; 0: no limit)".
// "(seconds; 0: no limit)", "(degrees; default 30)".
std::string Help(const SearchOption& row) {
    std::string note = row.unit;
    if (!row.defaultText.empty()) {
        note += (note.empty() ? "default " : "; default ") + row.defaultText;
    }
    if (note.empty()) {
        return row.help;
    }
    const std::size_t open = row.help.rfind(" (");
    // With unit "seconds", "Stop early (0: no limit)" becomes "Stop early (seconds; 0: no limit)".
    // An empty help finds no parenthesis, so back() is not reached.
    if (open != std::string::npos && row.help.back() == ')') {
        return row.help.substr(0, open + 2) + note + "; " + row.help.substr(open + 2);
    }
    return row.help + " (" + note + ")";
}

// The default as --help shows it after the type; empty for the defaults the
// help words itself.
std::string DefaultOf(const SearchOption& row, const SearchSettings& settings) {
    // Help() already puts this text in its note, so returning it here would show the default
    // twice.
    if (!row.defaultText.empty()) {
        return std::string();
    }
    const double value = row.get(settings);
    // A choice is stored as a number, and its name depends on the method.
    if (row.kind == OptionKind::Choice) {
        return ChoiceName(row, settings.method, static_cast<int>(value));
    }
    return WrittenNumber(value);
}

// Whole numbers and fractions share this path, both stored as double. strtod needs no error
// handling because RangeCheck has already refused bad text. default_str only fills the help; the
// setting keeps its own value.
void AddNumber(CLI::App& command, const SearchOption& row, SearchSettings& settings) {
    command
        .add_option_function<std::string>(
            "--" + row.name,
            [&row, &settings](const std::string& text) { row.set(settings, std::strtod(text.c_str(), nullptr)); },
            Help(row))
        ->check(RangeCheck(row.range, row.unit))
        ->type_name(row.kind == OptionKind::Whole ? "INT" : "FLOAT")
        ->default_str(DefaultOf(row, settings));
}

void AddChoice(CLI::App& command, const SearchOption& row, SearchSettings& settings) {
    const SearchMethod method = settings.method;
    // An empty string accepts the name; other text is the error shown.
    const CLI::Validator known(
        [&row, method](std::string& name) {
            int value = 0;
            return ChoiceByName(row, method, name, value)
                       ? std::string()
                       : "must be " + DescribeChoices(row, method) + ", not '" + name + "'";
        },
        "");
    command
        .add_option_function<std::string>(
            "--" + row.name,
            [&row, &settings, method](const std::string& name) {
                int value = 0;
                // The result can be ignored: the validator has already refused unknown names.
                ChoiceByName(row, method, name, value);
                row.set(settings, value);
            },
            Help(row))
        ->check(known)
        ->type_name(ChoiceList(row.choices(method)))
        ->default_str(DefaultOf(row, settings));
}

}  // namespace

CLI::Validator RangeCheck(const NumberRange& range, const std::string& unit) {
    // Range and unit are captured by copy, so callers may pass temporaries.
    return CLI::Validator([range, unit](std::string& text) { return RefuseNumberText(range, text, unit); },
                          DescribeRange(range));
}

std::string ChoiceList(const OptionChoices& choices) {
    std::string list = "{";
    for (std::size_t k = 0; k < choices.size(); ++k) {
        list += (k == 0 ? "" : ",") + choices[k].first;
    }
    return list + "}";
}

// AddChoice takes its names from settings.method, so `method` should equal it.
void AddTableOptions(CLI::App& command, SearchSettings& settings, SearchMethod method) {
    for (const SearchOption& row : SearchOptionTable()) {
        if (!row.TakenBy(method)) {
            continue;
        }
        switch (row.kind) {
            case OptionKind::Number:
            case OptionKind::Whole:
                AddNumber(command, row, settings);
                break;
            case OptionKind::Flag:
                command.add_flag(
                    "--" + row.name, [&row, &settings](std::int64_t) { row.set(settings, 1.0); }, Help(row));
                break;
            case OptionKind::Choice:
                AddChoice(command, row, settings);
                break;
        }
    }
}

}  // namespace VelkorCli
