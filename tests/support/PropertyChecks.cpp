/*
 * Checks a provider's property bag against a table, walking both by index, so order matters as
 * well as content. The name, type and value of each entry are compared, the value through the
 * getter for its kind. Checks that later reads depend on are fatal; the rest let the walk go on.
 */
#include "PropertyChecks.h"

#include <gtest/gtest.h>

#include <velkor/CProperty.h>
#include <velkor/IProperties.h>

namespace VelkorTest {

using Properties::PropertyType;

void ExpectPublishedProperties(Properties::IPropertyProvider& provider, const std::vector<ExpectedProperty>& expected) {
    const Properties::IProperties* bag = provider.GetProperties();
    // The cast selects the const overload; the call above used the non-const one.
    EXPECT_EQ(bag, static_cast<const Properties::IPropertyProvider&>(provider).GetProperties());
    ASSERT_NE(bag, nullptr);
    // Fatal because the loop indexes the bag up to expected.size().
    ASSERT_EQ(bag->Count(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedProperty& e = expected[i];
        const Properties::CProperty property = bag->GetPropertyAt(static_cast<int>(i));
        EXPECT_EQ(*e.exported, e.name);
        EXPECT_EQ(property.Name(), e.name) << "property " << i;
        // Fatal because e.type, not the property's own type, picks the getter below.
        ASSERT_EQ(property.Type(), e.type) << e.name;
        switch (e.type) {
            case PropertyType::Double:
                EXPECT_EQ(property.Double(), e.value) << e.name;
                break;
            case PropertyType::Integer:
                EXPECT_EQ(property.Integer(), e.value) << e.name;
                break;
            case PropertyType::Boolean:
                // Any nonzero expected value counts as true.
                EXPECT_EQ(property.Boolean(), e.value != 0.0) << e.name;
                break;
            case PropertyType::Enumeration:
                EXPECT_EQ(property.Enum(), e.value) << e.name;
                EXPECT_EQ(property.EnumValues(), e.labels) << e.name;
                break;
            case PropertyType::String:
                ADD_FAILURE() << e.name << ": no class publishes a string";
                break;
        }
    }
}

}  // namespace VelkorTest
