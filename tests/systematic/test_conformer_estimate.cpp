/*
 * Checks the limit on a conformer count held as a double, and the sentences that report such a
 * count.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ConformerEstimate.h"

using namespace Velkor;

// The limit itself already counts as exceeded, so 2147483646 is the largest whole count that
// passes. NaN is not reported as exceeding.
TEST(ConformerEstimate, LimitIsTheLargestSignedThirtyTwoBitValue) {
    EXPECT_FALSE(ExceedsConformerLimit(2147483646.0));
    EXPECT_TRUE(ExceedsConformerLimit(2147483647.0));
    EXPECT_TRUE(ExceedsConformerLimit(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(ExceedsConformerLimit(std::numeric_limits<double>::quiet_NaN()));
}

// Default formatting keeps six significant digits: 123456 prints in full, while 2147483646 becomes
// 2.14748e+09 and reads the same as the limit.
TEST(ConformerEstimate, TextsUseTheStreamsDefaultFormatting) {
    EXPECT_EQ(AllowedConformersText(36.0), "36 conformers are sterically allowed.");
    EXPECT_EQ(AllowedConformersText(0.0), "0 conformers are sterically allowed.");
    EXPECT_EQ(AllowedConformersText(123456.0), "123456 conformers are sterically allowed.");
    EXPECT_EQ(AllowedConformersText(2147483646.0), "2.14748e+09 conformers are sterically allowed.");
    EXPECT_EQ(ConformerLimitText(2147483647.0),
              "2.14748e+09 conformers are sterically allowed.\n"
              "This exceeds the maximum possible for a conformer search (2.14748e+09).");
    EXPECT_EQ(ConformerLimitText(4.3e12),
              "4.3e+12 conformers are sterically allowed.\n"
              "This exceeds the maximum possible for a conformer search (2.14748e+09).");
}
