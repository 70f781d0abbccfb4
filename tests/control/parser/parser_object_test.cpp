/*
 * Checks the life of a parser object from creation to its last release. One test makes creation
 * fail in three ways and expects the same exception text with a different code, and no trace of
 * the attempt in the object count, the locator's references or the allocator's blocks. The other
 * makes a parser through its factory, checks its arguments, interfaces and reference count, and
 * then expects the same counters to be back where they began.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "ozu/object/module_lock.h"
#include "tests/support/fake_locator.h"

namespace {

using qel::control::CreateParser;
using qel::control::kStartTaskParser;
using qel::control::ParserT;
using qel::remote_actions::InternalOzuException;
using qel::remote_actions::IParser;

// One way to make creation fail: what the locator refuses, how many allocations fail, and the code
// the exception must then carry.
struct CreationFailure {
    const char* name;
    bool withAllocator;
    bool withTracer;
    int failedAllocations;
    result_t code;
};

TEST(ParserObjectTest, FailedCreationKeepsNothing) {
    const CreationFailure cases[] = {
        {"no allocator", false, true, 0, ozu::eNoInterface},
        {"no tracer", true, false, 0, ozu::eNoInterface},
        {"no memory", true, true, 1, static_cast<result_t>(0x80000041)},
    };
    for (const CreationFailure& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::ComponentLocator locator;
        if (!c.withAllocator) {
            locator.Refuse<ozu::IAllocator>();
        }
        if (!c.withTracer) {
            locator.Refuse<ozu::ITracer>();
        }
        // The count is 0 in the first two rows, where a refused interface is the cause, and 1 in
        // the last, where the parser's own memory is refused.
        locator.allocator.FailNext(c.failedAllocations);
        const uint32_t objects = ozu::GetModuleObjectCount();
        try {
            CreateParser<kStartTaskParser>(&locator);
            ADD_FAILURE() << "created";
        } catch (const InternalOzuException& e) {
            EXPECT_STREQ(e.what(), "Cannot create instance");
            EXPECT_EQ(e.Code(), c.code);
        }
        // These checks stand after the handler, so the exception has already unwound whatever was
        // built. A reference or block still held here would be a leak of the failed creation.
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
        EXPECT_EQ(locator.References(), 0u);
        EXPECT_TRUE(locator.allocator.m_blocks.empty());
    }
}

TEST(ParserObjectTest, FactoryHandsTheArgumentsToANewParser) {
    vorn_test::ComponentLocator locator;
    const char* words[] = {"t1", "-W"};
    const uint32_t objects = ozu::GetModuleObjectCount();
    {
        // The inner scope makes the parser go before the final counts are taken.
        ozu::objptr_t<IParser> parser =
            qel::control::MakeParserFactory<kStartTaskParser>()(&locator, 2, words);
        auto* object = dynamic_cast<ParserT<kStartTaskParser>*>(parser.get());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->argc, 2);
        // This compares addresses: the parser keeps the caller's array and does not copy it, so
        // the array must outlive the parser.
        EXPECT_EQ(object->argv, words);
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects + 1);
        EXPECT_TRUE(locator.allocator.Owns(dynamic_cast<void*>(parser.get())));
        EXPECT_EQ(locator.References(), 1u);

        void* view = nullptr;
        EXPECT_EQ(parser->QueryInterface(ozu::IidOf<IParser>(), &view), ozu::sOk);
        EXPECT_EQ(view, parser.get());
        // The query added a reference, and this gives it back; the 1 that remains is the one
        // `parser` holds. Without the release the object would outlive the scope.
        EXPECT_EQ(parser->Release(), 1u);
        EXPECT_EQ(parser->QueryInterface(0, &view), ozu::sOk);
        EXPECT_EQ(view, parser.get());
        EXPECT_EQ(parser->Release(), 1u);
        // Starts from a pointer that is not null, so the null below proves that a failed query
        // clears its output.
        view = &locator;
        EXPECT_EQ(parser->QueryInterface(ozu::IidOf<qel::remote_actions::IAction>(), &view),
                  ozu::eNoInterface);
        EXPECT_EQ(view, nullptr);
    }
    EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    EXPECT_EQ(locator.References(), 0u);
    EXPECT_EQ(locator.allocator.m_references, 0u);
    EXPECT_TRUE(locator.allocator.m_blocks.empty());

    const auto lines = locator.tracer.Lines();
    // Stops here when nothing was traced, because front() needs a line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().level, ozu::eTraceDebug);
    // The number is the class id the template was made with, so another value for kStartTaskParser
    // changes this text.
    EXPECT_EQ(lines.front().text,
              "qel::control::ParserT<CLSID>::ParserT(ozu::IServiceLocator*) [with unsigned int CLSID = "
              "3412472248]");
}

}  // namespace
