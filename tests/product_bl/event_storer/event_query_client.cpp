// A small client of the service's control socket for the sandbox tests of the event queries: one call
// of the event storer, the event publisher or the task manager, made as whoever runs it, with the
// result and what came back printed one record a line (fields tab-separated).
//
//   event_query_client list|count [--file PATH] [--limit N] [--offset N] [--order TEXT]
//                                 [--where COLUMN OP VALUE LEVEL CONNECTOR]...
//   event_query_client interrupted MOMENT
//   event_query_client session FIRST_ID COUNT
//   event_query_client publish TYPE [--date SECONDS] [--user UID NAME] [FIELD=TEXT]...
//   event_query_client start|pause|stop|state TASK
//
// A VALUE is typed: u32:5, u64:5, i64:-5, s8:text, s16:text, time:SECONDS (a time value), f64:1.5.
// Output: "result 0x%08x", then "event" lines (id, type, date, danger level, initiator, user id or -,
// then NAME=u:NUMBER or NAME=t:TEXT per field), "count\tN", "task" lines (id, name, type, initiator,
// user id or -) or "state\tN".
//
// The service admits only the product's programs; the tests run this one under the control tool's
// path.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/types/enum_names.h"
#include "remote/remote_interfaces/event_interfaces.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "tests/support/control_client.h"

namespace {

using ozu::types::string16_t;
using ozu::types::variant_t;
using ozu::types::VariantType;

std::string Narrow(const string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// Takes the text up to its terminating zero and converts it from UTF-8, so arguments are expected
// in that encoding.
string16_t Wide(const char* text) {
    string16_t out;
    ozu::text::Utf8ToUtf16({text, text + std::strlen(text)}, out, 0);
    return out;
}

// Status 2 marks a call that could not be made as asked. It stays apart from 1, a failed
// connection, and from 0, which covers calls that the service answered with an error. Being
// noreturn, it can end functions such as Value and main that would otherwise need a return value.
[[noreturn]] void Usage(const char* what) {
    std::fprintf(stderr, "event_query_client: %s\n", what);
    std::exit(2);
}

// Splits at the first colon, so later ones belong to the value: "s8:a:b" is the text "a:b". The
// type word picks the variant's type exactly, which matters because the service treats the same
// digits differently as a number and as a time value.
variant_t Value(const std::string& typed) {
    const auto colon = typed.find(':');
    if (colon == std::string::npos) {
        Usage("a value is type:value");
    }
    const std::string type = typed.substr(0, colon);
    const std::string value = typed.substr(colon + 1);
    if (type == "u32") {
        return variant_t::Make<VariantType::UInt32>(static_cast<std::uint32_t>(std::stoul(value)));
    }
    if (type == "u64") {
        return variant_t::Make<VariantType::UInt64>(static_cast<std::uint64_t>(std::stoull(value)));
    }
    if (type == "i64") {
        return variant_t::Make<VariantType::Int64>(static_cast<std::int64_t>(std::stoll(value)));
    }
    if (type == "s8") {
        return variant_t::Make<VariantType::String8>(ozu::types::string8_t(value.c_str()));
    }
    if (type == "s16") {
        return variant_t::Make<VariantType::String16>(Wide(value.c_str()));
    }
    if (type == "time") {
        // Seconds since the Posix epoch become ticks, so time:0 yields kPosixEpochTicks itself.
        return variant_t::Make<VariantType::DateTime>(std::stoll(value) * ozu::datetime::kTicksPerSecond +
                                                      ozu::datetime::kPosixEpochTicks);
    }
    // The filter check refuses a condition whose value is a double, as it has no text form there,
    // so this type leads to an invalid argument result.
    if (type == "f64") {
        return variant_t::Make<VariantType::Double>(std::stod(value));
    }
    Usage("unknown value type");
}

// Writes one line per event. The first six values keep fixed positions, and the fields follow in
// the order the event holds them, so a reader can split on tabs and treat the seventh part onwards
// as NAME=value.
void PrintEvent(const qel::Event& event) {
    std::printf("event\t%lld\t%u\t%lld\t%u\t%u\t", static_cast<long long>(event.id), event.type,
                static_cast<long long>(event.date), event.dangerLevel, event.initiator);
    // The dash keeps the column in place when there is no user and cannot be mistaken for uid 0,
    // which is a real user.
    if (event.user) {
        std::printf("%u", event.user->uid);
    } else {
        std::printf("-");
    }
    const auto& names = qel::types::GetEnumNameTables().Get(qel::types::EnumId::AdditionalName);
    for (const auto& field : event.additionalFields) {
        std::printf("\t%s=", std::string(names.NameOf(field.name)).c_str());
        // Tries the types one by one. Both integer widths print as u: and both string widths as
        // t:, so the output does not depend on which width the service chose. Another type prints
        // as a question mark and its type number instead of being dropped.
        if (const auto* number = field.data.GetIf<VariantType::UInt32>()) {
            std::printf("u:%u", *number);
        } else if (const auto* wide = field.data.GetIf<VariantType::UInt64>()) {
            std::printf("u:%llu", static_cast<unsigned long long>(*wide));
        } else if (const auto* narrow = field.data.GetIf<VariantType::String8>()) {
            std::printf("t:%s", std::string(narrow->view()).c_str());
        } else if (const auto* text = field.data.GetIf<VariantType::String16>()) {
            std::printf("t:%s", Narrow(*text).c_str());
        } else {
            std::printf("?%u", field.data.Type());
        }
    }
    std::printf("\n");
}

void PrintResult(result_t result) {
    std::printf("result 0x%08x\n", static_cast<unsigned>(result));
}

// Reads the options into a filter, fetches the event storer and makes one of four calls: list or
// count, on the service's own events or on those of a file. Here argv begins after the operation
// word. A repeated --where adds a condition in the order given, while for the other options the
// last one counts.
int Query(const vorn_test::ControlClient& client, bool list, int argc, char** argv) {
    qel::QueryFilter filter;
    std::string file;
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Hands out the words that belong to the current option and moves i onto the last of them,
        // so the loop's own step lands on the next option. For --where at i = 0 with count 5, i
        // becomes 5 and the result points at argv[1]; fewer than six words in all end in Usage.
        const auto next = [&](int count) {
            if (i + count >= argc) {
                Usage("an option lacks its value");
            }
            i += count;
            return argv + i - count + 1;
        };
        if (option == "--file") {
            file = *next(1);
        } else if (option == "--limit") {
            filter.limit = static_cast<std::uint32_t>(std::stoul(*next(1)));
        } else if (option == "--offset") {
            filter.offset = static_cast<std::uint32_t>(std::stoul(*next(1)));
        } else if (option == "--order") {
            filter.orderBy = Wide(*next(1));
        } else if (option == "--where") {
            // The five words are taken as a block, so the first condition needs a connector word
            // too, although the filter check does not read it. An empty argument will do.
            char** words = next(5);
            qel::QueryRecord record;
            record.column = Wide(words[0]);
            record.op = Wide(words[1]);
            record.value = Value(words[2]);
            record.level = std::stoull(words[3]);
            record.logicOp = Wide(words[4]);
            filter.conditions.push_back(std::move(record));
        } else {
            Usage("unknown query option");
        }
    }
    ozu::objptr_t<qel::IEventStorer> storer;
    // A failed fetch is printed as a result with status 0, so the caller can read the code. No
    // event or count line follows it.
    if (const result_t fetched = client.Get(storer); OZU_FAILED(fetched)) {
        // A connection without a role is refused at its first call: the fetch of the interface.
        PrintResult(fetched);
        return 0;
    }
    // The credential the client sends is not the one the service uses.
    qel::UserCred forged;
    // Uid 0 with the Admin role would lift the user restriction. If the service honoured it, an
    // ordinary user's query would return other users' events, so the difference shows in the
    // output.
    forged.uid = 0;
    forged.role = qel::Role::Admin;
    const ozu::optional_t<qel::UserCred> cred(forged);
    // Built even when no file was named, but passed on only if file is not empty.
    const qel::NativePath path(file.c_str());
    if (list) {
        ozu::types::vector_t<qel::Event> events;
        const result_t result = file.empty() ? storer->GetOwnEventsList(filter, events, cred)
                                             : storer->GetEventsListFromFile(filter, path, events, cred);
        // The result line comes first, and whatever events the call left in the vector follow it,
        // without a check for success.
        PrintResult(result);
        for (const auto& event : events) {
            PrintEvent(event);
        }
    } else {
        std::uint32_t count = 0;
        const result_t result = file.empty() ? storer->GetOwnEventsCount(filter, count, cred)
                                             : storer->GetEventsCountFromFile(filter, path, count, cred);
        PrintResult(result);
        // Printed after a failed call as well; the number is then 0 unless the call changed it, so
        // it means something only together with the result line.
        std::printf("count\t%u\n", count);
    }
    return 0;
}

// Builds one event from the words after the operation: argv[0] is the numeric type, and the rest
// are options and fields in any order. The words are parsed before the publisher is fetched, so a
// malformed field ends the program with nothing published.
int Publish(const vorn_test::ControlClient& client, int argc, char** argv) {
    if (argc < 1) {
        Usage("publish needs a type");
    }
    // Danger level and initiator are fixed here, and the date stays as the constructor leaves it
    // unless --date is given.
    qel::Event event(static_cast<qel::types::EventName::Type>(std::stoul(argv[0])),
                     qel::types::DangerLevel::Informational, qel::types::Initiator::Product);
    const auto& names = qel::types::GetEnumNameTables().Get(qel::types::EnumId::AdditionalName);
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // An option without enough words after it does not match here. It falls through to the
        // field branch, where the missing equals sign ends in Usage.
        if (word == "--date" && i + 1 < argc) {
            event.date = std::stoll(argv[++i]);
        } else if (word == "--user" && i + 2 < argc) {
            event.user =
                qel::UserInfo{static_cast<std::uint32_t>(std::stoul(argv[i + 1])), Wide(argv[i + 2])};
            i += 2;
        } else {
            // The first equals sign separates name and text, so NAME=a=b gives the text a=b.
            // Without one, substr takes the whole word as the name, and the check below refuses it
            // whether or not that name exists.
            const auto equals = word.find('=');
            const auto* entry = names.Find(word.substr(0, equals));
            if (equals == std::string_view::npos || entry == nullptr) {
                Usage("a field is NAME=TEXT");
            }
            // Fields are sent as text whatever they stand for, so a number given here arrives as a
            // string.
            event.AddData(static_cast<qel::types::AdditionalName::Type>(entry->value),
                          std::string(word.substr(equals + 1)));
        }
    }
    ozu::objptr_t<qel::IEventPublisher> publisher;
    // Unlike in Query, a failed fetch here gives no result line, just a message on stderr and
    // status 2.
    if (OZU_FAILED(client.Get(publisher))) {
        Usage("no event publisher");
    }
    PrintResult(publisher->Publish(event));
    return 0;
}

// Makes one task manager call with an empty credential. The caller must pass one of the four
// operation words, since the last branch below treats an unmatched word as stop.
int Task(const vorn_test::ControlClient& client, std::string_view what, const char* name) {
    ozu::objptr_t<qel::IQelTaskManager> tasks;
    if (OZU_FAILED(client.Get(tasks))) {
        Usage("no task manager");
    }
    const string16_t task = Wide(name);
    if (what == "state") {
        qel::core::TaskInfo info;
        PrintResult(tasks->GetTaskInfo(task, info, {}));
        // The state line is printed whatever the result was, so it says something about the task
        // only after a successful call.
        std::printf("state\t%u\n", static_cast<unsigned>(info.taskState));
        return 0;
    }
    PrintResult(what == "start"   ? tasks->StartTask(task, {})
                : what == "pause" ? tasks->PauseTask(task, {})
                                  : tasks->StopTask(task, {}));
    return 0;
}

}  // namespace

// Connects before it looks at the operation, then hands over to the function for it. The two
// remaining storer calls, interrupted and session, are made right here.
int main(int argc, char** argv) {
    if (argc < 2) {
        Usage("no operation");
    }
    const std::string_view operation = argv[1];
    // The socket path comes from the default startup data, so the client reaches a service that
    // listens at the default place.
    const qel::loader::StartupData defaults;
    const vorn_test::ControlClient client(defaults.socketPath.c_str());
    // A refusal at connect time looks to the caller like one from a later call: a result line and
    // status 0. Other connection failures go to stderr with status 1.
    if (client.ConnectResult() == ozu::eAccessDenied) {
        PrintResult(client.ConnectResult());  // a connection without a role is refused at its first call
        return 0;
    }
    if (!client.Connected()) {
        std::fprintf(stderr, "event_query_client: cannot connect to %s\n", defaults.socketPath.c_str());
        return 1;
    }
    if (operation == "list" || operation == "count") {
        return Query(client, operation == "list", argc - 2, argv + 2);
    }
    if (operation == "publish") {
        return Publish(client, argc - 2, argv + 2);
    }
    // The count must be exact. A task operation with a missing or extra word passes this test by
    // and ends at "unknown operation", after the storer has been fetched.
    if ((operation == "start" || operation == "pause" || operation == "stop" || operation == "state") &&
        argc == 3) {
        return Task(client, operation, argv[2]);
    }
    ozu::objptr_t<qel::IEventStorer> storer;
    if (OZU_FAILED(client.Get(storer))) {
        Usage("no event storer");
    }
    if (operation == "interrupted" && argc == 3) {
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        // The moment is given in whole seconds since the Posix epoch, which is what time_t counts
        // on this platform.
        const std::time_t moment = static_cast<std::time_t>(std::stoll(argv[2]));
        PrintResult(storer->GetInterruptedTasks(tasks, moment));
        for (const auto& task : tasks) {
            std::printf("task\t%llu\t%s\t%s\t%u\t", static_cast<unsigned long long>(task.taskId),
                        Narrow(task.taskName).c_str(), Narrow(task.taskType).c_str(), task.initiator);
            // Ends the line that the printf above left open, with a dash in place of the uid so
            // the number of columns stays the same.
            task.user ? std::printf("%u\n", task.user->uid) : std::printf("-\n");
        }
        return 0;
    }
    if (operation == "session" && argc == 4) {
        ozu::types::vector_t<qel::Event> events;
        PrintResult(storer->GetEventsFromCurrentSession(
            std::stoll(argv[2]), static_cast<std::uint32_t>(std::stoul(argv[3])), events));
        for (const auto& event : events) {
            PrintEvent(event);
        }
        return 0;
    }
    // Reached for an unknown word and also for a known one with the wrong number of arguments,
    // such as session with an id but no count.
    Usage("unknown operation");
}
