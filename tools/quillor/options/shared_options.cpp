/*
 * Declares shared command-line options on a CLI11 app, each bound by reference to a variable of
 * the caller, which must live until parsing is over. The port and font builders also read that
 * variable at once to name the default in the help, so it must hold the default beforehand.
 * AsksForJson stands apart and scans the raw arguments, so it needs no successful parse.
 */
#include "shared_options.h"

#include <cctype>
#include <cstring>

#include <CLI/CLI.hpp>

#include "escape.h"
#include "number_option.h"
#include "option_defaults.h"
#include "port_locator.h"

namespace quillor::cli {

bool AsksForJson(int argc, const char *const *argv)
{
    // Starts after the program name and stops at "--", behind which arguments are no options: "set
    // -- --json" gives false. Only the exact spelling counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            return true;
        }
    }
    return false;
}

// Each status is 128 plus the signal number: 1, 2 and 15.
const char kStopExitStatusHelp[] = "129/130/143 stopped by SIGHUP/SIGINT/SIGTERM";

void AddPortOption(CLI::App &app, std::string &port)
{
    app.add_option("--port", port, "the printer (default " + port + "): " + PortKindsHelp())
        ->type_name("PORT");
}

void AddTimeoutOption(CLI::App &app, int &timeoutMs)
{
    // The lower bound of 1 excludes a wait of zero; the upper one, 600000 ms, is ten minutes.
    tools::AddNumberOption(app, "--timeout", timeoutMs, 1, kTimeoutLimitMs, "MS",
                           "milliseconds of each single wait for the printer: for a reply "
                           "(counted from the last byte written or read), for taking written "
                           "bytes, for a TCP connection");
}

void AddDeadlineOption(CLI::App &app, int &deadlineMs, const std::string &what)
{
    // The upper bound of 3600000 ms is one hour.
    tools::AddNumberOption(app, "--deadline", deadlineMs, 1, kDeadlineLimitMs, "MS", what);
}

void AddTraceFlag(CLI::App &app, bool &trace)
{
    app.add_flag("--trace", trace,
                 "show every prepare, write and read of the port on stderr, bytes in hex");
}

void AddJsonFlag(CLI::App &app, bool &json, const std::string &what)
{
    app.add_flag("--json", json, what);
}

void AddFontOption(CLI::App &app, std::string &font)
{
    // CLI11 runs the check before this function, so font is assigned only from an accepted text:
    // "Both" passes and is stored as "both".
    app.add_option_function<std::string>(
           "--font",
           [&font](const std::string &text) {
               font = text;
               for (char &c : font) {
                   // The cast to unsigned char is required, as tolower is undefined for negative
                   // char values.
                   c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
               }
           },
           std::string("the fonts to print the chart in: a, b or both (default ") + font + ")")
        ->check(CLI::Validator(
            [](std::string &text) {
                // Compares a lower-case copy and leaves text alone, so a refusal quotes the user's
                // spelling. An empty result means accepted.
                for (const char *name : {"a", "b", "both"}) {
                    if (CLI::detail::to_lower(text) == name) {
                        return std::string();
                    }
                }
                return "\"" + tools::EscapeText(tools::Shorten(text, 40)) +
                       "\" is not a font: give a, b or both";
            },
            ""))
        ->type_name("FONT");
}

void AddJobsOption(CLI::App &app, int &jobs)
{
    tools::AddNumberOption(app, "--jobs", jobs, 1, kJobsLimit, "N", "printers reached at a time");
}

} // namespace quillor::cli
