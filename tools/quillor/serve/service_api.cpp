/*
 * Answers the service's requests: Handle picks a method by HTTP method and path, and each method
 * returns a complete answer or a stream. A request for one printer is rebuilt as a quillor command
 * line, parsed and run in turn on its port, and its trace and page picture are kept for later
 * requests. Fleet runs are started here and followed through an event stream. Operations and fleet
 * runs draw numbers from one counter; traces and pictures each have their own mutex, since
 * requests may arrive side by side. The destructor waits for the fleets before it removes files.
 */
#include "service_api.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "option_defaults.h"
#include "settings_input.h"
#include "decimal.h"
#include "escape.h"
#include "font_settings.h"
#include "page_files.h"
#include "port_locator.h"
#include "request_guard.h"
#include "serve_platform.h"
#include "sim_port.h"
#include "stop_signals.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

using Json = nlohmann::ordered_json;

// The step named in errors found before a command or fleet run has begun.
const char kCheckingRequest[] = "checking the request";
// The longest message of an error answer, in bytes.
constexpr std::size_t kMessageLimit = 1024;

HttpAnswer JsonAnswer(int status, const Json &body)
{
    HttpAnswer answer;
    answer.status = status;
    // The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default handler
    // would throw instead.
    answer.body = body.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return answer;
}

// The HTTP status of a command's answer: its class from the exit status and
// the step at which it stopped.
int StatusOf(int exitStatus)
{
    if (exitStatus == tools::kExitOk) {
        return 200;
    }
    if (exitStatus == tools::kExitUsage) {
        return 400;
    }
    // By the shell's convention a status above 128 is 128 plus the signal number: SIGTERM (15)
    // gives 143, and so 503.
    if (exitStatus > 128) {
        return 503; // a stop signal ended the service meanwhile
    }
    return 502; // the printer or its port failed
}

// Whether text's arrays and objects nest deeper than limit, found without
// recursion: a copy or dump of such a value recurses once per level.
bool NestsDeeperThan(const std::string &text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Exactly limit levels are allowed: with a limit of 2, "[[" passes and the third
            // bracket returns true. Brackets inside strings are not counted.
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The body as a JSON object whose keys are all among allowed, nested no
// deeper than a settings file; nullopt with error otherwise.
std::optional<Json> BodyObject(const std::string &body, std::initializer_list<const char *> allowed,
                               std::string &error)
{
    if (NestsDeeperThan(body, kSettingsFileDepthLimit)) {
        error = "the body's arrays and objects nest deeper than " +
                std::to_string(kSettingsFileDepthLimit) + " levels";
        return std::nullopt;
    }
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception; is_discarded tests for it below.
    Json parsed = Json::parse(body, nullptr, false);
    // The parser stops at a NUL byte and takes what came before it.
    if (body.find('\0') != std::string::npos || parsed.is_discarded() || !parsed.is_object()) {
        error = "the body must be one JSON object";
        return std::nullopt;
    }
    // A misspelt key is refused rather than ignored, so a client that sends "verfy": false learns
    // that it had no effect.
    for (const auto &item : parsed.items()) {
        bool known = false;
        for (const char *key : allowed) {
            known = known || item.key() == key;
        }
        if (!known) {
            error = "unknown key \"" + tools::EscapeText(tools::Shorten(item.key(), 40)) +
                    "\" in the body";
            return std::nullopt;
        }
    }
    return parsed;
}

// The command line that a request stands for: quillor --json --port=PORT
// COMMAND ...; each part checked for its form first, so that no text of the
// request can stand where an option would.
std::optional<std::vector<std::string>> CommandLineOf(const std::string &command, const Json &body,
                                                      std::string &error)
{
    // contains must come first: operator[] on a const object has no defined result for an absent
    // key.
    if (!body.contains("port") || !body["port"].is_string()) {
        error = "give \"port\": the port as quillor --port takes it, e.g. \"sim\"";
        return std::nullopt;
    }
    // {"port": "sim"} for get becomes quillor --json --port=sim get. The port is joined to its
    // option in one word, so a port that begins with dashes is still only a value.
    std::vector<std::string> line = {"quillor", "--json",
                                     "--port=" + body["port"].get<std::string>(), command};
    if (command == "set") {
        if (!body.contains("settings") || !body["settings"].is_object() ||
            body["settings"].empty()) {
            error = "give \"settings\": {\"111\": N, ...}, of the settings 111, 112, 8 and 9";
            return std::nullopt;
        }
        if (body.contains("verify")) {
            if (!body["verify"].is_boolean()) {
                error = "\"verify\" must be true or false";
                return std::nullopt;
            }
            // An absent or true "verify" adds no word; only false changes the command line.
            if (!body["verify"].get<bool>()) {
                line.push_back("--no-verify");
            }
        }
        // Ends the options, so that the NUMBER=VALUE words after it are read as operands.
        line.push_back("--");
        for (const auto &item : body["settings"].items()) {
            if (!tools::ParseSettingNumber(item.key())) {
                error = "\"" + tools::EscapeText(tools::Shorten(item.key(), 40)) +
                        "\" is not a setting number: give 111, 112, 8 or 9";
                return std::nullopt;
            }
            // Tests only the kind of number: -5, 1.5 and "7" are refused here, while the size of a
            // whole number is left to the parser of the command line.
            if (!item.value().is_number_unsigned()) {
                error = "the value of setting " + item.key() +
                        " must be a whole number from 0 to 65535";
                return std::nullopt;
            }
            line.push_back(item.key() + "=" + std::to_string(item.value().get<std::uint64_t>()));
        }
    } else if (command == "test-print" && body.contains("font")) {
        if (!body["font"].is_string()) {
            error = "\"font\" must be \"a\", \"b\" or \"both\"";
            return std::nullopt;
        }
        // Only the type was tested; the word itself goes to the command's parser, joined to its
        // option as the port is.
        line.push_back("--font=" + body["font"].get<std::string>());
    }
    return line;
}

} // namespace

// Builds the error body that the handlers here share. The message is cut after escaping because
// escaping can lengthen it; 1021 bytes and three dots make the 1024 of kMessageLimit.
HttpAnswer ErrorAnswer(int status, const std::string &step, const std::string &message)
{
    // One short line, whatever text of the request the message quotes (a
    // port of an inventory, a key): escaped, then cut (with "..." after it).
    const std::string line = tools::Shorten(tools::EscapeText(message), kMessageLimit - 3);
    return JsonAnswer(status, Json{{"ok", false}, {"error", {{"step", step}, {"message", line}}}});
}

ServiceApi::ServiceApi(ServiceSettings settings, const PrinterCommands &commands)
    : m_settings(std::move(settings)), m_commands(commands)
{
}

ServiceApi::~ServiceApi()
{
    // Comes first, so that no fleet run outlives the members destroyed after this body. The
    // pictures are then read without their lock, so no Handle call may still be running, and the
    // files go before their folder, which must be empty to be removed.
    m_fleets.WaitForAll();
    for (const auto &[operation, picture] : m_pictures) {
        RemoveServiceFile(picture.path);
    }
    if (!m_settings.pictureFolder.empty()) {
        RemoveServiceFolder(m_settings.pictureFolder);
    }
}

HttpAnswer ServiceApi::Handle(const HttpRequest &request)
{
    const std::string &path = request.head.path;
    const std::string &method = request.head.method;
    // A POST to any other path leaves this block and ends at the 404 below. The other branches do
    // not look at the method again.
    if (method == "POST") {
        if (path == "/api/get" || path == "/api/set" || path == "/api/test-print") {
            // Drops the five characters of "/api/", so "/api/test-print" gives the command name
            // "test-print".
            return OnPrinter(path.substr(5), request.body);
        }
        if (path == "/api/fleet") {
            return StartFleet(request.body);
        }
    } else if (path == "/api/ports") {
        std::ostringstream out, err;
        int status = RunPortsOfThisMachine(true, out, err);
        if (status != tools::kExitOk) {
            return ErrorAnswer(502, "listing the ports", err.str());
        }
        HttpAnswer answer;
        answer.body = out.str();
        return answer;
    } else if (path == "/api/printers") {
        return Printers();
    } else if (path.rfind("/api/trace/", 0) == 0) {
        return Trace(path.substr(11));
    } else if (path.rfind("/picture/", 0) == 0) {
        return Picture(path.substr(9));
    } else if (path.rfind("/api/fleet/", 0) == 0 && path.size() > 18 &&
               path.compare(path.size() - 7, 7, "/events") == 0) {
        // 18 is 11 for "/api/fleet/" plus 7 for "/events": "/api/fleet/12/events" has 20
        // characters and gives "12". The size test also keeps out "/api/fleet/events", where
        // prefix and suffix share a slash and size - 18 would wrap around.
        return FleetEventStream(path.substr(11, path.size() - 18));
    } else if (path.rfind("/api/", 0) != 0) {
        // Page files are looked up only outside /api/, so an unknown API path gets the 404 and
        // never a page.
        if (const PageFile *file = FindPageFile(path)) {
            HttpAnswer answer;
            answer.contentType = PageContentType(file->path);
            answer.body.assign(reinterpret_cast<const char *>(file->bytes), file->size);
            return answer;
        }
    }
    return ErrorAnswer(404, kCheckingRequest,
                       "nothing at " + tools::EscapeText(tools::Shorten(path, 80)) +
                           ": see the API in quillor help serve");
}

HttpAnswer ServiceApi::Printers() const
{
    Json printers = Json::array();
    if (m_settings.inventory) {
        for (const InventoryPrinter &printer : *m_settings.inventory) {
            Json settings = Json::object();
            // Lists just the settings that the inventory gives for this printer, in their stored
            // order; info->field is a member pointer that selects the value for the number.
            for (unsigned number : printer.overrides.order) {
                if (const FontSettingInfo *info = FindFontSetting(number)) {
                    settings[std::to_string(number)] = printer.overrides.setting.*(info->field);
                }
            }
            printers.push_back({{"name", tools::EscapeText(printer.name)},
                                {"port", tools::EscapeText(PortText(printer.port))},
                                {"settings", settings}});
        }
    }
    // "inventory" tells an empty inventory (true with no printers) from a service started without
    // one (false with no printers).
    return JsonAnswer(200, Json{{"ok", true},
                                {"inventory", m_settings.inventory.has_value()},
                                {"printers", printers}});
}

HttpAnswer ServiceApi::OnPrinter(const std::string &command, const std::string &body)
{
    std::string error;
    // Each command has its own list of keys, so "font" sent to get or "verify" sent to test-print
    // is refused as unknown.
    std::optional<Json> object =
        command == "set"          ? BodyObject(body, {"port", "settings", "verify"}, error)
        : command == "test-print" ? BodyObject(body, {"port", "font"}, error)
                                  : BodyObject(body, {"port"}, error);
    std::optional<std::vector<std::string>> line;
    if (object) {
        line = CommandLineOf(command, *object, error);
    }
    // Covers both a bad body and a bad part of it; error holds the text of whichever step failed.
    if (!line) {
        return ErrorAnswer(400, kCheckingRequest, error);
    }
    // The pointers refer to the strings in line, which must stay unchanged until Run has returned.
    // No null pointer is added at the end, so the count passed along is the only bound.
    std::vector<const char *> argv;
    for (const std::string &word : *line) {
        argv.push_back(word.c_str());
    }
    // Taken before the wait for the port, so a time measured from it includes that wait.
    const auto start = std::chrono::steady_clock::now();
    Invocation invocation;
    std::ostringstream help, parseErrors;
    if (m_commands.Parse(static_cast<int>(argv.size()), argv.data(), invocation, help,
                         parseErrors)) {
        std::string message = parseErrors.str();
        // Keeps the first line only and drops the nine characters of "quillor: ", since the answer
        // names its step separately.
        message = message.substr(0, message.find('\n'));
        if (message.rfind("quillor: ", 0) == 0) {
            message = message.substr(9);
        }
        return ErrorAnswer(400, kCheckingRequest, message);
    }
    // One operation at a time on a port: the port named as its canonical
    // text. A text that does not parse is refused by the command itself.
    const std::uint64_t operation = m_nextOperation++;
    // Declared at this level so that the turn is held until the function returns, after the
    // command has run and its trace and picture are stored.
    std::optional<PortTurn> turn;
    std::optional<PortLocator> locator = ParsePortLocator(invocation.port, error);
    // The in-process virtual printer's page, drawn as test-print --preview
    // draws it.
    const bool picture = command == "test-print" && locator && locator->scheme == &kSimScheme &&
                         !m_settings.pictureFolder.empty();
    if (picture) {
        // The operation number keeps file names apart: operation 7 draws page-7.png.
        invocation.preview =
            m_settings.pictureFolder + "/page-" + std::to_string(operation) + ".png";
    }
    if (locator) {
        std::string busy;
        std::optional<PortTurn> taken =
            m_turns.Take(PortText(*locator), operation, command, m_settings.portWait, busy);
        // No turn was given, so the command is not run and no trace is kept; busy holds the reason
        // for the client.
        if (!taken) {
            return ErrorAnswer(409, "waiting for the port", busy);
        }
        turn.emplace(std::move(*taken));
    }
    std::ostringstream out, err;
    std::FILE *trace = OpenScratchFile();
    int status =
        m_commands.Run(CommandCall{static_cast<int>(argv.size()), argv.data(), invocation, start},
                       out, err, trace);
    // Done for failed commands too, since their traces are the ones most needed. KeepTrace closes
    // the file, so trace must not be used after this.
    KeepTrace(operation, command, invocation.port, trace);
    HttpAnswer answer;
    answer.status = StatusOf(status);
    answer.body =
        picture && status == tools::kExitOk ? KeepPicture(operation, out.str()) : out.str();
    // Tells the client the number to ask for at /api/trace/, on success and failure alike.
    answer.headers.emplace_back("X-Quillor-Operation", std::to_string(operation));
    return answer;
}

void ServiceApi::KeepTrace(std::uint64_t operation, const std::string &command,
                           const std::string &port, std::FILE *trace)
{
    KeptTrace kept{command, port, {}};
    if (trace == nullptr) {
        kept.text = "trace: none was kept: no scratch file could be made\n";
    } else {
        std::fflush(trace);
        // A stream that was written must be flushed or repositioned before it is read; this also
        // goes back to the start.
        std::rewind(trace);
        char buffer[8192];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), trace)) > 0 &&
               kept.text.size() < kTraceLimit) {
            // The last block is cut to the room left: with 3000 bytes to go and 8192 read, 3000
            // are added.
            kept.text.append(buffer, std::min(got, kTraceLimit - kept.text.size()));
        }
        if (kept.text.size() >= kTraceLimit) {
            // Shifting by 20 divides by 1048576, so a limit of 4194304 bytes would read as 4 MiB.
            kept.text += "\ntrace: cut at " + std::to_string(kTraceLimit >> 20) + " MiB\n";
        }
        std::fclose(trace);
    }
    // Taken only after the file has been read, so that other requests do not wait for the disk.
    std::lock_guard<std::mutex> lock(m_traceMutex);
    m_traces[operation] = std::move(kept);
    // Drops entries from the front, which must be the oldest operation for Trace's message about
    // the last ones to hold.
    while (m_traces.size() > kTracesKept) {
        m_traces.erase(m_traces.begin());
    }
}

HttpAnswer ServiceApi::Trace(const std::string &id)
{
    std::optional<unsigned> number = tools::ParseDecimal(id, 0xFFFFFFFFu);
    // Held to the end of the function, because it points into m_traces and KeepTrace may erase
    // that entry from another request.
    std::lock_guard<std::mutex> lock(m_traceMutex);
    // An id that is no number is treated like an unknown one and gets the same 404; past that
    // test, number is known to hold a value.
    auto it = number ? m_traces.find(*number) : m_traces.end();
    if (it == m_traces.end()) {
        return ErrorAnswer(404, kCheckingRequest,
                           "no trace of operation " + tools::EscapeText(tools::Shorten(id, 20)) +
                               ": the service keeps those of its last " +
                               std::to_string(kTracesKept) + " operations on a printer");
    }
    Json lines = Json::array();
    std::istringstream text(it->second.text);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(tools::EscapeText(line));
    }
    return JsonAnswer(200, Json{{"ok", true},
                                {"operation", *number},
                                {"command", it->second.command},
                                {"port", tools::EscapeText(it->second.port)},
                                {"trace", lines}});
}

std::string ServiceApi::KeepPicture(std::uint64_t operation, const std::string &answer)
{
    Json body = Json::parse(answer, nullptr, false);
    // An answer without a preview goes back unchanged, byte for byte.
    if (!body.is_object() || !body.contains("preview")) {
        return answer;
    }
    std::string error;
    // The picture's path lies outside /api/, where the access token is asked for, so a random name
    // of its own stands in for the token.
    std::optional<AccessToken> name = AccessToken::Generate(error);
    if (!name) {
        // Without a name of its own the picture is not offered; the answer
        // still says where the command drew it.
        RemoveServiceFile(body["preview"].get<std::string>());
        return answer;
    }
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_pictures[operation] = KeptPicture{name->Text(), body["preview"].get<std::string>()};
        while (m_pictures.size() > kPicturesKept) {
            // The file goes first, because the entry holds the only copy of its path.
            RemoveServiceFile(m_pictures.begin()->second.path);
            m_pictures.erase(m_pictures.begin());
        }
    }
    body["picture"] = "/picture/" + name->Text() + ".png";
    return body.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

HttpAnswer ServiceApi::Picture(const std::string &fileName)
{
    constexpr char kSuffix[] = ".png";
    // sizeof counts the closing NUL, so this is 4. The size test below then refuses a bare ".png",
    // whose name would be empty.
    const std::size_t suffix = sizeof(kSuffix) - 1;
    std::string path;
    if (fileName.size() > suffix &&
        fileName.compare(fileName.size() - suffix, suffix, kSuffix) == 0) {
        const std::string name = fileName.substr(0, fileName.size() - suffix);
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        for (const auto &[operation, picture] : m_pictures) {
            // Matches takes the same time wherever the names differ, and the loop runs on after a
            // match. The requested name is only compared; the path opened comes from m_pictures.
            if (AccessToken(picture.name).Matches(name)) {
                path = picture.path;
            }
        }
    }
    // Opened after the lock is released: if KeepPicture has removed the file in between, the open
    // fails and the client gets the 404.
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file) {
        return ErrorAnswer(404, kCheckingRequest,
                           "no such picture: the service keeps the pages of its last " +
                               std::to_string(kPicturesKept) +
                               " test prints on the in-process virtual printer");
    }
    HttpAnswer answer;
    answer.contentType = "image/png";
    answer.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return answer;
}

HttpAnswer ServiceApi::StartFleet(const std::string &body)
{
    std::string error;
    std::optional<Json> object =
        BodyObject(body, {"command", "printers", "settings", "check", "jobs", "font"}, error);
    if (!object) {
        return ErrorAnswer(400, kCheckingRequest, error);
    }
    const Json &request = *object;
    FleetRequest fleet;
    // A missing command or one of another type becomes "", which reaches the refusal below with
    // the list of choices.
    const std::string command =
        request.contains("command") && request["command"].is_string() ? request["command"] : "";
    fleet.command = command;
    if (command == "get") {
        fleet.options.command = FleetCommand::Get;
    } else if (command == "apply") {
        fleet.options.command = FleetCommand::Apply;
    } else if (command == "test-print") {
        fleet.options.command = FleetCommand::TestPrint;
    } else {
        return ErrorAnswer(400, kCheckingRequest,
                           "give \"command\": \"get\", \"apply\" or \"test-print\"");
    }
    // The printers as an inventory file gives them, with the same checks.
    if (request.contains("printers")) {
        // Wrapped as {"printers": ...} and turned back into text, because ParseInventory reads the
        // text of a file. Printers in the request take the place of the service's inventory; the
        // two are not merged.
        std::optional<std::vector<InventoryPrinter>> printers = ParseInventory(
            Json{{"printers", request["printers"]}}.dump(), "the request's printers", error);
        if (!printers) {
            return ErrorAnswer(400, kCheckingRequest, error);
        }
        fleet.printers = std::move(*printers);
    } else if (m_settings.inventory) {
        fleet.printers = *m_settings.inventory;
    } else {
        return ErrorAnswer(400, kCheckingRequest,
                           "give \"printers\", or start quillor serve with --inventory FILE");
    }
    if (command == "apply") {
        if (!request.contains("settings")) {
            return ErrorAnswer(400, kCheckingRequest,
                               "apply: give \"settings\": {\"111\": N, ...}, the desired settings");
        }
        // As apply --settings reads them.
        std::optional<SettingsInput> desired = ParseSettingsJson(
            Json{{"settings", request["settings"]}}.dump(), "the request's settings", error);
        if (!desired) {
            return ErrorAnswer(400, kCheckingRequest, error);
        }
        fleet.options.desired = desired->setting;
    } else if (request.contains("settings")) {
        // Refused rather than ignored, so that a client does not believe a get or test-print
        // changed settings.
        return ErrorAnswer(400, kCheckingRequest, "\"settings\" is for apply only");
    }
    if (request.contains("check")) {
        if (!request["check"].is_boolean() || command != "apply") {
            return ErrorAnswer(400, kCheckingRequest, "\"check\" is true or false, for apply");
        }
        fleet.options.check = request["check"];
    }
    if (request.contains("jobs")) {
        const Json &jobs = request["jobs"];
        // The type is tested before the value is read, and the range in 64 bits before it is
        // narrowed to int: 4294967297 would otherwise become 1.
        if (!jobs.is_number_unsigned() || jobs.get<std::uint64_t>() < 1 ||
            jobs.get<std::uint64_t>() > kJobsLimit) {
            return ErrorAnswer(400, kCheckingRequest,
                               "\"jobs\" must be a whole number from 1 to " +
                                   std::to_string(kJobsLimit));
        }
        fleet.options.jobs = jobs.get<int>();
    }
    if (request.contains("font")) {
        const std::string font = request["font"].is_string() ? request["font"] : "";
        if (command != "test-print" || (font != "a" && font != "b" && font != "both")) {
            return ErrorAnswer(400, kCheckingRequest,
                               "\"font\" is \"a\", \"b\" or \"both\", for test-print");
        }
        // "a" gives 1 and 0, "b" gives 0 and 1, "both" gives 1 and 1. Without "font" the defaults
        // of the options stand.
        fleet.options.print.bFontA = font != "b" ? 1 : 0;
        fleet.options.print.bFontB = font != "a" ? 1 : 0;
    }
    int status = 0;
    std::optional<std::uint64_t> id =
        m_fleets.Start(std::move(fleet), m_nextOperation++, status, error);
    // Start sets both status and error when it refuses. The fleet has been moved into it, so it
    // must not be read afterwards.
    if (!id) {
        return ErrorAnswer(status, "starting the fleet run", error);
    }
    return JsonAnswer(200, Json{{"ok", true},
                                {"id", std::to_string(*id)},
                                {"events", "/api/fleet/" + std::to_string(*id) + "/events"}});
}

HttpAnswer ServiceApi::FleetEventStream(const std::string &id)
{
    std::optional<unsigned> number = tools::ParseDecimal(id, 0xFFFFFFFFu);
    // The shared pointer keeps the events alive for this stream even if m_fleets lets go of the
    // run meanwhile.
    std::shared_ptr<FleetEvents> events = number ? m_fleets.Events(*number) : nullptr;
    if (events == nullptr) {
        return ErrorAnswer(404, kCheckingRequest,
                           "no fleet run " + tools::EscapeText(tools::Shorten(id, 20)) +
                               ": it ended long ago, or never started");
    }
    // Each open stream holds a worker of the service: at most half of them.
    if (++m_streams > kEventStreamsAtOnce) {
        // The place was counted before the test, and the slot that gives it back does not exist
        // yet, so a refusal must undo the count itself.
        --m_streams;
        return ErrorAnswer(429, kCheckingRequest,
                           "too many event streams are open: close one and try again");
    }
    // Given back when the stream has ended, or was never read.
    std::shared_ptr<void> slot(nullptr, [this](void *) { --m_streams; });
    HttpAnswer answer;
    answer.contentType = "application/x-ndjson";
    // The copy of slot in the lambda keeps the place taken until the last copy of the stream is
    // destroyed; a shared_ptr runs its deleter even for a null pointer. That deleter uses this, so
    // the service must outlive its answers.
    answer.stream = [events, slot](const ChunkSink &sink) {
        // The run ends by itself (each printer within its deadline, all of
        // them soon after a stop signal), and so does the stream then.
        std::string line;
        // Starts at event 0, so a client that connects late still asks for the run from its
        // beginning. An empty line leaves next unchanged, and the same event is asked for again.
        for (std::size_t next = 0; events->Wait(next, line);) {
            if (line.empty()) {
                continue; // nothing new yet
            }
            if (!sink(line + "\n")) {
                return; // the client went away
            }
            ++next;
        }
    };
    return answer;
}

} // namespace quillor::cli
