#include "platform/loader/exception_filter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "ozu/object/object.h"

namespace {

// Writes its mark to stderr, which the death test reads.
class MarkingHandlerImpl : public ozu::object::Ifaces<app_core::IExceptionHandler> {
public:
    int HandleException(int signal) override {
        const char text[] = "handler saw signal\n";
        (void)::write(STDERR_FILENO, text, sizeof text - 1);
        return signal == SIGUSR2 ? 1 : 0;
    }
};
using MarkingHandler = ozu::object::Scoped<MarkingHandlerImpl>;

TEST(ExceptionFilter, OneFilterAProcess) {
    ozu::objptr_t<app_core::IExceptionFilter> filter;
    ASSERT_EQ(platform::CreateExceptionFilter(filter.Ref()), ozu::sOk);
    ozu::objptr_t<app_core::IExceptionFilter> second;
    EXPECT_EQ(platform::CreateExceptionFilter(second.Ref()), ozu::eAlreadyExists);
    filter.reset();
    EXPECT_EQ(platform::CreateExceptionFilter(second.Ref()), ozu::sOk);
}

TEST(ExceptionFilter, KeepsEachHandlerOnceASignal) {
    ozu::objptr_t<app_core::IExceptionFilter> filter;
    ASSERT_EQ(platform::CreateExceptionFilter(filter.Ref()), ozu::sOk);
    MarkingHandler handler;
    EXPECT_EQ(filter->AddHandler(SIGUSR2, &handler), ozu::sOk);
    EXPECT_EQ(filter->AddHandler(SIGUSR2, &handler), ozu::eAlreadyExists);
    EXPECT_EQ(filter->AddHandler(0, &handler), ozu::eInvalidArgument);
    EXPECT_EQ(filter->RemoveHandler(SIGUSR2, &handler), ozu::sOk);
    EXPECT_EQ(filter->RemoveHandler(SIGUSR2, &handler), ozu::eNotFound);
}

TEST(ExceptionFilterDeathTest, TheHandlerSpeaksBeforeTheSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            ozu::objptr_t<app_core::IExceptionFilter> filter;
            MarkingHandler handler;
            if (OZU_SUCCEEDED(platform::CreateExceptionFilter(filter.Ref())) &&
                OZU_SUCCEEDED(filter->AddHandler(SIGUSR2, &handler))) {
                ::raise(SIGUSR2);
            }
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGUSR2), "handler saw signal");
}

TEST(ExceptionFilter, ReleasingTheFilterRestoresTheOldActions) {
    struct sigaction before {};
    ::sigaction(SIGUSR2, nullptr, &before);
    {
        ozu::objptr_t<app_core::IExceptionFilter> filter;
        ASSERT_EQ(platform::CreateExceptionFilter(filter.Ref()), ozu::sOk);
        MarkingHandler handler;
        ASSERT_EQ(filter->AddHandler(SIGUSR2, &handler), ozu::sOk);
        struct sigaction during {};
        ::sigaction(SIGUSR2, nullptr, &during);
        EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    }
    struct sigaction after {};
    ::sigaction(SIGUSR2, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
