/*
 * Picks the two-letter interface language from the process locale and strips internal id nodes
 * from a property tree in place.
 */
#include "control/ui_tools/ui_tools.h"

#include <clocale>
#include <vector>

#include "localization/languages/languages.h"

namespace qel::tools {

std::string GetUiLanguage() {
    return UiLanguageOfLocale(std::setlocale(LC_CTYPE, nullptr));
}

std::string UiLanguageOfLocale(const char* localeName) {
    if (localeName == nullptr) {
        return "en";
    }
    // The locale name "C" gives "C", which is not a supported code and so becomes "en".
    return ConvertToSupportedLang(std::string(localeName).substr(0, 2));
}

void RemoveUniqueIdNodes(boost::property_tree::ptree& tree) {
    std::vector<boost::property_tree::ptree*> pending{&tree};
    while (!pending.empty()) {
        boost::property_tree::ptree* node = pending.back();
        pending.pop_back();
        for (auto child = node->begin(); child != node->end();) {
            if (child->first == "unique_id") {
                child = node->erase(child);
                continue;
            }
            if (!child->second.empty()) {
                // The pointer stays valid while later siblings are erased, because ptree keeps
                // children in separate nodes.
                pending.push_back(&child->second);
            }
            ++child;
        }
    }
}

}  // namespace qel::tools
