/*
 * Rewords CLI11 parse errors by their class and, where one class covers several cases, by phrases
 * inside the message. Names are cut out of the library's own text, so the results depend on its
 * exact wording and letter case. Whatever comes from that text is escaped before it is returned.
 */
#include "parser_message.h"

#include <CLI/CLI.hpp>

#include "escape.h"

namespace quillor::tools {
namespace {

// The name that starts a message of the parser: "--from" of "--from: ...".
std::string LeadingName(const std::string &text)
{
    // Without a colon or a space end is npos, and substr then returns the whole text.
    std::size_t end = text.find_first_of(": ");
    return text.substr(0, end);
}

// The first argument of "The following argument(s) were not expected: A B".
std::string FirstExtra(const std::string &text)
{
    std::size_t start = text.find(": ");
    if (start == std::string::npos) {
        return text;
    }
    std::string rest = text.substr(start + 2);
    // "A B" gives "A"; with a single argument find returns npos and the rest is kept whole.
    return rest.substr(0, rest.find(' '));
}

bool Contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

std::string ParserMessage(const CLI::ParseError &error)
{
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        const std::string name = EscapeText(LeadingName(text));
        if (Contains(text, "At Most")) {
            return name + " is given more than once: give it once";
        }
        if (Contains(text, "missing") || Contains(text, "At least")) {
            return name + " needs a value";
        }
        return name + " takes one value";
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        return "unexpected argument \"" + EscapeText(Shorten(FirstExtra(text), 40)) + "\"";
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&error) != nullptr) {
        // "A excludes B"
        const std::size_t middle = text.find(" excludes ");
        if (middle != std::string::npos) {
            // 10 is the length of " excludes " with both its spaces: "--a excludes --b" becomes
            // "give --a or --b, not both".
            return "give " + EscapeText(text.substr(0, middle)) + " or " +
                   EscapeText(text.substr(middle + 10)) + ", not both";
        }
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        return "give " + EscapeText(LeadingName(text));
    }
    // Also reached by an exclusion error whose text lacks " excludes ".
    return EscapeText(text);
}

} // namespace quillor::tools
