/*
 * Maps a language code to its number of plural forms and to the function that turns a count into a
 * form index below that number.
 */
#include "localization/language_table.h"

#include <map>

namespace qel {
namespace {

unsigned OneOrOther(unsigned n) {
    return n == 1 ? 0 : 1;
}
unsigned ZeroOrOneOrOther(unsigned n) {
    return n <= 1 ? 0 : 1;
}
unsigned Single(unsigned) {
    return 0;
}

// Form 0 takes 1 and 21, form 1 takes 2 to 4 and 22, and form 2 takes 0, 5, 11 to 14 and 112.
unsigned Slavic(unsigned n) {
    if (n % 10 == 1 && n % 100 != 11)
        return 0;
    if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 > 19))
        return 1;
    return 2;
}

const std::map<std::string, LanguageInfo, std::less<>>& Table() {
    static const std::map<std::string, LanguageInfo, std::less<>> table{
        {"en", {2, OneOrOther}}, {"de", {2, OneOrOther}}, {"fr", {2, ZeroOrOneOrOther}},
        {"ru", {3, Slavic}},     {"ja", {1, Single}},     {"zh-hans", {1, Single}},
    };
    return table;
}

}  // namespace

const LanguageInfo* LocalizationHelper::Find(const std::string& language) noexcept {
    const auto& table = Table();
    const auto row = table.find(language);
    return row == table.end() ? nullptr : &row->second;
}

}  // namespace qel
