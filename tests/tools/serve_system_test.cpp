// quillor serve as a user's browser and scripts meet it: the API against the
// in-process virtual printer and quillor-printer-sim over TCP, its errors,
// and each attack of another page or user, each shown to reach no printer.
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "hostile_printer.h"
#include "http_exchange.h"
#include "program_test.h"
#include "text.h"

namespace quillor::test {
namespace {

const char kJson[] = "Content-Type: application/json";

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override { StartService({}); }

    void StartService(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {kQuillor, "serve"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(service.Start(args, 10000, "serving on ")) << service.Error();
        // http://127.0.0.1:PORT/#token=TOKEN
        const std::string &url = service.Address();
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        port = static_cast<unsigned>(std::stoul(url.substr(17)));
        const std::string marker = "/#token=";
        ASSERT_NE(url.find(marker), std::string::npos) << url;
        token = url.substr(url.find(marker) + marker.size());
        ASSERT_EQ(token.size(), 64u) << url;
    }

    std::string Bearer() const { return "Authorization: Bearer " + token; }

    // A POST with the token and a JSON body.
    HttpReply Post(const std::string &path, const nlohmann::json &body, int timeoutMs = 60000)
    {
        return Exchange(port, {"POST", path, {Bearer(), kJson}, body.dump()}, timeoutMs);
    }
    HttpReply Get(const std::string &path) { return Exchange(port, {"GET", path, {Bearer()}, ""}); }

    static nlohmann::json Body(const HttpReply &reply)
    {
        return nlohmann::json::parse(reply.body, nullptr, false);
    }

    Server service;
    unsigned port = 0;
    std::string token;
};

// What every answer carries, whatever it says.
void ExpectSecurityHeaders(const HttpReply &reply)
{
    EXPECT_EQ(reply.headers.at("content-security-policy"),
              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.headers.at("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.headers.at("cache-control"), "no-store");
    for (const auto &[name, value] : reply.headers) {
        EXPECT_NE(name.rfind("access-control-", 0), 0u) << name << ": " << value;
    }
}

void ExpectRefusal(const HttpReply &reply, int status)
{
    EXPECT_EQ(reply.status, status) << reply.error << reply.body;
    nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << reply.body;
    EXPECT_EQ(body["ok"], false);
    EXPECT_TRUE(body["error"]["step"].is_string() && body["error"]["message"].is_string())
        << reply.body;
    ExpectSecurityHeaders(reply);
}

TEST_F(ServeTest, GetSetAndTestPrintOnTheInProcessPrinterAnswerTheCommandsObjects)
{
    HttpReply set = Post("/api/set", {{"port", "sim"}, {"settings", {{"111", 2}, {"8", 1}}}});
    ASSERT_EQ(set.status, 200) << set.body;
    nlohmann::json written = Body(set);
    EXPECT_EQ(written["command"], "set");
    EXPECT_EQ(written["ok"], true);
    EXPECT_EQ(written["verified"], true);
    EXPECT_EQ(written["written"], (nlohmann::json{{"111", 2}, {"8", 1}}));
    ExpectSecurityHeaders(set);

    HttpReply get = Post("/api/get", {{"port", "sim"}});
    ASSERT_EQ(get.status, 200) << get.body;
    nlohmann::json read = Body(get);
    EXPECT_EQ(read["command"], "get");
    EXPECT_EQ(read["virtual_printer"], true);
    EXPECT_EQ(read["settings"]["111"], 2);
    EXPECT_EQ(read["settings"]["8"], 1);
    EXPECT_EQ(read["exit_status"], 0);

    HttpReply print = Post("/api/test-print", {{"port", "sim"}, {"font", "b"}});
    ASSERT_EQ(print.status, 200) << print.body;
    EXPECT_EQ(Body(print)["fonts"], nlohmann::json::array({"B"}));
    EXPECT_FALSE(Body(print)["pages"].empty()) << print.body;
    // The page as the print head burned it, as test-print --preview draws it.
    // At a name of its own, which an image element loads without the token.
    const std::string picture = Body(print)["picture"];
    ASSERT_EQ(picture.size(), std::string("/picture/.png").size() + 64) << picture;
    HttpReply png = Exchange(port, {"GET", picture, {}, ""});
    ASSERT_EQ(png.status, 200) << png.body.substr(0, 200);
    EXPECT_EQ(png.headers["content-type"], "image/png");
    EXPECT_EQ(png.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // A name that no answer gave finds nothing, with the token or without.
    std::string guessed = picture;
    guessed[9] = guessed[9] == '0' ? '1' : '0';
    ExpectRefusal(Exchange(port, {"GET", guessed, {}, ""}), 404);
    ExpectRefusal(Get("/picture/1.png"), 404);
}

TEST_F(ServeTest, TheVirtualPrinterOverTcpIsReachedAsAnyPrinter)
{
    TempDir dir;
    Server printer;
    ASSERT_TRUE(printer.Start({kSim, "--listen", "127.0.0.1:0", "--state-dir", dir.Path()}))
        << printer.Error();
    const std::string tcp = "tcp://127.0.0.1:" + printer.Port();
    HttpReply set = Post("/api/set", {{"port", tcp}, {"settings", {{"112", 9}}}, {"verify", true}});
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(Body(set)["verified"], true);
    EXPECT_EQ(Body(set)["virtual_printer"], false);
    HttpReply get = Post("/api/get", {{"port", tcp}});
    ASSERT_EQ(get.status, 200) << get.body;
    EXPECT_EQ(Body(get)["settings"]["112"], 9);
    EXPECT_EQ(Body(get)["port"], tcp);
    HttpReply print = Post("/api/test-print", {{"port", tcp}});
    EXPECT_EQ(print.status, 200) << print.body;
    EXPECT_EQ(Body(print)["fonts"], nlohmann::json::array({"A", "B"}));
    EXPECT_FALSE(Body(print).contains("picture")) << "only the in-process printer is drawn";
}

// Each wrong request is told in the command's words and its class; none
// reaches the printer behind the port.
TEST_F(ServeTest, WrongRequestsAreRefusedWithTheirClassAndReachNoPrinter)
{
    ProbePrinter printer;
    TempDir dir;
    WriteFile(dir.File("not-a-printer.txt"), "a regular file\n");
    const std::string probe = printer.PortText();
    struct Case {
        const char *what;
        std::string path;
        nlohmann::json body;
        int status;
        std::string message; // a part of the error's message
    };
    const std::vector<Case> cases = {
        {"a value out of range",
         "/api/set",
         {{"port", probe}, {"settings", {{"111", 70000}}}},
         400,
         "0 to 65535"},
        {"a setting that is none of the four",
         "/api/set",
         {{"port", probe}, {"settings", {{"7", 1}}}},
         400,
         "7"},
        {"an option in place of a setting",
         "/api/set",
         {{"port", probe}, {"settings", {{"--from", 1}}}},
         400,
         "not a setting number"},
        {"no settings",
         "/api/set",
         {{"port", probe}, {"settings", nlohmann::json::object()}},
         400,
         "settings"},
        {"a value that is text",
         "/api/set",
         {{"port", probe}, {"settings", {{"111", "2"}}}},
         400,
         "whole number"},
        {"no port", "/api/get", nlohmann::json::object(), 400, "port"},
        {"an unknown key", "/api/get", {{"port", probe}, {"ports", 1}}, 400, "unknown key"},
        {"a font that is none",
         "/api/test-print",
         {{"port", probe}, {"font", "c"}},
         400,
         "not a font"},
        {"a port text that is none", "/api/get", {{"port", "ftp://x"}}, 400, "ftp"},
        {"a regular file as the port",
         "/api/get",
         {{"port", dir.File("not-a-printer.txt")}},
         400,
         "regular file"},
        {"a body that is no object", "/api/get", nlohmann::json::array({1}), 400,
         "one JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply = Post(c.path, c.body);
        ExpectRefusal(reply, c.status);
        EXPECT_TRUE(Contains(Body(reply)["error"]["message"].get<std::string>(), c.message))
            << reply.body;
    }
    EXPECT_EQ(printer.Connections(), 0);
    ExpectRefusal(Get("/api/nothing"), 404);
    ExpectRefusal(Get("/nothing.html"), 404);
}

TEST_F(ServeTest, APrinterThatFailsIsTheCommandsFailureAndNoRequestFault)
{
    ProbePrinter printer; // takes the connection and closes it
    HttpReply get = Post("/api/get", {{"port", printer.PortText()}});
    EXPECT_EQ(get.status, 502) << get.body;
    nlohmann::json body = Body(get);
    EXPECT_EQ(body["command"], "get");
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["exit_status"], 1);
    EXPECT_EQ(printer.Connections(), 1);

    HttpReply refused = Post("/api/get", {{"port", "tcp://127.0.0.1:1"}});
    EXPECT_EQ(refused.status, 502) << refused.body;
    EXPECT_EQ(Body(refused)["error"]["step"], "opening the port");
}

// The wire trace of each operation, as --trace shows it, under the number
// that its answer named.
TEST_F(ServeTest, TheTraceOfAnOperationIsKeptUnderItsNumber)
{
    HttpReply set = Post("/api/set", {{"port", "sim"}, {"settings", {{"9", 4}}}});
    ASSERT_EQ(set.status, 200) << set.body;
    const std::string id = set.headers["x-quillor-operation"];
    ASSERT_FALSE(id.empty());
    HttpReply trace = Get("/api/trace/" + id);
    ASSERT_EQ(trace.status, 200) << trace.body;
    nlohmann::json body = Body(trace);
    EXPECT_EQ(body["command"], "set");
    EXPECT_EQ(body["port"], "sim");
    std::string all;
    for (const auto &line : body["trace"]) {
        all += line.get<std::string>() + "\n";
    }
    // The write of the setting and the reads of the read-back.
    EXPECT_TRUE(Contains(all, "write")) << all;
    EXPECT_TRUE(Contains(all, "read")) << all;
    HttpReply get = Post("/api/get", {{"port", "sim"}});
    EXPECT_NE(get.headers["x-quillor-operation"], id);
    ExpectRefusal(Get("/api/trace/123456"), 404);
}

TEST_F(ServeTest, ThePageAndThePortsAreServed)
{
    HttpReply page = Exchange(port, {"GET", "/", {}, ""});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_TRUE(Contains(page.body, "<html")) << page.body;
    ExpectSecurityHeaders(page);

    HttpReply ports = Get("/api/ports");
    ASSERT_EQ(ports.status, 200) << ports.body;
    nlohmann::json list = Body(ports);
    EXPECT_EQ(list["command"], "ports");
    EXPECT_EQ(list["ok"], true);
    EXPECT_TRUE(list["ports"].is_array()) << ports.body;

    HttpReply printers = Get("/api/printers");
    ASSERT_EQ(printers.status, 200);
    EXPECT_EQ(Body(printers)["inventory"], false);
    EXPECT_EQ(Body(printers)["printers"], nlohmann::json::array());
}

// A Range would cut the answer under a status that claims all of it: every
// answer, the page's, the API's and a refusal (even of the Range), comes
// whole.
TEST_F(ServeTest, ARangeIsIgnoredAndEveryAnswerComesWhole)
{
    struct Case {
        HttpCall call;
        int status;
    };
    const std::vector<Case> cases = {
        {{"GET", "/api/printers", {Bearer(), "Range: bytes=0-5"}, ""}, 200},
        {{"GET", "/api/printers", {"Range: bytes=2-3,8-"}, ""}, 401},
        {{"GET", "/", {"Range: bytes=-10"}, ""}, 200},
        // Refused as a range it cannot read, after reading the first one.
        {{"GET", "/api/printers", {Bearer(), "Range: bytes=0-9,99999999999999999999-"}, ""}, 416},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.path + " " + c.call.headers.back());
        HttpReply reply = Exchange(port, c.call);
        EXPECT_EQ(reply.status, c.status) << reply.error << reply.body;
        EXPECT_EQ(reply.headers.count("content-range"), 0u);
        if (c.call.path == "/") {
            EXPECT_TRUE(Contains(reply.body, "<html") && Contains(reply.body, "</html>"));
        } else {
            EXPECT_TRUE(Body(reply).is_object()) << reply.body;
        }
    }
}

TEST(ServeInventory, ThePrintersOfTheInventoryAreListedWithTheirOwnSettings)
{
    TempDir dir;
    WriteFile(dir.File("tills.txt"),
              "till-1  tcp://127.0.0.1:9100\ntill-2  sim  111=3 8=1  # wide\n");
    Server service;
    ASSERT_TRUE(service.Start({kQuillor, "serve", "--inventory", dir.File("tills.txt")}, 10000,
                              "serving on "))
        << service.Error();
    const std::string &url = service.Address();
    const unsigned port = static_cast<unsigned>(std::stoul(url.substr(17)));
    const std::string token = url.substr(url.find("#token=") + 7);
    HttpReply reply =
        Exchange(port, {"GET", "/api/printers", {"Authorization: Bearer " + token}, ""});
    ASSERT_EQ(reply.status, 200) << reply.body;
    nlohmann::json body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body["inventory"], true);
    ASSERT_EQ(body["printers"].size(), 2u) << reply.body;
    EXPECT_EQ(body["printers"][0]["name"], "till-1");
    EXPECT_EQ(body["printers"][0]["port"], "tcp://127.0.0.1:9100");
    EXPECT_EQ(body["printers"][0]["settings"], nlohmann::json::object());
    EXPECT_EQ(body["printers"][1]["settings"], (nlohmann::json{{"111", 3}, {"8", 1}}));
    EXPECT_EQ(service.Stop(), 0);

    RunResult bad = RunChild({kQuillor, "serve", "--inventory", dir.File("missing.txt")}, {});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_TRUE(Contains(bad.err, "missing.txt")) << bad.err;
}

// One attack per row: each is refused with its status, carries no CORS
// header, and the printer behind the port sees no connection; the same
// request done right reaches it (so the probe can tell).
TEST_F(ServeTest, EveryAttackIsRefusedAndReachesNoPrinter)
{
    ProbePrinter printer;
    const std::string body =
        nlohmann::json{{"port", printer.PortText()}, {"settings", {{"111", 1}}}}.dump();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    struct Attack {
        const char *what;
        HttpCall call;
        int status;
    };
    const std::vector<Attack> attacks = {
        {"no token", {"POST", "/api/set", {kJson}, body}, 401},
        {"a wrong token",
         {"POST", "/api/set", {"Authorization: Bearer " + std::string(64, 'a'), kJson}, body},
         401},
        {"the token as another scheme",
         {"POST", "/api/set", {"Authorization: Basic " + token, kJson}, body},
         401},
        {"a wrong Host (DNS rebinding)",
         {"POST",
          "/api/set",
          {"Host: printer-admin.example:" + std::to_string(port), Bearer(), kJson},
          body},
         403},
        {"a foreign Origin",
         {"POST", "/api/set", {Bearer(), kJson, "Origin: http://evil.example"}, body},
         403},
        {"Sec-Fetch-Site: cross-site",
         {"POST", "/api/set", {Bearer(), kJson, "Sec-Fetch-Site: cross-site"}, body},
         403},
        {"a text/plain POST",
         {"POST", "/api/set", {Bearer(), "Content-Type: text/plain"}, body},
         415},
        {"a form POST",
         {"POST",
          "/api/set",
          {Bearer(), "Content-Type: application/x-www-form-urlencoded"},
          "port=" + printer.PortText() + "&111=1"},
         415},
        {"OPTIONS (a CORS preflight)",
         {"OPTIONS",
          "/api/set",
          {"Origin: http://evil.example", "Access-Control-Request-Method: POST"},
          ""},
         403},
        {"OPTIONS from the page itself", {"OPTIONS", "/api/set", {Bearer()}, ""}, 405},
        {"a GET on a changing path", {"GET", "/api/set", {Bearer()}, ""}, 405},
        {"an oversized body",
         {"POST",
          "/api/set",
          {Bearer(), kJson},
          R"({"port": ")" + printer.PortText() + R"(", "pad": ")" + std::string(1024 * 1024, 'x') +
              R"("})"},
         413},
    };
    for (const Attack &attack : attacks) {
        SCOPED_TRACE(attack.what);
        ExpectRefusal(Exchange(port, attack.call), attack.status);
        EXPECT_EQ(printer.Connections(), 0);
    }
    // More header lines than the service reads: the request is dropped as
    // malformed before anything else.
    HttpCall flood{"POST", "/api/set", {Bearer(), kJson}, body};
    for (int i = 0; i < 150; ++i) {
        flood.headers.push_back("X-Pad-" + std::to_string(i) + ": x");
    }
    HttpReply flooded = Exchange(port, flood);
    EXPECT_EQ(flooded.status, 400) << flooded.error << flooded.body;
    EXPECT_EQ(printer.Connections(), 0);
    // The same request, done right, reaches the printer.
    HttpReply right = Exchange(port, {"POST", "/api/set", {Bearer(), kJson}, body});
    EXPECT_EQ(right.status, 502) << right.body; // the probe closes at once
    EXPECT_EQ(printer.Connections(), 1);
}

// A fleet of 100 virtual printers over TCP: the run starts at once, and its
// events come as quillor fleet --json writes them, one line per printer and
// the summary last.
TEST_F(ServeTest, AFleetOfAHundredPrintersIsStreamedToTheEnd)
{
    TempDir dir;
    Server printers;
    ASSERT_TRUE(printers.Start({kSim, "--listen", "127.0.0.1:0", "--count", "100", "--state-dir",
                                dir.Path(), "--idle-timeout", "20000"},
                               30000))
        << printers.Error();
    const unsigned long base = std::stoul(printers.Port());
    nlohmann::json list = nlohmann::json::array();
    for (unsigned i = 0; i < 100; ++i) {
        list.push_back({{"name", "till-" + std::to_string(i + 1)},
                        {"port", "tcp://127.0.0.1:" + std::to_string(base + i)}});
    }
    HttpReply started = Post("/api/fleet", {{"command", "apply"},
                                            {"printers", list},
                                            {"settings", {{"111", 2}, {"8", 1}}},
                                            {"jobs", 16}});
    ASSERT_EQ(started.status, 200) << started.body;
    const std::string id = Body(started)["id"];
    HttpReply events = Get("/api/fleet/" + id + "/events");
    ASSERT_EQ(events.status, 200) << events.error << events.body;
    EXPECT_EQ(events.headers["content-type"], "application/x-ndjson");
    std::vector<std::string> lines = Lines(events.body);
    ASSERT_EQ(lines.size(), 101u) << events.body.substr(0, 2000);
    std::set<std::string> names;
    for (std::size_t i = 0; i < 100; ++i) {
        nlohmann::json line = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(line["status"], "changed") << lines[i];
        EXPECT_EQ(line["settings"]["111"], 2) << lines[i];
        names.insert(line["name"].get<std::string>());
    }
    EXPECT_EQ(names.size(), 100u);
    nlohmann::json summary = nlohmann::json::parse(lines.back());
    EXPECT_EQ(summary["summary"]["printers"], 100);
    EXPECT_EQ(summary["summary"]["changed"], 100);
    EXPECT_EQ(summary["summary"]["failed"], 0);

    // A finished run's events are there to read again; a second apply
    // changes nothing.
    EXPECT_EQ(Get("/api/fleet/" + id + "/events").body, events.body);
    HttpReply again = Post("/api/fleet", {{"command", "get"}, {"printers", list}});
    ASSERT_EQ(again.status, 200) << again.body;
    HttpReply read = Get("/api/fleet/" + Body(again)["id"].get<std::string>() + "/events");
    nlohmann::json last = nlohmann::json::parse(Lines(read.body).back());
    EXPECT_EQ(last["summary"]["unchanged"], 100) << read.body.substr(0, 500);
}

TEST_F(ServeTest, AFleetRequestIsCheckedAsTheFleetCommandChecksItsInput)
{
    ProbePrinter printer;
    const nlohmann::json one =
        nlohmann::json::array({{{"name", "a"}, {"port", printer.PortText()}}});
    struct Case {
        const char *what;
        nlohmann::json body;
        int status;
    };
    const std::vector<Case> cases = {
        {"no command", {{"printers", one}}, 400},
        {"an unknown command", {{"command", "erase"}, {"printers", one}}, 400},
        {"no printers and no inventory", {{"command", "get"}}, 400},
        {"a printer without a port", {{"command", "get"}, {"printers", {{{"name", "a"}}}}}, 400},
        {"two printers on one port",
         {{"command", "get"},
          {"printers",
           {{{"name", "a"}, {"port", printer.PortText()}},
            {{"name", "b"}, {"port", printer.PortText()}}}}},
         400},
        {"apply without settings", {{"command", "apply"}, {"printers", one}}, 400},
        {"a value out of range",
         {{"command", "apply"}, {"printers", one}, {"settings", {{"111", 65536}}}},
         400},
        {"jobs 0", {{"command", "get"}, {"printers", one}, {"jobs", 0}}, 400},
        {"check for get", {{"command", "get"}, {"printers", one}, {"check", true}}, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusal(Post("/api/fleet", c.body), c.status);
    }
    // Printers or settings nested as deep as the body's size allows: refused
    // as any other, and the service answers on (a copy of such a value once
    // recursed until the stack ran out, which ended the service).
    const std::string printers = one.dump();
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    for (const std::string &body :
         {R"({"command": "get", "printers": )" + deep + "}",
          R"({"command": "apply", "printers": )" + printers + R"(, "settings": )" + deep + "}"}) {
        SCOPED_TRACE(body.substr(0, 40));
        HttpReply reply = Exchange(port, {"POST", "/api/fleet", {Bearer(), kJson}, body});
        ExpectRefusal(reply, 400);
        EXPECT_TRUE(Contains(reply.body, "nest")) << reply.body;
    }
    // A port that the message quotes: one short line, however long the port
    // and whatever it holds.
    const std::string port = "till\r\n" + std::string(10000, 'Y');
    HttpReply quoted =
        Post("/api/fleet", {{"command", "get"}, {"printers", {{{"name", "a"}, {"port", port}}}}});
    ExpectRefusal(quoted, 400);
    const std::string message = Body(quoted)["error"]["message"].get<std::string>();
    EXPECT_LE(message.size(), 1024u);
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_TRUE(Contains(message, "till\\x0D\\x0A")) << message;
    EXPECT_EQ(printer.Connections(), 0);
    ExpectRefusal(Get("/api/fleet/999/events"), 404);
    ExpectRefusal(Get("/api/fleet/x/events"), 404);
}

// One operation at a time on a port: while a get waits for a printer that
// never answers, another request for that port is told which operation
// holds it, and one for another port runs meanwhile.
TEST_F(ServeTest, ASecondRequestForAPortInUseIsToldWhichOperationHoldsIt)
{
    TempDir dir;
    Server silent;
    ASSERT_TRUE(
        silent.Start({kSim, "--listen", "127.0.0.1:0", "--state-dir", dir.Path(), "--no-reply"}))
        << silent.Error();
    const std::string port = "tcp://127.0.0.1:" + silent.Port();
    std::thread first([&] { Post("/api/get", {{"port", port}}); });
    // The first has its turn long before the half second is over; it then
    // holds the port for each of its reads' 2 s timeouts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    HttpReply second = Post("/api/get", {{"port", port}});
    ExpectRefusal(second, 409);
    EXPECT_TRUE(Contains(Body(second)["error"]["message"], "in use by operation")) << second.body;
    EXPECT_TRUE(Contains(Body(second)["error"]["message"], "(get")) << second.body;
    EXPECT_EQ(Post("/api/get", {{"port", "sim"}}).status, 200);
    first.join();
}

// A link from another site that opens the page is a plain navigation: it
// carries no token and changes nothing, and is let through; the same page
// loaded into another site's page (a script, an image, a frame's fetch) is
// refused.
TEST_F(ServeTest, OnlyAPlainNavigationToThePageMayComeFromAnotherSite)
{
    HttpReply link = Exchange(
        port, {"GET", "/", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"}, ""});
    EXPECT_EQ(link.status, 200) << link.body;
    ExpectSecurityHeaders(link);
    for (const char *mode : {"no-cors", "cors", "same-origin"}) {
        SCOPED_TRACE(mode);
        ExpectRefusal(
            Exchange(port, {"GET",
                            "/",
                            {"Sec-Fetch-Site: cross-site", std::string("Sec-Fetch-Mode: ") + mode},
                            ""}),
            403);
    }
    // Not for the API, whatever the mode.
    ExpectRefusal(
        Exchange(port, {"GET",
                        "/api/ports",
                        {Bearer(), "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"},
                        ""}),
        403);
}

TEST(ServeListen, AnAddressOtherThanLoopbackIsAUsageErrorThatTellsTheSafeWay)
{
    for (const char *address : {"0.0.0.0:0", "192.168.1.20:8631", "[::]:0", "printer.example:80",
                                "128.0.0.1:0", "127.0.0.1:70000"}) {
        SCOPED_TRACE(address);
        RunResult run = RunChild({kQuillor, "serve", "--listen", address}, {}, 10000);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        if (std::string(address) != "127.0.0.1:70000") {
            EXPECT_TRUE(Contains(run.err, "ssh -L")) << run.err;
        }
    }
    Server service;
    ASSERT_TRUE(service.Start({kQuillor, "serve", "--listen", "localhost:0"}, 10000, "serving on "))
        << service.Error();
    EXPECT_EQ(service.Address().rfind("http://127.0.0.1:", 0), 0u) << service.Address();
}

// Idle connections hold a worker for the idle time at most and are pushed
// out of the queue by newer ones: a real request that comes after 500 of
// them is served.
TEST_F(ServeTest, FiveHundredIdleConnectionsDoNotKeepARealRequestOut)
{
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
        int fd = OpenIdleConnection(port);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // Bounded well above the idle time of the service, far below the
    // minutes that 500 idle clients would hold an unbounded queue.
    HttpReply get = Post("/api/get", {{"port", "sim"}}, 20000);
    EXPECT_EQ(get.status, 200) << get.error << get.body;
    for (int fd : idle) {
        CloseConnection(fd);
    }
}

// A client that sends its request a byte at a time, each within the read
// timeout, is cut off once the time for a whole request is over.
TEST_F(ServeTest, AClientThatTricklesItsRequestIsCutOff)
{
    int fd = OpenIdleConnection(port);
    ASSERT_GE(fd, 0);
    const std::string request =
        "POST /api/get HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + Bearer() +
        "\r\n" + kJson + "\r\nX-Slow: " + std::string(200, 'x') + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (char byte : request) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
            cut = true; // the service closed the connection
            break;
        }
        char answer = 0;
        if (recv(fd, &answer, 1, MSG_DONTWAIT) == 0) {
            cut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    CloseConnection(fd);
    EXPECT_TRUE(cut) << "the whole trickled request was taken";
    // 10 s for a request, and a read that notices it within the next.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(Post("/api/get", {{"port", "sim"}}).status, 200);
}

// --open hands the browser a file that only the user may read, which sends
// it on to the address with the token; the token is on no command line.
TEST(ServeOpen, TheBrowserGetsAFileOfTheUsersOwnAndNoTokenOnItsCommandLine)
{
    TempDir dir;
    // A stand-in for xdg-open that records its arguments and the file.
    WriteFile(dir.File("xdg-open"),
              "#!/bin/sh\necho \"$@\" > " + dir.File("arguments") + "\nstat -c %a \"$1\" > " +
                  dir.File("mode") + "\nstat -c %a \"$(dirname \"$1\")\" >> " + dir.File("mode") +
                  "\ncat \"$1\" > " + dir.File("page") + "\n");
    ASSERT_EQ(chmod(dir.File("xdg-open").c_str(), 0700), 0);
    const char *path = std::getenv("PATH");
    Server service;
    ASSERT_TRUE(service.Start({"/usr/bin/env", "PATH=" + dir.Path() + ":" + (path ? path : ""),
                               "TMPDIR=" + dir.Path(), kQuillor, "serve", "--open"},
                              10000, "serving on "))
        << service.Error();
    const std::string url = service.Address();
    const std::string token = url.substr(url.find("#token=") + 7);
    std::string arguments;
    for (int i = 0; i < 100 && arguments.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        arguments = ReadFile(dir.File("arguments"));
    }
    ASSERT_FALSE(arguments.empty()) << service.Log();
    EXPECT_FALSE(Contains(arguments, token)) << arguments;
    EXPECT_EQ(ReadFile(dir.File("mode")), "600\n700\n");
    EXPECT_TRUE(Contains(ReadFile(dir.File("page")), url)) << ReadFile(dir.File("page"));
    const std::string opened = arguments.substr(0, arguments.find('\n'));
    EXPECT_EQ(service.Stop(), 0);
    // The service removes the file, and its folder, when it ends.
    EXPECT_NE(access(opened.c_str(), F_OK), 0) << opened;
}

// SIGTERM while a set waits for a printer that never answers: the set ends
// at once, the leave command goes out, its answer says so, and the service
// exits 0 once it has.
TEST_F(ServeTest, AStopSignalLetsARunningSetLeaveUserSettingModeFirst)
{
    HostileTcpPrinter printer(Misbehaviour::Silent);
    ASSERT_FALSE(printer.Url().empty());
    HttpReply set;
    std::thread request([&] {
        set = Post("/api/set", {{"port", printer.Url()}, {"settings", {{"111", 3}}}});
    });
    // The enter command has gone out long before; the printer stays silent,
    // and the set waits its 2 s for an answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(service.Stop(), 0);
    request.join();
    EXPECT_EQ(set.status, 503) << set.error << set.body;
    nlohmann::json body = Body(set);
    EXPECT_EQ(body["command"], "set") << set.body;
    EXPECT_EQ(body["signal"], "SIGTERM") << set.body;
    EXPECT_EQ(body["error"]["left_in_user_setting_mode"], false) << set.body;
    EXPECT_TRUE(Contains(service.Log(), "every operation has ended")) << service.Log();
}

// SIGTERM while an operation connects to a printer that accepts no
// connection: the connect ends at once, the answer says the operation was
// stopped with nothing sent, not that it could not connect.
TEST_F(ServeTest, AStopSignalEndsAConnectUnderWay)
{
    FullQueueListener printer;
    ASSERT_FALSE(printer.Url().empty());
    const int before = printer.ConnectsUnderWay();
    HttpReply get;
    std::thread request([&] { get = Post("/api/get", {{"port", printer.Url()}}); });
    const bool connecting = printer.AwaitConnectsAbove(before, 10000);
    EXPECT_EQ(service.Stop(), 0);
    request.join();
    ASSERT_TRUE(connecting) << "the service did not connect";
    EXPECT_EQ(get.status, 503) << get.error << get.body;
    nlohmann::json body = Body(get);
    EXPECT_EQ(body["command"], "get") << get.body;
    EXPECT_EQ(body["signal"], "SIGTERM") << get.body;
    EXPECT_TRUE(Contains(service.Log(), "stopped by SIGTERM; every operation has ended"))
        << service.Log();
}

TEST_F(ServeTest, AStopSignalEndsTheServiceWithExitStatusZero)
{
    ASSERT_EQ(Post("/api/get", {{"port", "sim"}}).status, 200);
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_TRUE(Contains(service.Log(), "stopped by SIGTERM; every operation has ended"))
        << service.Log();
}

} // namespace
} // namespace quillor::test
