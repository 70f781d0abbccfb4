// The task commands as the run drives them: the real command table and parsers build the action from
// a command line, and Exec runs it against a fake service.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/command_selection.h"
#include "control/routines/event_printer.h"
#include "ozu/exceptions/exceptions.h"
#include "remote_actions/tasks/start_task.h"
#include "remote_actions/tasks/stop_task.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/remote_actions/tasks/expect_refusal.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;
using qel::Event;
using qel::testing::Refusal;
using qel::types::AdditionalName;
using qel::types::EventName;
using qel::types::TaskState;

// Carries the task's name but no state and no percentage. Used directly with TaskStateChanged or
// ODSProgressChanged, it therefore makes an event whose main field is absent.
Event TaskEvent(EventName::Type type) {
    Event event(type, qel::types::DangerLevel::Type{}, qel::types::Initiator::Type{});
    event.AddData(AdditionalName::TaskName, ozu::types::string16_t(u"Scan_My_Computer"));
    return event;
}

Event StateEvent(TaskState::Type state) {
    Event event = TaskEvent(EventName::TaskStateChanged);
    event.AddData(AdditionalName::TaskState, static_cast<uint32_t>(state));
    return event;
}

// Scan and update progress keep the percentage under different names, so the caller has to pass
// the field that belongs to the event type.
Event ProgressEvent(EventName::Type type, AdditionalName::Type field, uint32_t percent) {
    Event event = TaskEvent(type);
    event.AddData(field, percent);
    return event;
}

// Uses the same stream operator as the commands, so comparing with this text checks which events
// were printed, in what order and with what line ends, but not how one event looks.
std::string Printed(const std::vector<Event>& events) {
    std::ostringstream text;
    for (const Event& event : events) {
        text << event << '\n';
    }
    return text.str();
}

// The bar has 50 cells, so a cell stands for 2 percent: 50 fills 25 cells and 7 fills 3, rounded
// down. The caller pads the percentage to three characters, and filled must stay between 0 and 50.
std::string Bar(int filled, const char* percent) {
    return "[" + std::string(filled, '#') + std::string(50 - filled, '-') + "]" + percent + "%";
}

// The state is a plain number so that a test can also pass one that has no name: in the list test
// 1 prints as Started, 6 as Stopped and 9 as Unknown.
qel::core::TaskInfo Task(uint64_t id, const char16_t* name, const char16_t* display, uint32_t state) {
    qel::core::TaskInfo task;
    task.taskId = id;
    task.taskName = name;
    task.displayName = display;
    task.taskType = u"ODS";
    task.taskState = static_cast<TaskState::Type>(state);
    return task;
}

class TaskCommandsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that fails while subscribed would otherwise leave its signal handling to the
        // tests after it.
        for (const int signum : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
            signal(signum, SIG_DFL);
        }
    }

    // The action of the command line, its output going to m_out.
    ozu::objptr_t<IAction> Parse(std::vector<const char*> words) {
        const ozu::objptr_t<IParser> parser =
            qel::control::SelectCommand(qel::control::BuildCommandTable(), &m_local,
                                        static_cast<int>(words.size()), words.data(), nullptr);
        ozu::objptr_t<IAction> action = parser->Parse();
        // Start and stop write to a stream while they wait, so it must be replaced before Exec
        // runs. The tests read what the other commands say from the CommandResult alone.
        if (auto* start = dynamic_cast<StartTask*>(action.get())) {
            start->SetOutput(m_out);
        } else if (auto* stop = dynamic_cast<StopTask*>(action.get())) {
            stop->SetOutput(m_out);
        }
        return action;
    }

    qel::CommandResult Run(std::vector<const char*> words) { return Parse(words)->Exec(&m_remote); }

    // The subscription is gone and the signals are as they were.
    void ExpectUnsubscribed() {
        EXPECT_EQ(m_remote.subscription.subscriber, nullptr);
        struct sigaction current {};
        sigaction(SIGINT, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }

    // Lists the types in the order the filter holds them, and the expected lists in the tests have
    // to follow that order. An empty list means that the filter names no type.
    std::vector<EventName::Type> Included() const {
        const auto& types = m_remote.subscription.filter.eventTypes;
        return {types.begin(), types.end()};
    }

    vorn_test::ComponentLocator m_local;
    qel::testing::FakeRemote m_remote;
    std::ostringstream m_out;
};

TEST_F(TaskCommandsTest, PlainStartEndsWhenTheTaskHasStarted) {
    // Starting must not end the wait; only the Started that follows it does.
    m_remote.taskManager.events = {StateEvent(TaskState::Starting), StateEvent(TaskState::Started)};
    const qel::CommandResult result = Run({"-T", "--start-task", "Scan_My_Computer"});
    EXPECT_EQ(result.text, "Task has been started\n");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_remote.taskManager.requests, std::vector<ozu::types::string16_t>{u"Scan_My_Computer"});
    EXPECT_EQ(Included(), std::vector<EventName::Type>{EventName::TaskStateChanged});
    // The service is asked for state changes of this one task only, so the events of other tasks
    // cannot end the wait.
    const auto& fields = m_remote.subscription.filter.fields;
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, AdditionalName::TaskName);
    EXPECT_EQ(ozu::types::VariantToString(fields[0].data), "Scan_My_Computer");
    // The argument is a name already, so there is no need to look it up.
    EXPECT_TRUE(m_remote.taskManager.infoRequests.empty());
    ExpectUnsubscribed();
}

// In this mode Started is printed like the other events and does not end the wait; Stopped does.
// The update error in between does not end it either, but turns the exit code into 1.
TEST_F(TaskCommandsTest, WaitModePrintsEveryEventUntilTheTaskHasStopped) {
    const std::vector<Event> events = {StateEvent(TaskState::Started), TaskEvent(EventName::UpdateError),
                                       StateEvent(TaskState::Stopped)};
    m_remote.taskManager.events = events;
    const qel::CommandResult result = Run({"--start-task", "-W", "Scan_My_Computer"});
    EXPECT_EQ(m_out.str(), "Waiting for events from Event Manager\n" + Printed(events));
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.code, 1);  // the update error
    // No type is named and the excluded types are still the default ones, so the filter is not
    // narrowed to state changes as it is for a plain start.
    EXPECT_TRUE(Included().empty());
    EXPECT_EQ(m_remote.subscription.filter.excludedEventTypes.size(),
              qel::EventFilter().excludedEventTypes.size());
    ExpectUnsubscribed();
}

// An empty bar is drawn before the first event, and each later bar starts with a carriage return
// so that it overwrites the one before. Only the events with a percentage redraw it: 50 and then 7
// are shown as they come, even though the value falls, and the progress event without one draws
// nothing. Stopped fills the bar to 100 and ends the line.
TEST_F(TaskCommandsTest, ProgressModeDrawsTheBarUntilTheTaskHasStopped) {
    m_remote.taskManager.events = {
        StateEvent(TaskState::Started),
        ProgressEvent(EventName::ODSProgressChanged, AdditionalName::ODSProgress, 50),
        ProgressEvent(EventName::UpdateProgressChanged, AdditionalName::UpdateProgress, 7),
        TaskEvent(EventName::ODSProgressChanged), StateEvent(TaskState::Stopped)};
    const qel::CommandResult result = Run({"--start-task", "Scan_My_Computer", "--progress"});
    EXPECT_EQ(m_out.str(), "Task progress:\n" + Bar(0, "  0") + "\r" + Bar(25, " 50") + "\r" + Bar(3, "  7") +
                               "\r" + Bar(50, "100") + "\n");
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Included(),
              (std::vector<EventName::Type>{EventName::ODSProgressChanged, EventName::TaskStateChanged,
                                            EventName::UpdateProgressChanged, EventName::UpdateError}));
    // The types wanted here must not stay among the excluded ones, or the filter would contradict
    // itself.
    for (const EventName::Type excluded : m_remote.subscription.filter.excludedEventTypes) {
        EXPECT_NE(excluded, EventName::ODSProgressChanged);
        EXPECT_NE(excluded, EventName::UpdateProgressChanged);
    }
    ExpectUnsubscribed();
}

// The task's type is asked for before anything else. A type without progress makes --progress a
// syntax error, while a failure of the question itself is passed on as a failed result. Either way
// there is neither a subscription nor a start request.
TEST_F(TaskCommandsTest, ProgressIsRefusedForTasksWithoutProgressBeforeAnythingHappens) {
    m_remote.taskManager.taskType = u"OAS";
    try {
        Run({"--start-task", "File_Threat_Protection", "--progress"});
        ADD_FAILURE() << "started";
    } catch (const InvalidSyntaxException& e) {
        EXPECT_STREQ(e.what(), "Incorrect option '--progress'");
    }
    m_remote.taskManager.typeResult = ozu::eAccessDenied;
    EXPECT_THROW(Run({"--start-task", "Scan_My_Computer", "--progress"}), ozu::CheckResultFailedException);
    EXPECT_EQ(m_remote.subscription.subscriptions, 0);
    EXPECT_TRUE(m_remote.taskManager.requests.empty());
}

// Events name their task by its name, so a numeric argument is looked up first and the name found
// goes into the filter. The request itself still carries the argument as it was typed, here 2.
TEST_F(TaskCommandsTest, ATaskNamedByItsIdIsFollowedByItsName) {
    m_remote.taskManager.tasks.push_back(Task(2, u"Scan_My_Computer", u"", 6));
    m_remote.taskManager.events = {StateEvent(TaskState::Stopped)};
    const qel::CommandResult result = Run({"--stop-task", "2"});
    EXPECT_EQ(result.text, "Task stopped\n");
    EXPECT_EQ(m_remote.taskManager.infoRequests, std::vector<ozu::types::string16_t>{u"2"});
    EXPECT_EQ(m_remote.taskManager.requests, std::vector<ozu::types::string16_t>{u"2"});
    ASSERT_EQ(m_remote.subscription.filter.fields.size(), 1u);
    EXPECT_EQ(ozu::types::VariantToString(m_remote.subscription.filter.fields[0].data), "Scan_My_Computer");

    m_remote.taskManager.infoResult = static_cast<result_t>(0x8000004C);
    try {
        Run({"--start-task", "9"});
        ADD_FAILURE() << "started";
    } catch (const InvalidTaskIdentifierException& e) {
        EXPECT_STREQ(e.what(), "Task not found: '9'");
    }
    // The one request is that of the stop above: an id that is not found ends the command before
    // it asks the service to start anything.
    EXPECT_EQ(m_remote.taskManager.requests.size(), 1u);
}

// The code is what the fake returns for the request. Text and refusal are what the command must
// make of it; the code is compared again only for InvalidResult.
struct RefusalCase {
    uint32_t code;
    const char* command;
    const char* text;
    Refusal refusal;
};

// The same code can mean different things to different commands. 0x80000045 is 'Failed to start
// task' for a start but a bare number for a stop, and 0x80000046 is known to suspend and resume
// alone. Positive results are refusals as well for some commands: 1 tells delete that it is a
// system task, and suspend that it failed.
TEST_F(TaskCommandsTest, RefusedRequestsBecomeTaskErrorsAndUnsubscribe) {
    const RefusalCase cases[] = {
        {0x8000004C, "--start-task", "Task not found: 'Scan_My_Computer'", Refusal::TaskId},
        {0x80000067, "--start-task", "only one Update task can be started at a time",
         Refusal::TaskManagement},
        {0xA6410008, "--start-task", "only stopped tasks can be started", Refusal::TaskState},
        {0xAD280002, "--start-task", "Protection is disabled", Refusal::TaskManagement},
        {0xAD280003, "--start-task", "Task start is blocked by policy", Refusal::BlockedByPolicy},
        {0x80000045, "--start-task", "Failed to start task", Refusal::InvalidResult},
        {0x8000004B, "--stop-task", "Could not stop task", Refusal::TaskManagement},
        {0x8000004C, "--stop-task", "Task not found: 'Scan_My_Computer'", Refusal::TaskId},
        {0xA6410008, "--stop-task", "only started tasks can be stopped", Refusal::TaskState},
        {0xAD280003, "--stop-task", "Task stopping is blocked by policy", Refusal::BlockedByPolicy},
        {0x80000045, "--stop-task", "Unknown Error(-2147483579)", Refusal::InvalidResult},
        {0x80000042, "--suspend-task", "Task suspending is not supported", Refusal::TaskManagement},
        {0x80000046, "--suspend-task", "only Update, Rollback, ODS, and CAS tasks can be suspended",
         Refusal::TaskManagement},
        {0x8000004C, "--suspend-task", "Task not found: 'Scan_My_Computer'", Refusal::TaskId},
        {0xA6410008, "--suspend-task", "Task is not running", Refusal::TaskState},
        {0xAD280001, "--suspend-task", "Could not suspend task", Refusal::InvalidResult},
        {0xAD280003, "--suspend-task", "Task suspending is blocked by policy", Refusal::BlockedByPolicy},
        {0x00000001, "--suspend-task", "Could not suspend task", Refusal::InvalidResult},
        {0x80000045, "--suspend-task", "Could not suspend task", Refusal::InvalidResult},
        {0x80000042, "--resume-task", "Task resuming is not supported", Refusal::TaskManagement},
        {0x80000046, "--resume-task", "only Update, Rollback, ODS, and CAS tasks can be resumed",
         Refusal::TaskManagement},
        {0x8000004C, "--resume-task", "Task not found: 'Scan_My_Computer'", Refusal::TaskId},
        {0xA6410008, "--resume-task", "Cannot resume a task that was not suspended", Refusal::TaskState},
        {0xAD280001, "--resume-task",
         "Could not execute command: the limit of simultaneously occurring 'scan-file' custom tasks has been "
         "reached",
         Refusal::TaskManagement},
        {0xAD280003, "--resume-task", "Task resuming is blocked by policy", Refusal::BlockedByPolicy},
        {0x00000001, "--resume-task", "Task could not be resumed", Refusal::InvalidResult},
        {0x8000004C, "--delete-task", "Task not found: 'Scan_My_Computer'", Refusal::TaskId},
        {0x00000001, "--delete-task", "System tasks cannot be deleted", Refusal::TaskManagement},
        {0xA6410008, "--delete-task", "only stopped tasks can be deleted", Refusal::TaskState},
        {0x00000002, "--delete-task", "Unknown Error(2)", Refusal::InvalidResult},
        {0x80000045, "--delete-task", "Unknown Error(-2147483579)", Refusal::InvalidResult},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.code));
        m_remote.taskManager.requestResult = static_cast<result_t>(c.code);
        qel::testing::ExpectRefusal([&] { Run({c.command, "Scan_My_Computer"}); }, c.refusal, c.text, c.code);
        // Start and stop have subscribed by the time the service refuses, so the exception must
        // not leave the subscription or the signal handlers behind.
        ExpectUnsubscribed();
    }
}

// These commands pass their argument on unread. In the second case -W is the task's name and not
// an option, and the long number is sent as text without being looked up, which start and stop
// would do.
TEST_F(TaskCommandsTest, SuspendResumeAndDeleteAskOnceAndDoNotWait) {
    const struct {
        std::vector<const char*> words;
        const char* request;
        const char* text;
    } cases[] = {
        {{"--suspend-task", "Scan_My_Computer"},
         "PauseTask Scan_My_Computer",
         "Task has been scheduled for suspending"},
        {{"--suspend-task", "-W"}, "PauseTask -W", "Task has been scheduled for suspending"},
        {{"--resume-task", "1234567890123456789"},
         "ResumeTask 1234567890123456789",
         "Task has been scheduled for resuming"},
        {{"--delete-task", "My_Scan"}, "DeleteTask My_Scan", ""},
        {{"--delete-task", "42"}, "DeleteTask 42", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Emptied for each case, so that the comparison below proves exactly one request.
        m_remote.taskManager.changes.clear();
        const qel::CommandResult result = Run(c.words);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(m_remote.taskManager.changes, std::vector<std::string>{c.request});
    }
    EXPECT_EQ(m_remote.subscription.subscriptions, 0);
    EXPECT_TRUE(m_remote.taskManager.infoRequests.empty());
}

// This failing code is an answer for stop, not an error: the text explains it and the exit code
// stays 0. The fake has no events to send, so a command that waited here would have nothing to end
// its wait, although -W asks for one.
TEST_F(TaskCommandsTest, StopOfATaskThatFailedWhileStartingDoesNotWait) {
    m_remote.taskManager.requestResult = static_cast<result_t>(0xA6410003);
    const qel::CommandResult result = Run({"--stop-task", "Scan_My_Computer", "-W"});
    EXPECT_EQ(result.text, "An error occurred while starting the task. The task cannot be stopped.\n");
    EXPECT_EQ(result.code, 0);
    ExpectUnsubscribed();
}

TEST_F(TaskCommandsTest, StopWithEventsPrintsThemUntilStopped) {
    const std::vector<Event> events = {StateEvent(TaskState::Stopping), StateEvent(TaskState::Stopped)};
    m_remote.taskManager.events = events;
    const qel::CommandResult result = Run({"--stop-task", "-W", "Scan_My_Computer"});
    EXPECT_EQ(result.text, "");
    // Unlike a start with -W, a stop prints no line about waiting before the events.
    EXPECT_EQ(m_out.str(), Printed(events));
    EXPECT_TRUE(Included().empty());
}

// The event says that the state changed but not to what. The command cannot tell whether to go on
// waiting, so it throws, with a number that differs between start and stop, and still has to
// unsubscribe on the way out.
TEST_F(TaskCommandsTest, AStateEventWithoutAStateIsAnInternalError) {
    const struct {
        const char* command;
        const char* text;
    } cases[] = {{"--start-task", "Internal server error (3)"}, {"--stop-task", "Internal server error (1)"}};
    m_remote.taskManager.events = {TaskEvent(EventName::TaskStateChanged)};
    for (const auto& c : cases) {
        try {
            Run({c.command, "Scan_My_Computer"});
            ADD_FAILURE() << "ended normally";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        ExpectUnsubscribed();
    }
}

TEST_F(TaskCommandsTest, CtrlCEndsTheWaitWithTheTextOfTheMode) {
    // The signal arrives in the middle of the request, when the handlers must already be in place;
    // with the default disposition it would end the test process. No event follows, so the
    // interrupt alone ends the wait, and the text is the same as after a normal end.
    m_remote.taskManager.whileRequested = [] { raise(SIGINT); };
    EXPECT_EQ(Run({"--start-task", "Scan_My_Computer"}).text, "Task has been started\n");
    ExpectUnsubscribed();
    EXPECT_EQ(Run({"--stop-task", "Scan_My_Computer"}).text, "Task stopped\n");
    ExpectUnsubscribed();
}

TEST_F(TaskCommandsTest, MissingTaskManagerIsASystemError) {
    m_remote.Refuse<qel::IQelTaskManager>(ozu::eAccessDenied);
    for (const char* command : {"--start-task", "--stop-task", "--suspend-task", "--resume-task",
                                "--delete-task", "--get-task-state", "--get-task-list"}) {
        std::vector<const char*> words = {command};
        // The list is the one command here that takes no task, so the others get a name to pass
        // the parser and reach the missing task manager.
        if (std::string(command) != "--get-task-list") {
            words.push_back("t");
        }
        EXPECT_THROW(Run(words), ozu::CheckResultFailedException) << command;
        ExpectUnsubscribed();
    }
}

// The tasks are added out of order, and 10 must come last: sorted as text, it would stand between
// 1 and 3. A display name replaces the task's name where there is one, so task 1 is shown as
// Protection.
TEST_F(TaskCommandsTest, TaskListIsSortedByIdAsTextAndJson) {
    m_remote.taskManager.tasks.push_back(Task(10, u"Update", u"", 1));
    m_remote.taskManager.tasks.push_back(Task(1, u"File_Threat_Protection", u"Protection", 9));
    m_remote.taskManager.tasks.push_back(Task(3, u"Scan_My_Computer", u"", 6));
    const qel::CommandResult text = Run({"--get-task-list"});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.text,
              "Number of tasks: 3\n"
              "Name: Protection\n    ID     : 1\n    Type   : ODS\n    State  : Unknown\n"
              "Name: Scan_My_Computer\n    ID     : 3\n    Type   : ODS\n    State  : Stopped\n"
              "Name: Update\n    ID     : 10\n    Type   : ODS\n    State  : Started\n");

    // A shortened option and even an empty word select JSON here.
    for (const char* flag : {"--json", "--j", ""}) {
        const qel::CommandResult json = Run({"--get-task-list", flag});
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // output begins: the lowest id comes first, and ids are strings.
        EXPECT_EQ(json.text.rfind("[\n   {\n      \"ID\" : \"1\",\n      \"Name\" : \"Protection\",\n"
                                  "      \"State\" : \"Unknown\",\n      \"Type\" : \"ODS\"\n   },\n",
                                  0),
                  0u)
            << flag << json.text;
    }
    m_remote.taskManager.tasks.clear();
    EXPECT_EQ(Run({"--get-task-list"}).text, "Number of tasks: 0\n");
    // With no tasks the JSON output is null, not an empty list.
    EXPECT_EQ(Run({"--get-task-list", "--json"}).text, "null\n");
    m_remote.taskManager.listResult = ozu::eFail;
    EXPECT_THROW(Run({"--get-task-list"}), ozu::CheckResultFailedException);
}

TEST_F(TaskCommandsTest, TaskStateShowsOneTaskOrSaysItIsUnknown) {
    m_remote.taskManager.tasks.push_back(Task(3, u"Scan_My_Computer", u"", 6));
    EXPECT_EQ(Run({"--get-task-state", "Scan_My_Computer"}).text,
              "Name: Scan_My_Computer\n    ID     : 3\n    Type   : ODS\n    State  : Stopped\n");
    EXPECT_EQ(Run({"--get-task-state", "--json", "Scan_My_Computer"}).text,
              "{\n   \"ID\" : \"3\",\n   \"Name\" : \"Scan_My_Computer\",\n   \"State\" : \"Stopped\",\n"
              "   \"Type\" : \"ODS\"\n}\n");
    // Without a task name the service is asked for an empty one, and of two names the last counts.
    // The shortened --js is taken as a name here, whereas the list command accepts --j as an
    // option.
    Run({"--get-task-state", "--json"});
    Run({"--get-task-state", "a", "b"});
    Run({"--get-task-state", "--js"});
    EXPECT_EQ(
        m_remote.taskManager.infoRequests,
        (std::vector<ozu::types::string16_t>{u"Scan_My_Computer", u"Scan_My_Computer", u"", u"b", u"--js"}));

    // A positive result is not a failure: it becomes the command's exit code.
    m_remote.taskManager.infoResult = 5;
    EXPECT_EQ(Run({"--get-task-state", "Scan_My_Computer"}).code, 5);
    // Three different codes all lead to the same message; the other failure, tried after the loop,
    // is passed on as a failed result instead.
    for (const uint32_t code : {0x8000004Cu, 0x80000042u, 0xA6410005u}) {
        m_remote.taskManager.infoResult = static_cast<result_t>(code);
        try {
            Run({"--get-task-state", "x"});
            ADD_FAILURE() << code;
        } catch (const InvalidTaskIdentifierException& e) {
            EXPECT_STREQ(e.what(), "Task not found: 'x'");
        }
    }
    m_remote.taskManager.infoResult = ozu::eFail;
    EXPECT_THROW(Run({"--get-task-state", "x"}), ozu::CheckResultFailedException);
}

TEST_F(TaskCommandsTest, NamesFromTheCommandLineOrTheServiceCannotDriveTheTerminal) {
    qel::core::TaskInfo task = Task(4, u"Scan\u001b[31mRED\u0007", u"", 6);
    task.taskType = u"OD\u007fS";
    m_remote.taskManager.tasks.push_back(task);
    EXPECT_EQ(Run({"--get-task-list"}).text,
              "Number of tasks: 1\n"
              "Name: Scan\\x1b[31mRED\\a\n    ID     : 4\n    Type   : OD\\x7fS\n    State  : Stopped\n");
    EXPECT_EQ(
        Run({"--get-task-state", "--json", "4"}).text,
        "{\n   \"ID\" : \"4\",\n   \"Name\" : \"Scan\\u001b[31mRED\\u0007\",\n   \"State\" : \"Stopped\",\n"
        "   \"Type\" : \"OD\\u007fS\"\n}\n");

    // Both results are needed: the state command fails when it asks for the task's details, while
    // the other three, given a name that is not a number, fail only at their request.
    m_remote.taskManager.infoResult = static_cast<result_t>(0x8000004C);
    m_remote.taskManager.requestResult = static_cast<result_t>(0x8000004C);
    for (const char* command : {"--get-task-state", "--start-task", "--stop-task", "--delete-task"}) {
        try {
            Run({command, "Scan\033[31mRED\a"});
            ADD_FAILURE() << command;
        } catch (const InvalidTaskIdentifierException& e) {
            EXPECT_STREQ(e.what(), "Task not found: 'Scan\\x1b[31mRED\\a'") << command;
        }
    }
}

}  // namespace
