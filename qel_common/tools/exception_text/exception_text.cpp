/*
 * Turns a caught exception into text by throwing it again and letting the first handler that
 * matches choose where the text comes from.
 */
#include "qel_common/tools/exception_text/exception_text.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <typeinfo>

#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"

namespace qel::tools {

std::string ExceptionText(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const ozu::Exception& e) {
        const ozu::types::string16_t description = e.GetDescription();
        try {
            return ozu::text::Utf16ToMultibyte(description);
        } catch (const std::bad_cast&) {
            // A description the locale cannot show must still reach the trace.
            return ozu::text::Utf16ToUtf8<std::string>(description);
        }
    } catch (const boost::exception& e) {
        // The flag asks boost for its verbose text, which adds details such as the dynamic
        // exception type to the message.
        return boost::diagnostic_information(e, true);
    } catch (const std::exception& e) {
        return boost::diagnostic_information(e, true);
    } catch (...) {
        return "Unknown exception";
    }
}

std::string CurrentExceptionText() {
    // Outside a catch block this pointer is null, and rethrowing a null pointer is undefined
    // behaviour.
    return ExceptionText(std::current_exception());
}

}  // namespace qel::tools
