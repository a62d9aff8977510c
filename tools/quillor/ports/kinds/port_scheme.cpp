/*
 * Cuts the part after the first '?' of a port's text into named options, keeping their order and
 * leaving their meaning to the caller.
 */
#include "port_scheme.h"

#include <algorithm>
#include <utility>

namespace quillor::cli {

bool SplitPortOptions(const std::string &text, std::string &head, std::vector<PortOption> &options,
                      std::string &error)
{
    std::size_t question = text.find('?');
    head = text.substr(0, question);
    if (question == std::string::npos) {
        return true;
    }
    std::string optionText = text.substr(question + 1);
    std::size_t at = 0;
    // The test is <= so that an empty last item is still seen: "a=1+" leaves at equal to the size,
    // 4, and the empty item is refused, as is a bare '?'. After a real last item, at is one past
    // the size and the loop ends.
    while (at <= optionText.size()) {
        std::size_t end = optionText.find_first_of("+&", at);
        if (end == std::string::npos) {
            end = optionText.size();
        }
        std::string item = optionText.substr(at, end - at);
        if (item.empty()) {
            error = "empty option in \"" + optionText + "\"";
            return false;
        }
        PortOption option;
        // Only the first '=' splits, so "a=1=2" has the value "1=2".
        std::size_t equals = item.find('=');
        option.name = item.substr(0, equals);
        if (equals != std::string::npos) {
            option.value = item.substr(equals + 1);
            option.hasValue = true;
        }
        // A second value would silently replace the first: the text means
        // one thing only.
        if (std::any_of(options.begin(), options.end(),
                        [&option](const PortOption &given) { return given.name == option.name; })) {
            error = "option " + option.name + " given twice in \"" + optionText + "\"";
            return false;
        }
        options.push_back(std::move(option));
        at = end + 1;
    }
    return true;
}

} // namespace quillor::cli
