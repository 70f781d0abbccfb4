#include "remote_actions/events/event_query.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "control/routines/event_printer.h"
#include "control/routines/output_file.h"
#include "localization/tr_format.h"
#include "qel_common/events_enumerator/events_enumerator.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/event_text/event_text.h"
#include "qel_common/types/result_codes.h"

namespace qel::remote_actions {

namespace {

constexpr int kJsonObject = 1;

[[noreturn]] void ThrowInvalidPath(const NativePath& path) {
    throw InvalidPathException(TrFormat(
        Msg::InvalidPath1, 0, tools::EscapeControlCharacters(std::string(path.data(), path.size()))));
}

// Every event as its block of name=value lines and an empty line, shown as it comes: each block is
// made apart and written in one piece.
result_t WriteText(tools::IEventsEnumerator& events, std::ostream& out) {
    Event event;
    result_t result;
    std::ostringstream block;
    block.copyfmt(out);
    while ((result = events.Next(event)) == ozu::sOk) {
        block.str(std::string());
        block << event << '\n';
        const std::string_view text = block.view();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
    }
    return result;
}

// A JSON array of the events, closed however the listing ends. Members come in byte order of their
// names, every value a string. An event that does not read back as one JSON object ends the listing
// with std::runtime_error, after the array is closed.
result_t WriteJson(tools::IEventsEnumerator& events, std::ostream& out) {
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "   ";
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    out << "[\n";
    Event event;
    result_t result;
    bool first = true;
    std::string unreadable;
    while ((result = events.Next(event)) == ozu::sOk) {
        std::ostringstream text;
        tools::WriteEventText(event, kJsonObject, text);
        const std::string object = text.str();
        Json::Value value;
        std::string errors;
        if (!reader->parse(object.data(), object.data() + object.size(), &value, &errors) ||
            !value.isObject()) {
            unreadable = "Cannot write event " + std::to_string(event.id) + " as JSON";
            break;
        }
        out << (first ? "" : ",\n");
        writer->write(value, &out);
        first = false;
    }
    out << "\n]";
    out.flush();
    if (!unreadable.empty()) {
        throw std::runtime_error(unreadable);
    }
    return result;
}

}  // namespace

ozu::objptr_t<IAction> EventQuery::Create(ozu::IServiceLocator* locator, const std::string& outputFile,
                                          const std::string& databaseFile, const QueryFilter& filter,
                                          bool json) {
    auto command = control::CreateAction<EventQuery>(locator);
    command->m_outputPath = NativePath(outputFile.data(), outputFile.size());
    command->m_databasePath = NativePath(databaseFile.data(), databaseFile.size());
    command->m_filter = filter;
    command->m_json = json;
    return command;
}

CommandResult EventQuery::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    CommandResult result;
    try {
        const auto events = tools::CreateEventsEnumerator(GetServiceLocator(), remote, m_filter);
        if (!m_databasePath.empty() && OZU_FAILED(events->OpenFile(m_databasePath))) {
            ThrowInvalidPath(m_databasePath);
        }
        // Standard output's buffer and format unless a file is named; the file only once the
        // database is known to be there.
        std::optional<OutputFile> file;
        std::ostream out(std::cout.rdbuf());
        out.copyfmt(std::cout);
        if (!m_outputPath.empty()) {
            file.emplace(std::string(m_outputPath.data(), m_outputPath.size()));
            out.rdbuf(file->Stream().rdbuf());
        }
        if (m_filter.lastCount != 0 && !m_json) {
            std::uint32_t total = 0;
            events->GetCount(total);
            out << TrFormat(Msg::DisplayingEvents, 0, std::to_string(std::min(m_filter.lastCount, total)),
                            std::to_string(total));
        }
        const result_t end = m_json ? WriteJson(*events, out) : WriteText(*events, out);
        // What was listed stays listed, also when the listing could not go on.
        if (file) {
            out.flush();
            file->Commit();
        }
        if (end == ozu::eFail) {
            result.text = TranslationInnards::Tr(Msg::ThereIsProblemWithReadingEventsDb, 0);
            result.code = qel::sCommandFailed;
        } else if (OZU_FAILED(end)) {
            throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, std::to_string(end)), end);
        }
    } catch (const std::runtime_error& e) {
        result.text = e.what();
        result.code = ozu::eFail;
    }
    return result;
}

}  // namespace qel::remote_actions
