// A request to quillor serve as the service's own code sees it: any bytes
// split as an HTTP request (request line, headers, body; the path decoded
// as the HTTP library decodes it), checked by the request guard, then, when
// it may go on, answered by the service's API against an in-process virtual
// printer whose state file is the target's own. Nothing throws; a request
// without the token, with another Host or a foreign Origin, or that is no
// change, never reaches the printer: no operation runs and the state file
// stays byte for byte as it was; a refusal is a status of its list with a
// one-line message that the service's error body can carry (valid UTF-8);
// every answer has a status of the service's list and, where it is JSON, a
// JSON object of valid UTF-8 with "ok", and with "ok" false an "error" of a
// "step" and a one-line "message", and "ok" true exactly for status 200;
// every answer stays within its size.
//
// Input: the request's bytes. A port text in the body's "port" may write
// $STATE for the target's state file; any other port is refused by the
// target's own command runner (it opens no printer but the virtual one),
// and so is the busy fault, whose retries wait in real time.
// The machine's port list and fleet runs are left out: they reach the
// system's devices and the ports that a request names.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_run.h"
#include "fuzz_check.h"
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

// A folder of this process's own, made once and removed at exit (the text
// outlives the handler that removes it); the user's state and config are
// moved into it, so that nothing of the user's own is read.
const std::string &Folder()
{
    static const std::string &folder = *new std::string([] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/fuzz_serve_request.XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "a folder for the state file is made");
        setenv("XDG_STATE_HOME", pattern.c_str(), 1);
        setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        std::atexit([] {
            std::remove((Folder() + "/state.json").c_str());
            std::remove((Folder() + "/state.json.lock").c_str());
            rmdir(Folder().c_str());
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

    mutable int runs = 0;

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

    const JsonValue *Member(const std::string &key) const
    {
        for (const auto &[name, value] : members) {
            if (name == key) {
                return &value;
            }
        }
        return nullptr;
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
                for (int k = 0; k < 4; ++k) {
                    if (m_at >= m_text.size() || HexDigit(m_text[m_at++]) < 0) {
                        return false;
                    }
                }
                out += '?';
            } else if (std::string("\"\\/bfnrt").find(escaped) != std::string::npos) {
                out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
            } else {
                return false;
            }
        }
        return false;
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
        return Number();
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

void RequireAnswer(const quillor::cli::HttpAnswer &answer)
{
    const int status = answer.status;
    Require(status == 200 || status == 400 || status == 404 || status == 409 || status == 429 ||
                status == 502 || status == 503,
            "an answer has a status of the service's list");
    Require(!answer.stream, "no stream is opened: no fleet runs");
    if (answer.contentType != "application/json") {
        Require(status == 200 && !answer.body.empty(), "a page's file is there");
        return;
    }
    Require(ValidUtf8(answer.body), "a JSON answer is valid UTF-8");
    std::optional<JsonValue> body = JsonReader(answer.body).Document();
    Require(body && body->kind == JsonValue::Object, "a JSON answer is one JSON object");
    const JsonValue *ok = body->Member("ok");
    Require(ok != nullptr && ok->kind == JsonValue::Boolean, "the answer says ok");
    Require(ok->boolean == (status == 200), "ok exactly when the status is 200");
    Require(answer.body.size() <= kOperationAnswerLimit, "an answer stays within its size");
    if (!ok->boolean) {
        Require(answer.body.size() <= kErrorAnswerLimit, "an error answer is short");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    std::optional<quillor::cli::HttpRequest> request =
        SplitRequest(std::string(reinterpret_cast<const char *>(data), size));
    if (!request) {
        return 0;
    }
    const quillor::cli::RequestHead &head = request->head;
    const quillor::cli::AccessToken token(kToken);
    WriteFile(StatePath(), kInitialState);

    const std::optional<quillor::cli::Refusal> refusal =
        quillor::cli::CheckRequest(head, kServicePort, token);
    const bool api = head.path == "/api" || head.path.rfind("/api/", 0) == 0;
    if (!HostIsOwn(head) || !OriginIsOwn(head) || (api && !TokenIsGiven(head))) {
        Require(refusal.has_value(), "a request without the token or from elsewhere is refused");
    }
    if (refusal) {
        RequireRefusal(*refusal);
        return 0;
    }
    if (request->body.size() > quillor::cli::BodyLimit(head.path) || head.path == "/api/ports" ||
        head.path == "/api/fleet") {
        return 0;
    }

    VirtualPrinterCommands commands;
    quillor::cli::ServiceSettings settings;
    settings.portWait = std::chrono::milliseconds(0);
    std::optional<quillor::cli::HttpAnswer> answer;
    {
        quillor::cli::ServiceApi api(settings, commands);
        answer = api.Handle(*request);
        api.WaitForOperations();
    }
    RequireAnswer(*answer);
    const bool changed = ReadFile(StatePath()) != kInitialState;
    if (commands.runs > 0 || changed) {
        Require(HostIsOwn(head) && OriginIsOwn(head) && TokenIsGiven(head) &&
                    head.method == "POST" && quillor::cli::IsChangingPath(head.path),
                "only a POST of a change with the token reaches the printer");
    }
    if (changed) {
        Require(commands.runs > 0, "the state changes only by an operation");
    }
    return 0;
}
