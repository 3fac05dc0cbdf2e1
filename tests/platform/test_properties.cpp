/*
 * Checks an ordered bag of named, typed values that a host reads and edits by name or position.
 * The tests that need a bag start from the same four properties, read them back through the getter
 * of their kind, change them through the bag's setters, and provoke errors whose exact text is
 * compared. The remaining tests pin the numeric codes of the kinds and the exception's place in
 * the standard hierarchy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <velkor/CException.h>
#include <velkor/CProperties.h>

using Properties::CException;
using Properties::CProperties;
using Properties::CProperty;
using Properties::PropertyType;

namespace {

// The order of the calls matters: tests address these properties by position, 0 to 3, as well as
// by name. There is one each of the integer, double, Boolean and enumeration kinds.
CProperties SampleBag() {
    CProperties bag;
    CProperty count("number of conformers", PropertyType::Integer);
    count.Integer(100);
    bag.AddProperty(count);
    CProperty window("torsion angle window", PropertyType::Double);
    window.Double(50.0);
    bag.AddProperty(window);
    CProperty flag("include bonds in rings", PropertyType::Boolean);
    flag.Boolean(false);
    bag.AddProperty(flag);
    CProperty mode("perturb from", PropertyType::Enumeration);
    // The map gives each allowed value its label, and the last argument is the value selected at
    // first, here 1.
    mode.SetEnumValues({{1, "perturb reference"}, {2, "perturb optimized conformer"}}, 1);
    bag.AddProperty(mode);
    return bag;
}

// Runs the call and returns the text of the CException it throws, checking on the way that its
// code is 0. An exception of another type is not caught here and fails the test.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CException& e) {
        EXPECT_EQ(e.Code(), 0);
        return e.Message();
    }
    return "";
}

}  // namespace

TEST(PropertyBag, KindsKeepTheirNumericCodes) {
    // Hosts store and compare the codes, so they never change.
    const std::pair<PropertyType, int> codes[] = {{PropertyType::String, 1},
                                                  {PropertyType::Double, 2},
                                                  {PropertyType::Integer, 3},
                                                  {PropertyType::Boolean, 4},
                                                  {PropertyType::Enumeration, 5}};
    for (const auto& [type, code] : codes) EXPECT_EQ(static_cast<int>(type), code) << PropertyTypeName(type);
}

TEST(PropertyBag, KeepsOrderValuesAndKinds) {
    CProperties bag = SampleBag();
    // Stops the test on a wrong count, because the reads by position below would throw on a
    // shorter bag.
    ASSERT_EQ(bag.Count(), 4);
    EXPECT_EQ(bag.GetPropertyAt(0).Name(), "number of conformers");
    EXPECT_EQ(bag.GetPropertyAt(3).Name(), "perturb from");
    EXPECT_EQ(bag.GetProperty("number of conformers").Integer(), 100);
    EXPECT_DOUBLE_EQ(bag.GetProperty("torsion angle window").Double(), 50.0);
    EXPECT_FALSE(bag.GetProperty("include bonds in rings").Boolean());
    EXPECT_EQ(bag.GetProperty("perturb from").Enum(), 1);
    EXPECT_EQ(bag.GetProperty("perturb from").EnumValues().at(2), "perturb optimized conformer");
}

TEST(PropertyBag, HostEditsAreSeenAndCopiesAreIndependent) {
    CProperties bag = SampleBag();
    bag.SetInteger("number of conformers", 7);
    bag.SetEnum("perturb from", 2);
    // The copy is taken between edits on purpose. It must hold the two earlier ones, 7 and 2, but
    // not the later one: its window stays 50.0 while the bag's becomes 1.5.
    CProperties copy = bag;
    bag.SetDouble("torsion angle window", 1.5);
    EXPECT_EQ(copy.GetProperty("number of conformers").Integer(), 7);
    EXPECT_EQ(copy.GetProperty("perturb from").Enum(), 2);
    EXPECT_DOUBLE_EQ(copy.GetProperty("torsion angle window").Double(), 50.0);
    EXPECT_DOUBLE_EQ(bag.GetProperty("torsion angle window").Double(), 1.5);
    // An enumeration keeps its labels when the host sets a value.
    EXPECT_EQ(bag.GetProperty("perturb from").EnumValues().size(), 2u);
}

TEST(PropertyBag, ErrorsNameTheProperty) {
    CProperties bag = SampleBag();
    // All calls share one bag. A value is not converted between kinds, so even reading an integer
    // as a double is an error. Position 4 is the first invalid one, as four properties occupy 0 to
    // 3.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"unknown name", [&] { bag.GetProperty("temperature"); }, "Unknown property \"temperature\"."},
        {"setting an unknown name", [&] { bag.SetInteger("seed", 1); }, "Unknown property \"seed\"."},
        {"wrong getter", [&] { bag.GetProperty("number of conformers").Double(); },
         "Property \"number of conformers\" is of kind integer, not double."},
        {"wrong setter", [&] { bag.SetBoolean("torsion angle window", true); },
         "Property \"torsion angle window\" is of kind double, not Boolean."},
        {"enum getter on a Boolean", [&] { bag.GetProperty("include bonds in rings").Enum(); },
         "Property \"include bonds in rings\" is of kind Boolean, not enumeration."},
        {"position out of range", [&] { bag.GetPropertyAt(4); }, "No property at position 4."},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageOf(c.call), c.message) << c.what;
}

// The handler names only std::exception, so the test passes only if CException derives from it and
// what() returns the message it was built with.
TEST(PropertyBag, ExceptionIsAStandardException) {
    try {
        throw CException("Structure contains no atoms.", 0);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Structure contains no atoms.");
    }
}
