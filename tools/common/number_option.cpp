/*
 * Binds whole-number options to variables through the CLI11 parser. Both overloads hand a storing
 * function to one helper, which puts a validator and a callback on the option. The two share one
 * range check, so a text that the validator lets through also yields a value in the callback.
 */
#include "number_option.h"

#include <functional>

#include <CLI/CLI.hpp>

#include "decimal.h"
#include "escape.h"

namespace quillor::tools {
namespace {

std::optional<unsigned> ParseWithin(const std::string &text, unsigned min, unsigned max)
{
    std::optional<unsigned> value = ParseDecimal(text, max);
    return value && *value >= min ? value : std::nullopt;
}

// The callback dereferences the result of ParseWithin without a test, which holds only while the
// validator checks the same min and max. The lambdas copy what they use, since they run during
// parsing, after this call has returned.
CLI::Option *AddNumber(CLI::App &app, const std::string &name, std::function<void(unsigned)> store,
                       unsigned min, unsigned max, const std::string &valueName,
                       const std::string &help, unsigned initial)
{
    // Bound as text, so that the parser never converts it in its own forms
    // (hexadecimal, a sign, spaces); the validator runs before the callback.
    return app
        .add_option_function<std::string>(
            name,
            [store, min, max](const std::string &text) { store(*ParseWithin(text, min, max)); },
            help + " (decimal, " + std::to_string(min) + " to " + std::to_string(max) +
                "; default " + std::to_string(initial) + ")")
        ->check(CLI::Validator(
            [min, max](std::string &text) { return NumberRefusal(text, min, max); }, ""))
        ->type_name(valueName);
}

} // namespace

std::string NumberRefusal(const std::string &text, unsigned min, unsigned max)
{
    if (ParseWithin(text, min, max)) {
        return {};
    }
    // Shortened before it is escaped, so that the cut cannot fall inside an escape sequence.
    return "\"" + EscapeText(Shorten(text, 40)) + "\" is not a decimal number from " +
           std::to_string(min) + " to " + std::to_string(max);
}

CLI::Option *AddNumberOption(CLI::App &app, const std::string &name, unsigned &target, unsigned min,
                             unsigned max, const std::string &valueName, const std::string &help)
{
    // The lambda keeps a reference and writes at parse time, so target must outlive the parsing.
    return AddNumber(
        app, name, [&target](unsigned value) { target = value; }, min, max, valueName, help,
        target);
}

CLI::Option *AddNumberOption(CLI::App &app, const std::string &name, int &target, unsigned min,
                             unsigned max, const std::string &valueName, const std::string &help)
{
    // The help prints the current value as unsigned, so target must start at 0 or above, and max
    // must fit an int.
    return AddNumber(
        app, name, [&target](unsigned value) { target = static_cast<int>(value); }, min, max,
        valueName, help, static_cast<unsigned>(target));
}

} // namespace quillor::tools
