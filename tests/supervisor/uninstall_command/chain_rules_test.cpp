/*
 * Checks CountChainRules against literal listings, where header lines such as "Chain ..." and "num
 * ..." add nothing, so a chain with headers alone gives 0, just as an empty string does.
 */
#include <gtest/gtest.h>

#include <string>

#include "supervisor/uninstall_command/uninstall_command.h"

namespace qel::supervisor {
namespace {

TEST(ChainRulesTest, OnlyLinesThatBeginWithARuleNumberCount) {
    const struct {
        const char* what;
        std::string listing;
        // Expected count; 4294967295 is the largest value 32 bits can hold, 4294967296 is one past
        // it.
        unsigned rules;
    } cases[] = {
        {"an empty chain", "Chain vorn_bypass (0 references)\nnum  target     prot opt source destination\n",
         0},
        {"two rules",
         "Chain vorn_bypass (1 references)\nnum  target     prot opt source destination\n"
         "1    ACCEPT     all  --  anywhere anywhere\n2    DROP       all  --  anywhere anywhere\n",
         2},
        {"signed numbers and a line without a blank", "+3 RETURN\n12\n-1 x\n", 2},
        {"a number beyond 32 bits or with letters", "4294967296 x\n7a x\n4294967295 x\n", 1},
        {"nothing", "", 0},
    };
    for (const auto& item : cases)
        EXPECT_EQ(CountChainRules(item.listing), item.rules) << item.what;
}

}  // namespace
}  // namespace qel::supervisor
