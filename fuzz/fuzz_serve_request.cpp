// A request to quillor serve as a connection carries it: any bytes read by
// the service's HTTP parser (the request line, headers and body as the
// library of http_server.cpp reads them, on a connection held in memory),
// checked by the request guard, then, when it may go on, answered by the
// service's API: get, set and test-print on an in-process virtual printer
// whose state file is the target's own; the printers and a fleet run of an
// inventory of the target's own, or of the printers that the body gives;
// the ports of a system tree of the target's own; traces, pictures and the
// page. Nothing throws; a request without the token, with another Host or a
// foreign Origin, or that is no change, never reaches a printer: no
// operation or fleet runs and the state file stays byte for byte as it was;
// a refusal is a status of its list with a one-line message that the
// service's error body can carry (valid UTF-8); every answer written back has
// a status of the service's list, the security headers and a body of its
// Content-Length, and where it is JSON, a JSON object of valid UTF-8 with
// "ok", and with "ok" false an "error" of a "step" and a one-line
// "message", and "ok" true exactly for status 200; every answer stays within
// its size. A fleet run has the command, printers, settings, check, jobs and
// font that its body gave, no port twice, and its events are JSON objects of
// valid UTF-8, one for each printer and the summary.
//
// Input: the request's bytes. The guard is also checked on the head as the
// target itself splits the bytes (lines ending in LF or CR LF). A port text
// in the body's "port" may write $STATE for the target's state file; any
// other port is refused by the target's own command runner (it opens no
// printer but the virtual one), and so is the busy fault, whose retries wait
// in real time. A fleet run's printers are answered by the target's own
// runner, which opens none of them.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_run.h"
#include "font_settings.h"
#include "fuzz_check.h"
#include "http_server.h"
#include "inventory.h"
#include "option_defaults.h"
#include "port_locator.h"
#include "printer_commands.h"
#include "request_guard.h"
#include "service_api.h"
#include "sim_port.h"

namespace {

using quillor::fuzz::Require;

constexpr unsigned kServicePort = 8080;
const char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// What every input starts with: the table that the virtual printer saves.
const char kInitialState[] = "{\n  \"settings\": {\n    \"3\": 0,\n    \"111\": 2,\n    \"112\": "
                             "1\n  }\n}\n";
// The largest error answer: a message of the service's short form.
constexpr std::size_t kErrorAnswerLimit = 4096;
// The largest answer of an operation on the virtual printer.
constexpr std::size_t kOperationAnswerLimit = 64 * 1024;

void WriteFile(const std::string &path, const std::string &bytes);

// A folder of this process's own, made once and removed with all it holds
// at exit (the text outlives the handler that removes it); the user's state
// and config are moved into it, so that nothing of the user's own is read,
// and so is the system tree that the ports are listed from: one built-in
// serial port.
const std::string &Folder()
{
    static const std::string &folder = *new std::string([] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/fuzz_serve_request.XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "a folder for the state file is made");
        setenv("XDG_STATE_HOME", pattern.c_str(), 1);
        setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        const std::string system = pattern + "/system";
        std::filesystem::create_directories(system + "/dev");
        std::filesystem::create_directories(system + "/sys/class/tty/ttyS0");
        WriteFile(system + "/dev/ttyS0", "");
        WriteFile(system + "/sys/class/tty/ttyS0/type", "4\n");
        setenv("QUILLOR_SYSTEM_ROOT", system.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return pattern;
    }());
    return folder;
}

std::string StatePath() { return Folder() + "/state.json"; }

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    Require(file.good(), "the fuzzer's state file is written");
}

// The command's parser and run, as quillor serve hands them in, with the
// port limited to the target's virtual printer; counts the operations run.
class VirtualPrinterCommands : public quillor::cli::PrinterCommands {
public:
    std::optional<int> Parse(int argc, const char *const *argv,
                             quillor::cli::Invocation &invocation, std::ostream &out,
                             std::ostream &err) const override
    {
        std::vector<std::string> words(argv, argv + argc);
        for (std::string &word : words) {
            for (std::size_t at; word.rfind("--port=", 0) == 0 &&
                                 (at = word.find("$STATE")) != std::string::npos;) {
                word.replace(at, 6, StatePath());
            }
        }
        m_words.assign(words.begin(), words.end());
        std::vector<const char *> pointers;
        for (const std::string &word : m_words) {
            pointers.push_back(word.c_str());
        }
        if (std::optional<int> status =
                quillor::cli::ParseCommandLine(argc, pointers.data(), invocation, out, err)) {
            return status;
        }
        std::string error;
        std::optional<quillor::cli::PortLocator> locator =
            quillor::cli::ParsePortLocator(invocation.port, error);
        const auto *sim = locator ? locator->As<quillor::cli::SimSettings>() : nullptr;
        if (sim == nullptr || sim->statePath != StatePath() || !sim->pagesDir.empty()) {
            err << "quillor: the fuzz target opens only sim?state=$STATE\n";
            return 2;
        }
        // Busy answers make the library wait between its tries, in real time.
        if (sim->faults.busyWrites > 0) {
            err << "quillor: the fuzz target takes no busy fault\n";
            return 2;
        }
        return std::nullopt;
    }
    int Run(const quillor::cli::CommandCall &call, std::ostream &out, std::ostream &err,
            std::FILE *trace) const override
    {
        ++runs;
        // The words that Parse made are the ones the call's invocation holds.
        std::vector<const char *> pointers;
        for (const std::string &word : m_words) {
            pointers.push_back(word.c_str());
        }
        quillor::cli::CommandCall own{static_cast<int>(pointers.size()), pointers.data(),
                                      call.invocation, call.start};
        return quillor::cli::RunPrinterCommandInto(own, out, err, trace);
    }
    // Opens no port: each printer is answered as read, failed or applied by
    // the index it has, and what the run was given is kept for the checks.
    std::vector<quillor::cli::PrinterOutcome>
    RunFleet(const std::vector<quillor::cli::InventoryPrinter> &printers,
             const quillor::cli::FleetOptions &options, const quillor::cli::PrinterDone &done,
             const quillor::cli::PrinterText &text) const override
    {
        using quillor::cli::PrinterStatus;
        ++fleets;
        fleetPrinters = printers;
        fleetOptions = options;
        std::vector<quillor::cli::PrinterOutcome> outcomes(printers.size());
        for (quillor::cli::PrinterOutcome &outcome : outcomes) {
            outcome.status = PrinterStatus::NotStarted;
        }
        for (std::size_t i = 0; i < printers.size(); ++i) {
            quillor::cli::PrinterOutcome &outcome = outcomes[i];
            const quillor::cli::SettingValues read = {0, 2, 1, std::nullopt};
            if (i % 3 == 2) {
                outcome.status = PrinterStatus::Failed;
                outcome.step = "opening the port";
                outcome.message = "cannot open " + quillor::cli::PortText(printers[i].port) +
                                  ": the fuzz target opens no port";
            } else if (options.command == quillor::cli::FleetCommand::Apply) {
                outcome.before = read;
                outcome.settings = read;
                outcome.status = i % 3 == 0 ? PrinterStatus::Unchanged : PrinterStatus::Changed;
            } else {
                outcome.settings = read;
                outcome.status = PrinterStatus::Ok;
            }
            if (!done(i, outcome, text ? text(i, outcome) : std::string())) {
                break;
            }
        }
        return outcomes;
    }

    mutable int runs = 0;
    mutable int fleets = 0;
    mutable std::vector<quillor::cli::InventoryPrinter> fleetPrinters;
    mutable quillor::cli::FleetOptions fleetOptions;

private:
    mutable std::vector<std::string> m_words;
};

std::string Lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Trim(const std::string &text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX decoded, as the HTTP library hands the path to the service.
std::string DecodePath(const std::string &text)
{
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            path += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            path += text[i];
        }
    }
    return path;
}

// The request split as HTTP writes it; nullopt for bytes that are no
// request line and headers.
std::optional<quillor::cli::HttpRequest> SplitRequest(const std::string &bytes)
{
    quillor::cli::HttpRequest request;
    std::size_t at = 0;
    auto line = [&](std::string &text) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            return false;
        }
        text = bytes.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        at = end + 1;
        return true;
    };
    std::string first;
    if (!line(first)) {
        return std::nullopt;
    }
    const std::size_t space = first.find(' ');
    const std::size_t second = first.find(' ', space + 1);
    if (space == 0 || space == std::string::npos || second == std::string::npos) {
        return std::nullopt;
    }
    request.head.method = first.substr(0, space);
    const std::string target = first.substr(space + 1, second - space - 1);
    request.head.path = DecodePath(target.substr(0, target.find('?')));
    for (std::string header; line(header) && !header.empty();) {
        const std::size_t colon = header.find(':');
        if (colon == 0 || colon == std::string::npos) {
            return std::nullopt;
        }
        request.head.headers.emplace_back(header.substr(0, colon), Trim(header.substr(colon + 1)));
    }
    request.body = bytes.substr(at);
    return request;
}

// The values of every header of that name, in any case.
std::vector<std::string> Values(const quillor::cli::RequestHead &head, const std::string &name)
{
    std::vector<std::string> values;
    for (const auto &[key, value] : head.headers) {
        if (Lower(key) == Lower(name)) {
            values.push_back(value);
        }
    }
    return values;
}

// The rule written another way: the request carries the token once, goes to
// this service by one of its names and comes from no other page.
bool HostIsOwn(const quillor::cli::RequestHead &head)
{
    const std::vector<std::string> hosts = Values(head, "Host");
    const std::string port = ":" + std::to_string(kServicePort);
    if (hosts.size() != 1) {
        return false;
    }
    const std::string host = Lower(hosts[0]);
    return host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
}

bool OriginIsOwn(const quillor::cli::RequestHead &head)
{
    const std::vector<std::string> origins = Values(head, "Origin");
    return origins.empty() ||
           (origins.size() == 1 && Lower(origins[0]) == "http://" + Lower(Values(head, "Host")[0]));
}

bool TokenIsGiven(const quillor::cli::RequestHead &head)
{
    const std::vector<std::string> given = Values(head, "Authorization");
    return given.size() == 1 && Lower(given[0].substr(0, 7)) == "bearer " &&
           Trim(given[0].substr(7)) == kToken;
}

bool ValidUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xf0 && lead < 0xf5 ? 4
                                                           : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        unsigned code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3f);
        }
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A JSON value as the page reads it, parsed by a strict reader of its own.
struct JsonValue {
    enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The last member of that name, as the service's parser keeps it.
    const JsonValue *Member(const std::string &key) const
    {
        const JsonValue *found = nullptr;
        for (const auto &[name, value] : members) {
            if (name == key) {
                found = &value;
            }
        }
        return found;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string &text) : m_text(text) {}

    std::optional<JsonValue> Document()
    {
        JsonValue value;
        if (!Value(value, 0)) {
            return std::nullopt;
        }
        Space();
        return m_at == m_text.size() ? std::optional<JsonValue>(value) : std::nullopt;
    }

private:
    void Space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\t')) {
            ++m_at;
        }
    }
    bool Take(char c)
    {
        Space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Word(const char *word)
    {
        const std::string expected(word);
        if (m_text.compare(m_at, expected.size(), expected) != 0) {
            return false;
        }
        m_at += expected.size();
        return true;
    }
    bool String(std::string &out)
    {
        if (!Take('"')) {
            return false;
        }
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char escaped = m_text[m_at++];
            if (escaped == 'u') {
                unsigned code = 0;
                if (!Hex4(code)) {
                    return false;
                }
                if (code >= 0xdc00 && code < 0xe000) {
                    return false; // a second half alone
                }
                if (code >= 0xd800 && code < 0xdc00) {
                    unsigned low = 0;
                    if (!Word("\\u") || !Hex4(low) || low < 0xdc00 || low >= 0xe000) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                }
                AppendUtf8(out, code);
            } else if (std::string("\"\\/bfnrt").find(escaped) != std::string::npos) {
                const std::string from = "nrtbf", to = "\n\r\t\b\f";
                const std::size_t at = from.find(escaped);
                out += at != std::string::npos ? to[at] : escaped;
            } else {
                return false;
            }
        }
        return false;
    }
    bool Hex4(unsigned &code)
    {
        for (int k = 0; k < 4; ++k) {
            if (m_at >= m_text.size() || HexDigit(m_text[m_at]) < 0) {
                return false;
            }
            code = code * 16 + static_cast<unsigned>(HexDigit(m_text[m_at++]));
        }
        return true;
    }
    static void AppendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    bool Digits()
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            ++m_at;
        }
        return m_at > start;
    }
    bool Number()
    {
        Word("-");
        if (!Word("0") && !Digits()) {
            return false;
        }
        if (Word(".") && !Digits()) {
            return false;
        }
        if (Word("e") || Word("E")) {
            Word("+") || Word("-");
            return Digits();
        }
        return true;
    }
    bool Value(JsonValue &value, int depth)
    {
        Space();
        if (depth > 64 || m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at];
        if (c == '{') {
            value.kind = JsonValue::Object;
            ++m_at;
            if (Take('}')) {
                return true;
            }
            do {
                std::string key;
                JsonValue member;
                if (!String(key) || !Take(':') || !Value(member, depth + 1)) {
                    return false;
                }
                value.members.emplace_back(std::move(key), std::move(member));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            value.kind = JsonValue::Array;
            ++m_at;
            if (Take(']')) {
                return true;
            }
            do {
                JsonValue item;
                if (!Value(item, depth + 1)) {
                    return false;
                }
                value.members.emplace_back(std::string(), std::move(item));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::String;
            return String(value.text);
        }
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Boolean;
            value.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        if (Word("null")) {
            return true;
        }
        value.kind = JsonValue::Number;
        const std::size_t start = m_at;
        if (!Number()) {
            return false;
        }
        value.text = m_text.substr(start, m_at - start);
        return true;
    }

    const std::string &m_text;
    std::size_t m_at = 0;
};

bool OneLine(const std::string &text)
{
    return !text.empty() && text.find('\n') == std::string::npos &&
           text.find('\r') == std::string::npos;
}

void RequireRefusal(const quillor::cli::Refusal &refusal)
{
    const int status = refusal.status;
    Require(status == 401 || status == 403 || status == 404 || status == 405 || status == 413 ||
                status == 415,
            "a refusal has a status of its list");
    Require(OneLine(refusal.message), "a refusal's message is one line");
    Require(ValidUtf8(refusal.message), "a refusal's message is valid UTF-8");
    Require(refusal.message.size() <= kErrorAnswerLimit, "a refusal's message is short");
}

// A JSON answer of status: one object of valid UTF-8 with "ok", true exactly
// for 200, and for a failure an error of a step and a one-line message.
void RequireJsonAnswer(int status, const std::string &text)
{
    Require(ValidUtf8(text), "a JSON answer is valid UTF-8");
    std::optional<JsonValue> body = JsonReader(text).Document();
    Require(body && body->kind == JsonValue::Object, "a JSON answer is one JSON object");
    const JsonValue *ok = body->Member("ok");
    Require(ok != nullptr && ok->kind == JsonValue::Boolean, "the answer says ok");
    Require(ok->boolean == (status == 200), "ok exactly when the status is 200");
    Require(text.size() <= kOperationAnswerLimit, "an answer stays within its size");
    if (!ok->boolean) {
        Require(text.size() <= kErrorAnswerLimit, "an error answer is short");
        const JsonValue *error = body->Member("error");
        Require(error != nullptr && error->kind == JsonValue::Object, "a failure has an error");
        const JsonValue *step = error->Member("step");
        const JsonValue *message = error->Member("message");
        Require(step != nullptr && step->kind == JsonValue::String && !step->text.empty(),
                "the error names its step");
        Require(message != nullptr && message->kind == JsonValue::String && OneLine(message->text),
                "the error's message is one line");
    }
}

// The answer that the API handed back.
void RequireAnswer(const quillor::cli::HttpAnswer &answer)
{
    const int status = answer.status;
    Require(status == 200 || status == 400 || status == 404 || status == 409 || status == 429 ||
                status == 502 || status == 503,
            "an answer has a status of the service's list");
    Require(!answer.stream, "no stream is opened: no fleet run is there to stream");
    if (answer.contentType != "application/json") {
        Require(status == 200 && !answer.body.empty(), "a page's file is there");
        return;
    }
    RequireJsonAnswer(status, answer.body);
}

// What the server wrote back on the connection: after any 100 Continue, one
// answer of a status of the service's list (the HTTP library's own refusals
// among them, none of 500: no handler threw), the security headers, a body of
// its Content-Length (none for HEAD), and, where it is JSON, as above.
void RequireWritten(const std::string &written, const std::string &sent)
{
    if (sent.empty()) {
        Require(written.empty(), "a connection that sends nothing is answered nothing");
        return;
    }
    std::size_t at = 0;
    int status = 0;
    std::size_t headEnd = 0;
    for (;;) {
        Require(written.compare(at, 9, "HTTP/1.1 ") == 0 && written.size() >= at + 12,
                "an answer begins with its status line");
        status = std::atoi(written.substr(at + 9, 3).c_str());
        headEnd = written.find("\r\n\r\n", at);
        Require(headEnd != std::string::npos, "an answer's head ends");
        if (status != 100) {
            break;
        }
        at = headEnd + 4;
    }
    const std::vector<int> statuses = {200, 400, 401, 403, 404, 405, 409,
                                       413, 414, 415, 416, 429, 502, 503};
    Require(std::find(statuses.begin(), statuses.end(), status) != statuses.end(),
            "a written answer has a status of the service's list");
    quillor::cli::RequestHead answerHead;
    std::size_t line = written.find("\r\n", at) + 2;
    while (line < headEnd) {
        const std::size_t end = written.find("\r\n", line);
        const std::string header = written.substr(line, end - line);
        const std::size_t colon = header.find(": ");
        Require(colon != std::string::npos && colon > 0, "an answer's header has a name");
        answerHead.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
        line = end + 2;
    }
    for (const auto &[name, value] : quillor::cli::SecurityHeaders()) {
        Require(answerHead.Header(name) == value, "every answer carries the security headers");
    }
    const std::string body = written.substr(headEnd + 4);
    const std::optional<std::string> length = answerHead.Header("Content-Length");
    Require(length.has_value(), "an answer has its Content-Length");
    if (*length != std::to_string(body.size())) {
        // The HTTP library writes no body when the request line's first word
        // (after any spaces) is HEAD, even one it refuses.
        const std::size_t word = std::min(sent.find_first_not_of(' '), sent.size());
        Require(sent.substr(word, sent.find_first_of(" \r", word) - word) == "HEAD" && body.empty(),
                "an answer's body is of its Content-Length, or none for HEAD");
        return;
    }
    if (answerHead.Header("Content-Type").value_or("").rfind("application/json", 0) == 0) {
        RequireJsonAnswer(status, body);
    } else {
        Require(status == 200 && !body.empty(), "a page's file is there");
    }
}

// The text of a whole JSON number, or nullopt for any other value.
std::optional<std::uint64_t> WholeNumber(const JsonValue *value)
{
    if (value == nullptr || value->kind != JsonValue::Number || value->text.empty() ||
        value->text.size() > 18 ||
        value->text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(value->text);
}

// A fleet run was given what its body said: the command, the body's
// printers (or the service's inventory) with no port twice, the desired
// settings for apply only, check, jobs and font.
void RequireFleetOfBody(const JsonValue &body, const VirtualPrinterCommands &commands,
                        const std::vector<quillor::cli::InventoryPrinter> &inventory)
{
    using quillor::cli::FleetCommand;
    const quillor::cli::FleetOptions &options = commands.fleetOptions;
    const JsonValue *command = body.Member("command");
    Require(command != nullptr && command->kind == JsonValue::String,
            "a fleet run's body names its command");
    const bool apply = command->text == "apply";
    const bool print = command->text == "test-print";
    Require(command->text == "get" || apply || print, "a fleet run's command is one of three");
    Require(options.command == (apply   ? FleetCommand::Apply
                                : print ? FleetCommand::TestPrint
                                        : FleetCommand::Get),
            "a fleet run has the body's command");

    const std::vector<quillor::cli::InventoryPrinter> &printers = commands.fleetPrinters;
    std::vector<std::string> names;
    if (const JsonValue *given = body.Member("printers")) {
        Require(given->kind == JsonValue::Array, "a fleet's printers are a list");
        for (const auto &[key, printer] : given->members) {
            const JsonValue *name = printer.Member("name");
            Require(name != nullptr && name->kind == JsonValue::String, "a printer has a name");
            names.push_back(name->text);
        }
    } else {
        for (const quillor::cli::InventoryPrinter &printer : inventory) {
            names.push_back(printer.name);
        }
    }
    Require(printers.size() == names.size(), "a fleet run has the body's printers");
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        Require(printers[i].name == names[i], "a fleet run's printers have the body's names");
        const std::string port = quillor::cli::PortText(printers[i].port);
        Require(std::find(ports.begin(), ports.end(), port) == ports.end(),
                "a fleet run holds no port twice");
        ports.push_back(port);
    }

    const JsonValue *settings = body.Member("settings");
    if (!apply) {
        Require(settings == nullptr && options.desired.dwValidMask == 0,
                "only apply has desired settings");
    } else {
        Require(settings != nullptr && settings->kind == JsonValue::Object,
                "apply has the desired settings");
        unsigned given = 0;
        for (const auto &[key, value] : settings->members) {
            given += value.kind != JsonValue::Null ? 1 : 0;
        }
        unsigned marked = 0;
        for (const quillor::cli::FontSettingInfo &info : quillor::cli::kFontSettings) {
            marked += (options.desired.dwValidMask & info.mask) != 0 ? 1 : 0;
            const std::optional<std::uint64_t> value =
                WholeNumber(settings->Member(std::to_string(info.number)));
            if (value) {
                Require((options.desired.dwValidMask & info.mask) != 0 &&
                            options.desired.*(info.field) == *value,
                        "apply desires the body's value of a setting");
            }
        }
        Require(marked <= given, "apply desires only settings that the body gives");
    }
    const JsonValue *check = body.Member("check");
    Require(options.check == (check != nullptr && check->boolean),
            "a fleet run has the body's check");
    Require(!options.check || apply, "only apply checks");
    const JsonValue *jobs = body.Member("jobs");
    Require(options.jobs == (jobs != nullptr ? static_cast<int>(WholeNumber(jobs).value_or(0))
                                             : quillor::cli::kDefaultJobs),
            "a fleet run has the body's jobs");
    Require(options.jobs >= 1 && options.jobs <= static_cast<int>(quillor::cli::kJobsLimit),
            "a fleet run's jobs are within their limit");
    const JsonValue *font = body.Member("font");
    const std::string fontText = font != nullptr ? font->text : "both";
    Require(font == nullptr || print, "only test-print has a font");
    Require(options.print.bFontA == (fontText != "b" ? 1 : 0) &&
                options.print.bFontB == (fontText != "a" ? 1 : 0),
            "a fleet run prints the body's fonts");
}

// The events of a fleet run: a JSON object of valid UTF-8 a line, one for
// each printer, then the summary.
void RequireEvents(const std::vector<std::string> &events, std::size_t printers)
{
    Require(events.size() == printers + 1, "a fleet run tells each printer and its summary");
    for (const std::string &event : events) {
        Require(!event.empty() && event.back() == '\n', "an event is a line");
        const std::string text = event.substr(0, event.size() - 1);
        Require(OneLine(text) && ValidUtf8(text), "an event is one line of valid UTF-8");
        std::optional<JsonValue> value = JsonReader(text).Document();
        Require(value && value->kind == JsonValue::Object, "an event is one JSON object");
        Require((value->Member("summary") != nullptr) == (&event == &events.back()),
                "the summary is the last event");
    }
}

// The fleet run's events, read as the page reads them from the answer that
// started it.
std::vector<std::string> ReadEvents(quillor::cli::ServiceApi &api, const std::string &started)
{
    std::optional<JsonValue> body = JsonReader(started).Document();
    const JsonValue *id = body ? body->Member("id") : nullptr;
    Require(id != nullptr && id->kind == JsonValue::String, "a fleet run's answer gives its id");
    quillor::cli::HttpRequest request;
    request.head.method = "GET";
    request.head.path = "/api/fleet/" + id->text + "/events";
    const quillor::cli::HttpAnswer answer = api.Handle(request);
    Require(answer.status == 200 && answer.stream != nullptr,
            "a fleet run's events are there to stream");
    std::vector<std::string> events;
    answer.stream([&events](const std::string &chunk) {
        events.push_back(chunk);
        return true;
    });
    return events;
}

// The guard on the head as the target splits the bytes: a request without
// the token, to another Host or from a foreign Origin is refused, with a
// refusal of its list.
void RequireGuard(const quillor::cli::RequestHead &head)
{
    const std::optional<quillor::cli::Refusal> refusal =
        quillor::cli::CheckRequest(head, kServicePort, quillor::cli::AccessToken(kToken));
    const bool api = head.path == "/api" || head.path.rfind("/api/", 0) == 0;
    if (!HostIsOwn(head) || !OriginIsOwn(head) || (api && !TokenIsGiven(head))) {
        Require(refusal.has_value(), "a request without the token or from elsewhere is refused");
    }
    if (refusal) {
        RequireRefusal(*refusal);
    }
}

// What the service's handler was handed and answered, for one input.
struct Exchange {
    quillor::cli::ServiceApi *api = nullptr;
    bool reached = false;
    quillor::cli::HttpRequest request;
    quillor::cli::HttpAnswer answer;
};
Exchange *g_exchange = nullptr;

// The service's HTTP side, made once: it listens nowhere, and its handler
// hands each request to the API of the input under way.
quillor::cli::HttpServer &Server()
{
    static quillor::cli::HttpServer &server =
        *quillor::cli::HttpServer::Unbound(kServicePort, quillor::cli::HttpLimits{},
                                           quillor::cli::AccessToken(kToken),
                                           [](const quillor::cli::HttpRequest &request) {
                                               Exchange &exchange = *g_exchange;
                                               exchange.reached = true;
                                               exchange.request = request;
                                               exchange.answer = exchange.api->Handle(request);
                                               return exchange.answer;
                                           })
             .release();
    return server;
}

// The service's inventory: two printers that the target's fleet runner
// answers without opening them.
const std::vector<quillor::cli::InventoryPrinter> &Inventory()
{
    static const std::vector<quillor::cli::InventoryPrinter> &inventory = *[] {
        std::string error;
        std::optional<std::vector<quillor::cli::InventoryPrinter>> printers =
            quillor::cli::ParseInventory("till-1 sim?state=/nonexistent/till-1.json\n"
                                         "till-2 tcp://192.0.2.1\n",
                                         "the target's inventory", error);
        Require(printers.has_value(), "the target's inventory parses");
        return new std::vector<quillor::cli::InventoryPrinter>(std::move(*printers));
    }();
    return inventory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // Written again only after an input changed it: a rewrite on this
    // machine's file system costs more than most inputs.
    static bool stateChanged = true;
    if (stateChanged) {
        WriteFile(StatePath(), kInitialState);
        stateChanged = false;
    }
    if (std::optional<quillor::cli::HttpRequest> split = SplitRequest(bytes)) {
        RequireGuard(split->head);
    }

    VirtualPrinterCommands commands;
    quillor::cli::ServiceSettings settings;
    settings.inventory = Inventory();
    settings.portWait = std::chrono::milliseconds(0);
    Exchange exchange;
    std::string written;
    std::vector<std::string> events;
    {
        quillor::cli::ServiceApi api(settings, commands);
        exchange.api = &api;
        g_exchange = &exchange;
        written = Server().ServeBytes(bytes);
        g_exchange = nullptr;
        // The run's thread is under way: its answer tells that it started.
        if (exchange.reached && exchange.request.head.method == "POST" &&
            exchange.request.head.path == "/api/fleet" && exchange.answer.status == 200) {
            events = ReadEvents(api, exchange.answer.body);
        }
        api.WaitForOperations();
    }
    RequireWritten(written, bytes);
    const quillor::cli::RequestHead &head = exchange.request.head;
    const bool authorised =
        exchange.reached && HostIsOwn(head) && OriginIsOwn(head) && TokenIsGiven(head);
    if (exchange.reached) {
        const bool api = head.path == "/api" || head.path.rfind("/api/", 0) == 0;
        Require(HostIsOwn(head) && OriginIsOwn(head) && (!api || TokenIsGiven(head)),
                "a request that the service answers has its Host, Origin and, for the API, the "
                "token");
        RequireAnswer(exchange.answer);
    }
    const bool changed = ReadFile(StatePath()) != kInitialState;
    stateChanged = changed;
    if (commands.runs > 0 || changed || commands.fleets > 0) {
        Require(authorised && head.method == "POST" && quillor::cli::IsChangingPath(head.path),
                "only a POST of a change with the token reaches a printer");
    }
    if (changed) {
        Require(commands.runs > 0, "the state changes only by an operation");
    }
    if (commands.fleets > 0) {
        Require(commands.fleets == 1 && head.path == "/api/fleet", "a fleet runs for its POST");
        std::optional<JsonValue> body = JsonReader(exchange.request.body).Document();
        Require(body && body->kind == JsonValue::Object, "a fleet run's body is a JSON object");
        RequireFleetOfBody(*body, commands, Inventory());
        RequireEvents(events, commands.fleetPrinters.size());
    }
    return 0;
}
