/*
 * Builds the table of search options and looks up, checks and words them for the front ends. Each
 * row carries its own get and set, made from a small accessor lambda, so a caller moves any kind
 * of value as a double without knowing which settings field it lands in. A caller finds the row
 * for a name and method, checks a number with RefuseOptionValue or turns a choice's name into its
 * number with ChoiceByName, and only then calls set, which checks nothing itself. The table is
 * built on first use and only read afterwards. The thread count at the end is not a row.
 */
#include "SearchOptionTable.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>
#include <type_traits>

#include "EnergyModel.h"

namespace VelkorHost {

namespace {

using Methods = std::vector<SearchMethod>;

// Rows() copies these lists when the table is first asked for, so the table must not be used from
// the initialiser of a global in another source file, which may run before these are filled.
const Methods every{SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Systematic, SearchMethod::Auto};
// The methods that draw random numbers and count conformers.
const Methods sampling{SearchMethod::Auto, SearchMethod::Random, SearchMethod::MonteCarlo};

// Fills what all kinds share. The range, unit, get, set and choices keep their empty defaults
// until the caller sets them, so a row made by this alone cannot be read or written.
SearchOption Row(std::string name, OptionKind kind, Methods methods, std::string help) {
    SearchOption option;
    option.name = std::move(name);
    option.kind = kind;
    option.methods = std::move(methods);
    option.help = std::move(help);
    return option;
}

// A number held in the field `field` of the settings.
template <class Field>
SearchOption Number(std::string name, OptionKind kind, NumberRange range, std::string unit, Methods methods,
                    std::string help, Field field) {
    SearchOption option = Row(std::move(name), kind, std::move(methods), std::move(help));
    option.range = range;
    option.unit = std::move(unit);
    // The accessors are generic lambdas returning a reference: the same `field` gives a const
    // reference here and a writable one in set below.
    option.get = [field](const SearchSettings& s) { return static_cast<double>(field(s)); };
    option.set = [field](SearchSettings& s, double value) {
        auto& held = field(s);
        // decltype(held) is a reference type, so the reference is stripped to get the type to
        // convert to. Converting to an integer field drops the fraction (2.9 becomes 2), and a
        // value too large for the field is undefined, so the range must be checked before this.
        held = static_cast<std::remove_reference_t<decltype(held)>>(value);
    };
    return option;
}

// A flag that, given, sets the field `field` to `given`.
template <class Field>
SearchOption Flag(std::string name, Methods methods, std::string help, bool given, Field field) {
    SearchOption option = Row(std::move(name), OptionKind::Flag, std::move(methods), std::move(help));
    // Compares with `given` rather than returning the field, since some flags switch a setting
    // off. For "no-minimize" `given` is false: with client.minimize true the flag reads 0, with it
    // false it reads 1.
    option.get = [field, given](const SearchSettings& s) { return field(s) == given; };
    // Setting 0 stores the opposite of `given`, so a flag can also be taken back: "no-minimize"
    // set to 1 stores false in client.minimize, set to 0 it stores true.
    option.set = [field, given](SearchSettings& s, double value) { field(s) = value != 0.0 ? given : !given; };
    return option;
}

// One of the names of `choices` (a map from names to values of the field).
template <class Field, class Map>
SearchOption Choice(std::string name, Methods methods, std::string help, const Map& choices, Field field) {
    SearchOption option = Row(std::move(name), OptionKind::Choice, std::move(methods), std::move(help));
    option.get = [field](const SearchSettings& s) { return static_cast<double>(field(s)); };
    option.set = [field](SearchSettings& s, double value) {
        auto& held = field(s);
        // Goes through int, the type in which the choices list their values, to the field's own
        // type, which may be a bool or an enumeration: for "minimize", 1 ("all") becomes true in
        // minimizeAll.
        held = static_cast<std::remove_reference_t<decltype(held)>>(static_cast<int>(value));
    };
    // Copied out because the lambda below lives as long as the row, while `choices` is often a
    // temporary of the call. The names keep the container's order: a vector's as written, a
    // std::map's sorted by name.
    OptionChoices names;
    for (const auto& choice : choices) {
        names.emplace_back(choice.first, static_cast<int>(choice.second));
    }
    // These names are the same for every method, so the argument is ignored; PerturbFrom replaces
    // this function where they differ.
    option.choices = [names](SearchMethod) { return names; };
    return option;
}

// A row whose default --help words, since the value does not say it.
SearchOption WithDefault(SearchOption row, std::string text) {
    row.defaultText = std::move(text);
    return row;
}

SearchOption PerturbFrom(Methods methods, std::string help) {
    // Choice is used for its get and set only. It gets an empty map because the names depend on
    // the method and are looked up at each call by the function assigned below.
    SearchOption option = Choice(
        "perturb-from", std::move(methods), std::move(help), std::map<std::string, int>{},
        [](auto& s) -> auto& { return s.perturbFrom; });
    option.choices = [](SearchMethod method) {
        OptionChoices names;
        for (const auto& choice : PerturbFromChoices(method)) {
            names.emplace_back(choice.first, choice.second);
        }
        // The default first, as the help lists them.
        std::stable_partition(names.begin(), names.end(), [](const auto& c) { return c.first == "reference"; });
        // The partition is stable, so the names after "reference" keep their order: conformer,
        // optimized, reference becomes reference, conformer, optimized.
        return names;
    };
    return option;
}

std::vector<SearchOption> Rows() {
    using K = OptionKind;
    const Methods random{SearchMethod::Random};
    const Methods mc{SearchMethod::MonteCarlo};
    const Methods systematic{SearchMethod::Systematic};
    // Several rows may share a name as long as no method appears in two of them, since
    // FindSearchOption returns the first match. "conformers" has one row each for Auto, Random and
    // Monte Carlo, all writing the same field, and none for the systematic search. A new row must
    // also use dashes in its name, never underscores, or the lookups cannot find it.
    std::vector<SearchOption> rows{
        Number(
            "energy-window", K::Number, AtLeast(0.0), "kcal/mol", every,
            "Keep conformers up to this far above the lowest", [](auto& s) -> auto& { return s.limits.energyWindow; }),
        Number(
            "rmsd", K::Number, AtLeast(0.0), "Angstrom", every,
            "Conformers closer than this heavy-atom RMS deviation (symmetry-aware) are duplicates",
            [](auto& s) -> auto& { return s.limits.rmsThreshold; }),
        Number(
            "max-conformers", K::Whole, WholeAtLeast(0), "", every,
            "Keep at most this many conformers, the lowest in energy (0: no limit)",
            [](auto& s) -> auto& { return s.limits.maxConformers; }),
        Flag(
            "no-minimize", every,
            "Keep the search's raw geometries instead of force-field minima (energies still in the force field)", false,
            [](auto& s) -> auto& { return s.client.minimize; }),
        Choice(
            "minimize", every,
            "Which raw conformers are minimised: those that can still bring a new conformer into the ensemble "
            "(selective) or every one (all)",
            std::vector<std::pair<std::string, bool>>{{"selective", false}, {"all", true}},
            [](auto& s) -> auto& { return s.client.minimizeAll; }),
        Number(
            "max-time", K::Number, AtLeast(0.0), "seconds", every,
            "Stop each molecule's search after this long and keep what it found (0: no limit)",
            [](auto& s) -> auto& { return s.client.maxSeconds; }),
        Choice(
            "force-field", every,
            "MMFF94, MMFF94s with its flatter out-of-plane and torsion terms at delocalised nitrogens, or "
            "RDKit's UFF (no electrostatics; molecules MMFF94 cannot type get it anyway, with a warning)",
            VariantChoices(), [](auto& s) -> auto& { return s.energy.variant; }),
        Choice(
            "dielectric", every,
            "Electrostatics with a constant dielectric, or one growing with the distance (eps * r), which damps "
            "the pull between charges",
            DielectricChoices(), [](auto& s) -> auto& { return s.energy.dielectric; }),
        Number(
            "dielectric-constant", K::Number, Above(0.0), "", every, "The dielectric constant eps",
            [](auto& s) -> auto& { return s.energy.dielectricConstant; }),
        Choice(
            "force-field-engine", every,
            "What evaluates the force field: the host's own kernel (own), or RDKit's force field (rdkit) as a "
            "check on it",
            EngineChoices(), [](auto& s) -> auto& { return s.energy.engine; }),
        // The budget, in each method's words.
        WithDefault(
            Number(
                "conformers", K::Whole, WholeAtLeast(1), "", {SearchMethod::Auto},
                "Budget of conformers: the systematic search is chosen when it would make no more, otherwise the "
                "stochastic search makes this many",
                [](auto& s) -> auto& { return s.conformers; }),
            "8 per rotatable torsion, 50 to 100"),
        Number(
            "conformers", K::Whole, WholeAtLeast(1), "", random, "Conformers to generate",
            [](auto& s) -> auto& { return s.conformers; }),
        Number(
            "conformers", K::Whole, WholeAtLeast(1), "", mc, "Jumps, one conformer each",
            [](auto& s) -> auto& { return s.conformers; }),
        Number(
            "window", K::Number, Between(0.0, 360.0), "degrees", random, "Full width of the random torsion turns",
            [](auto& s) -> auto& { return s.window; }),
        Number(
            "window", K::Number, Between(0.0, 360.0), "degrees", mc, "Starting full width of the random torsion turns",
            [](auto& s) -> auto& { return s.window; }),
        PerturbFrom(random,
                    "Where each conformer starts: the input (reference), the conformer before (conformer) or its "
                    "minimised form (optimized)"),
        PerturbFrom(systematic,
                    "Build each conformer on the input (reference) or on the minimised one before (optimized)"),
        Number(
            "steps-per-jump", K::Whole, WholeAtLeast(1), "", mc, "Monte Carlo steps per jump",
            [](auto& s) -> auto& { return s.stepsPerJump; }),
        Number(
            "temperature", K::Number, AtLeast(0.0), "K", mc, "Temperature of the Metropolis criterion",
            [](auto& s) -> auto& { return s.temperature; }),
        Number(
            "target-acceptance", K::Number, Between(0.0, 100.0), "percent", mc, "Acceptance rate the window adapts to",
            [](auto& s) -> auto& { return s.targetAcceptancePercent; }),
        Flag(
            "fixed-window", mc, "Keep the window at its starting width", false,
            [](auto& s) -> auto& { return s.adjustWindow; }),
        WithDefault(Number(
                        "step", K::Number, Between(1.0, 360.0), "degrees", systematic,
                        "Grid step of every torsion outside rings", [](auto& s) -> auto& { return s.steps.chain; }),
                    "by bond: 120 sp3-sp3, 60 sp3-sp2, 90 otherwise"),
        WithDefault(Number(
                        "ring-step", K::Number, Between(1.0, 360.0), "degrees", systematic,
                        "Grid step of ring torsions", [](auto& s) -> auto& { return s.steps.ring; }),
                    "30"),
        Number(
            "vdw", K::Number, AtLeast(0.0), "", systematic,
            "Scale of the van der Waals radius sums below which atoms clash",
            [](auto& s) -> auto& { return s.vdwScale; }),
        Number(
            "vicinal", K::Number, AtLeast(0.0), "", systematic,
            "Scale of the radius sums for atoms three bonds apart across a turned bond",
            [](auto& s) -> auto& { return s.vicinalScale; }),
        Number(
            "hbond", K::Number, AtLeast(0.0), "", systematic,
            "Scale of the radius sums for a polar hydrogen and an acceptor (N, O, F, S, Cl, Br)",
            [](auto& s) -> auto& { return s.hbondScale; }),
        WithDefault(Number(
                        "anchor", K::Whole, WholeAtLeast(1), "", systematic,
                        "Atom (1-based, as in the file) whose part of the molecule stays fixed",
                        [](auto& s) -> auto& { return s.anchorAtom; }),
                    "none"),
        // Beyond a bond length the lower bound of the closure would turn
        // negative, which the library squares into a bound no ring meets.
        Number(
            "closure-distance", K::Number, Between(0.0, 1.0), "Angstrom", systematic,
            "How far a ring's closure bond may stretch or shrink", [](auto& s) -> auto& { return s.closureDistance; }),
        Number(
            "closure-angle", K::Number, Between(0.0, 180.0), "degrees", systematic,
            "How far the ring torsions beside the closure bond may move (180: freely)",
            [](auto& s) -> auto& { return s.closureAngle; }),
        Flag(
            "no-coarsen", systematic, "Fail instead of coarsening the grids when there are too many combinations",
            false, [](auto& s) -> auto& { return s.coarsen; }),
        Flag(
            "rigid-rings", every, "Leave rings as they are in the input", true,
            [](auto& s) -> auto& { return s.rigidRings; }),
        Number(
            "seed", K::Whole, WholeAtLeast(-1), "", sampling, "Seed of the random numbers (-1: from the clock)",
            [](auto& s) -> auto& { return s.seed; }),
    };
    return rows;
}

std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Brings Python's spelling back to the table's: "energy_window" becomes "energy-window", and a
// name already dashed stays as it is.
std::string Dashed(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

}  // namespace

bool SearchOption::TakenBy(SearchMethod method) const {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

std::string SearchOption::Keyword() const {
    std::string keyword = name;
    // Dashed reverses this exactly, because no name in the table holds an underscore.
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    return keyword;
}

const std::vector<SearchOption>& SearchOptionTable() {
    // Built by the first call, which the language makes safe between threads, and kept until the
    // program ends, so pointers to rows stay valid.
    static const std::vector<SearchOption> rows = Rows();
    return rows;
}

const SearchOption* FindSearchOption(const std::string& name, SearchMethod method) {
    const std::string dashed = Dashed(name);
    for (const SearchOption& option : SearchOptionTable()) {
        if (option.name == dashed && option.TakenBy(method)) {
            return &option;
        }
    }
    // Null covers two cases: an unknown name, and a known one that this method does not take.
    // IsSearchOption tells them apart: "temperature" with Random gives null here but true there.
    return nullptr;
}

bool IsSearchOption(const std::string& name) {
    const std::string dashed = Dashed(name);
    const std::vector<SearchOption>& rows = SearchOptionTable();
    return std::any_of(rows.begin(), rows.end(), [&dashed](const SearchOption& o) { return o.name == dashed; });
}

std::string RefuseOptionValue(const SearchOption& option, double value) {
    // Flags and choices have no range to check, so any value passes; an unknown choice name is
    // caught by ChoiceByName instead.
    if (option.kind != OptionKind::Number && option.kind != OptionKind::Whole) {
        return std::string();
    }
    return RefuseNumber(option.range, value, option.unit);
}

std::string ChoiceName(const SearchOption& option, SearchMethod method, int value) {
    // Only for rows of kind Choice: in the others `choices` is an empty std::function, and calling
    // it throws std::bad_function_call. The same holds for the two functions below.
    for (const auto& choice : option.choices(method)) {
        if (choice.second == value) {
            return choice.first;
        }
    }
    return std::string();
}

bool ChoiceByName(const SearchOption& option, SearchMethod method, const std::string& name, int& value) {
    // Only the given name is lowered, so the names in the table must be lower case to be matched.
    // "ALL" finds "all".
    const std::string lower = Lower(name);
    for (const auto& choice : option.choices(method)) {
        if (choice.first == lower) {
            value = choice.second;
            return true;
        }
    }
    // `value` is left untouched when nothing matches.
    return false;
}

std::string DescribeChoices(const SearchOption& option, SearchMethod method) {
    const OptionChoices choices = option.choices(method);
    std::string text;
    for (std::size_t k = 0; k < choices.size(); ++k) {
        // The test for the first name comes before the test for the last, so a single choice gets
        // no " or " in front. Three give "'reference', 'conformer' or 'optimized'".
        text += (k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + ("'" + choices[k].first + "'");
    }
    return text;
}

// Zero is within the range because it asks ThreadsFor to choose.
NumberRange ThreadRange() { return WholeBetween(0, kMostThreads); }

unsigned int ThreadsFor(int requested) {
    // A positive request is taken as it is, even above the number of cores or kMostThreads, so the
    // caller checks it against ThreadRange first. Zero and negative values go on to the count of
    // cores.
    if (requested > 0) {
        return static_cast<unsigned int>(requested);
    }
    // The cores this process may run on, which a container or taskset may
    // hold below the machine's.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Process 0 means the calling thread. The call can fail, for one when the kernel's mask is
    // larger than cpu_set_t, and then the count below is used.
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned int>(std::min(CPU_COUNT(&cores), kMostThreads));
    }
    // hardware_concurrency returns 0 when it cannot tell, which the clamp raises to 1 so that a
    // run has at least one thread.
    return std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned int>(kMostThreads));
}

}  // namespace VelkorHost
