// Build-time generator of the built-in message catalogue.
//
//   catalogue_generator <messages.txt> <msg.h> <builtin_catalogue.cpp> <en.loc>
//
// Reads the rows of messages.txt (`<id> <Key> "<text>"`, "\n" standing for a line feed, lines
// starting with "#" and blank lines skipped) and writes the `qel::Msg` enumeration, the constant
// row table that the translator looks texts up in, and the English resource file. The build stops on any row
// that breaks the catalogue's rules: ids ascending, unique and in 1..2^32-1, keys identifier-shaped and
// unique, and texts free of double quotes, tabs and backslashes other than "\n".

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::uint64_t id = 0;
    std::string key;
    std::string text;  // as written in the source: "\n" still escaped
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    std::cerr << where << ": error: " << what << '\n';
    std::exit(1);
}

bool TextIsClean(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\t')
            return false;
        if (c == '\\' && (i + 1 == text.size() || text[++i] != 'n'))
            return false;
    }
    return true;
}

std::vector<Row> ReadRows(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        Fail(path, "cannot open");
    // The text runs from the first double quote to the last one of the line, so that trailing
    // blanks are kept and visible in the source.
    static const std::regex kRow(R"re(^([0-9]+) ([A-Za-z][A-Za-z0-9_]*) "(.*)"$)re");
    std::vector<Row> rows;
    std::set<std::string> keys;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#')
            continue;
        std::smatch match;
        if (!std::regex_match(line, match, kRow))
            Fail(where, "not a catalogue row");
        Row row;
        if (match[1].length() > 10)
            Fail(where, "id out of range");
        row.id = std::stoull(match[1].str());
        row.key = match[2].str();
        row.text = match[3].str();
        if (row.id == 0 || row.id > UINT32_MAX)
            Fail(where, "id out of range");
        if (!rows.empty() && row.id <= rows.back().id)
            Fail(where, "ids must ascend");
        if (!keys.insert(row.key).second)
            Fail(where, "duplicate key " + row.key);
        if (!TextIsClean(row.text))
            Fail(where, "text holds a quote, a tab or a stray backslash");
        rows.push_back(std::move(row));
    }
    return rows;
}

void Write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush())
        Fail(path, "cannot write");
}

constexpr const char* kBanner = "// Generated from localization/messages.txt; do not edit.\n";

std::string Header(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << kBanner << "#pragma once\n\n#include <cstdint>\n\nnamespace qel {\n\n"
        << "// Id of a message of the catalogue. Ids and key names never change: messages cross\n"
        << "// process boundaries by id and resource files name them by key.\n"
        << "enum class Msg : std::uint32_t {\n";
    for (const Row& row : rows)
        out << "  " << row.key << " = " << row.id << ",\n";
    out << "};\n\n}  // namespace qel\n";
    return out.str();
}

// The English resource file: every key with its text. JSON escapes a line feed as "\n" too, and
// the texts hold nothing else that JSON would escape.
std::string EnglishResources(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "{\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "    \"" << rows[i].key << "\": \"" << rows[i].text
            << (i + 1 < rows.size() ? "\",\n" : "\"\n");
    out << "}\n";
    return out.str();
}

std::string Source(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << kBanner << "#include \"localization/builtin_catalogue.h\"\n\n"
        << "namespace qel::TranslationInnards {\nnamespace {\n\n"
        << "constexpr BuiltinRow kRows[] = {\n";
    for (const Row& row : rows)
        out << "    {Msg::" << row.key << ", \"" << row.key << "\", \"" << row.text << "\"},\n";
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const BuiltinRow> BuiltinRows() noexcept { return kRows; }\n\n"
        << "}  // namespace qel::TranslationInnards\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        Fail(argv[0], "usage: <messages.txt> <msg.h> <catalogue.cpp> <en.loc>");
    const std::vector<Row> rows = ReadRows(argv[1]);
    Write(argv[2], Header(rows));
    Write(argv[3], Source(rows));
    Write(argv[4], EnglishResources(rows));
    return 0;
}
