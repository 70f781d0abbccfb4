/*
 * Checks how AcceptedAgreements reads identifiers from an ini tree, adds and merges them, and
 * writes them back. Ini and Text convert between ini text and the record's tree, so the
 * expectations can compare exact file content. The tests also follow the Changed mark, which is
 * set by a real addition and cleared by reading.
 */
#include "supervisor/install_command/accepted_agreements.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor {
namespace {

using Tree = boost::property_tree::ptree;

// The same identifier as kStatementUpper; the tests use the pair to show that the two spellings
// count as one.
const std::string kStatement(kIxaStatementId);
const std::string kStatementUpper = "BC076D03-F209-C1DB-2E89-8D42707A8461";
const std::string kOther = "0123ABCD-0000-1111-2222-333344445555";

Tree Ini(const std::string& text) {
    std::istringstream in(text);
    Tree tree;
    boost::property_tree::ini_parser::read_ini(in, tree);
    return tree;
}

std::string Text(const AcceptedAgreements& record) {
    Tree tree;
    record.ToTree(tree);
    std::ostringstream out;
    boost::property_tree::ini_parser::write_ini(out, tree);
    return out.str();
}

TEST(AcceptedAgreementsTest, IdentifiersAreReadInAnyFormAndWrittenInUpperCase) {
    AcceptedAgreements record;
    // Of the four entries, the braced lower-case one and kOther are kept. The blank one and the
    // one whose last group has 11 digits instead of 12 are dropped without an exception.
    record.FromTree(
        Ini("[AcceptedAgreement]\nIxaaId={bc076d03-f209-c1db-2e89-8d42707a8461}, ,"
            " 0123abcd-0000-1111-2222-33334444555, " +
            kOther + "\nPatchId=\n"));
    EXPECT_EQ(record.IxaaIds().size(), 2u);
    EXPECT_TRUE(record.IsIxaaAccepted(kStatementUpper));
    EXPECT_TRUE(record.PatchIds().empty());
    // Dropping entries and changing their case while reading do not count as a change.
    EXPECT_FALSE(record.Changed());
    // Set order, the order of the upper-case texts; an empty set has no key.
    EXPECT_EQ(Text(record), "[AcceptedAgreement]\nIxaaId=" + kOther + ", " + kStatementUpper + "\n");
    // A malformed identifier in a query throws rather than answering false, unlike a malformed
    // entry in the file.
    EXPECT_THROW(record.IsIxaaAccepted("bc076d03"), std::runtime_error);
}

TEST(AcceptedAgreementsTest, AnAddedIdentifierIsLoggedAsGivenAndMarksTheRecordChanged) {
    AcceptedAgreements record;
    record.FromTree(Ini("[AcceptedAgreement]\nPatchId=" + kOther + "\n"));
    {
        LogCapture log;
        record.AddIxaaId(kStatement);
        // The log keeps the caller's spelling, while the written record below has the upper-case
        // form.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"IxaaId " + kStatement + " added"});
    }
    EXPECT_TRUE(record.Changed());
    EXPECT_EQ(Text(record), "[AcceptedAgreement]\nIxaaId=" + kStatementUpper + "\nPatchId=" + kOther + "\n");

    // Reading clears the mark; an identifier already there is no change.
    record.FromTree(Ini("[AcceptedAgreement]\nIxaaId=" + kStatementUpper + "\n"));
    LogCapture log;
    // The record already holds this identifier in upper case, so nothing is logged or marked.
    record.AddIxaaId(kStatement);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(record.Changed());
    EXPECT_THROW(record.AddIxaaId("no identifier"), std::runtime_error);
}

TEST(AcceptedAgreementsTest, MergeChangesTheRecordOnlyWhenItAddsAnIdentifier) {
    AcceptedAgreements record;
    record.FromTree(Ini("[AcceptedAgreement]\nIxaaId=" + kStatement + "\n"));
    AcceptedAgreements same;
    same.FromTree(Ini("[AcceptedAgreement]\nIxaaId=" + kStatementUpper + "\n"));
    // The other record spells the same identifier differently, so the merge adds nothing.
    record.Merge(same);
    EXPECT_FALSE(record.Changed());
    AcceptedAgreements other;
    other.FromTree(Ini("[AcceptedAgreement]\nPatchId=" + kOther + "\n"));
    // The new identifier joins the PatchId set alone, which leaves one entry in each set.
    record.Merge(other);
    EXPECT_TRUE(record.Changed());
    EXPECT_EQ(record.PatchIds().size(), 1u);
    EXPECT_EQ(record.IxaaIds().size(), 1u);
}

}  // namespace
}  // namespace qel::supervisor
