#include "product_bl/service_host/steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three steps that log; the one named in failAt fails.
struct Recorder {
    result_t Run(const char* name) {
        log.push_back(std::string("start ") + name);
        return failAt == name ? ozu::eAccessDenied : ozu::sOk;
    }
    result_t StartA() { return Run("a"); }
    result_t StartB() { return Run("b"); }
    result_t StartC() { return Run("c"); }
    void StopA() { log.push_back("stop a"); }
    void StopC() { log.push_back("stop c"); }

    std::string failAt;
    std::vector<std::string> log;
};

const qel::Step<Recorder> kSteps[] = {
    {"a", &Recorder::StartA, &Recorder::StopA},
    {"b", &Recorder::StartB, nullptr},
    {"c", &Recorder::StartC, &Recorder::StopC},
};

TEST(StepRunner, StartsInOrderAndStopsInReverse) {
    struct Case {
        const char* failAt;
        result_t result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"", ozu::sOk, {"start a", "start b", "start c", "stop c", "stop a"}},
        {"a", ozu::eAccessDenied, {"start a", "failed a"}},
        {"b", ozu::eAccessDenied, {"start a", "start b", "failed b", "stop a"}},
        {"c", ozu::eAccessDenied, {"start a", "start b", "start c", "failed c", "stop a"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        recorder.failAt = c.failAt;
        {
            qel::StepRunner<Recorder> runner(recorder, kSteps,
                                             [&](const qel::Step<Recorder>& step, result_t) {
                                                 recorder.log.push_back(std::string("failed ") + step.name);
                                             });
            EXPECT_EQ(runner.Start(), c.result) << c.failAt;
            runner.Stop();
            runner.Stop();  // nothing left to undo
        }                   // nor at destruction
        EXPECT_EQ(recorder.log, c.log) << c.failAt;
    }
}

TEST(StepRunner, AStopAskedForDuringTheStartEndsItBeforeTheNextStep) {
    Recorder recorder;
    qel::StepRunner<Recorder> runner(
        recorder, kSteps, [](const qel::Step<Recorder>&, result_t) { FAIL() << "no step failed"; }, {},
        [&] { return recorder.log.size() == 2; });  // asked after the second step
    EXPECT_EQ(runner.Start(), ozu::sFalse);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"start a", "start b"})) << "what ran stays up";
    runner.Stop();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"start a", "start b", "stop a"}));
}

}  // namespace
