// The quillor command and quillor-printer-sim as programs: over a real TCP
// socket on 127.0.0.1, over pseudo-terminals as serial port and device file,
// and with the in-process virtual printer. Every child is bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "png_decode.h"
#include "program_test.h"
#include "screen.h"
#include "text.h"

namespace quillor::test {
namespace {

// Runs the two programs as child processes and judges them from outside, by exit status, stdout,
// stderr, the printer's log and the page files it leaves. A typical test starts a Server, hands
// its address to Quillor as --port, lets one or more runs talk to it, and stops it before reading
// its log or pages. Settings live in the printer, not in the command, so a later run in the same
// test sees what an earlier one wrote. The exit status separates the failures: 1 when port,
// printer or output file fails, 2 when the input is refused.
class CommandTest : public ProgramTest {
protected:
    // A failed run is recorded with EXPECT because the ASSERT macros need a function returning
    // void. The last argument of parse turns exceptions off, so output that is not JSON comes back
    // as a discarded value and the recorded failure still carries the stderr text.
    nlohmann::json GetJson(const std::string &port)
    {
        RunResult get = Quillor({"--port", port, "get", "--json"});
        EXPECT_EQ(get.exitCode, 0) << get.err;
        return nlohmann::json::parse(get.out, nullptr, false);
    }
};

// Arguments come in the order 111, 112, 8, 9. The pairs become one JSON object with string keys,
// and callers compare it as a whole, so a setting that is missing or one too many fails as surely
// as a wrong value.
nlohmann::json Settings(unsigned s111, unsigned s112, unsigned s8, unsigned s9)
{
    return {{"111", s111}, {"112", s112}, {"8", s8}, {"9", s9}};
}

// ---------------------------------------------------------------------------
// Over TCP.

TEST_F(CommandTest, TcpGetReadsTheVirtualPrintersDefaults)
{
    Server printer;
    StartPrinter(printer);
    nlohmann::json out = GetJson(Tcp(printer));
    EXPECT_EQ(out["command"], "get");
    EXPECT_EQ(out["port"], Tcp(printer));
    EXPECT_EQ(out["virtual_printer"], false); // it is a network printer to quillor
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(out["result_name"], "QUILLOR_OK");
    // 0, 1, 2, 3 are the values of a printer nobody has set yet. Later tests rely on them to show
    // that settings they did not write were left alone.
    EXPECT_EQ(out["settings"], Settings(0, 1, 2, 3));
    EXPECT_TRUE(out["errors"].empty());
    // The tests read the log only after Stop has returned: the program has then ended and nothing
    // more is added. The status 0 also shows that it ended in good order.
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();
}

TEST_F(CommandTest, TcpSetThenGetShowsTheValuesAlsoAfterARestart)
{
    {
        // The block ends the first printer before the second starts. Both are started by the same
        // StartPrinter call and only the first is set, so the 7 and 65535 seen at the end must
        // have outlived its process.
        Server printer;
        StartPrinter(printer);
        // 65535 is the largest value that fits 16 bits and must be accepted; BadInputSendsNothing
        // has 70000 refused.
        RunResult set = Quillor({"--port", Tcp(printer), "set", "111=7", "9=65535"});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        // In the order given; the printer hears them in its own order.
        EXPECT_TRUE(Contains(set.out, "wrote 111=7 9=65535")) << set.out;
        EXPECT_TRUE(set.err.empty()) << set.err;
        EXPECT_EQ(GetJson(Tcp(printer))["settings"], Settings(7, 1, 2, 65535));
        EXPECT_EQ(printer.Stop(), 0);
        EXPECT_TRUE(Contains(printer.Log(), "set customized values): 9=65535 111=7"));
        EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();
    }
    Server restarted;
    StartPrinter(restarted);
    EXPECT_EQ(GetJson(Tcp(restarted))["settings"], Settings(7, 1, 2, 65535));
}

TEST_F(CommandTest, TcpSetFromWhatGetJsonWrote)
{
    Server first;
    StartPrinter(first);
    // Four values that differ from each other and from the defaults, so that a setting swapped or
    // skipped on the way to the second printer shows in the last comparison.
    ASSERT_EQ(Quillor({"--port", Tcp(first), "set", "111=11", "112=12", "8=18", "9=19"}).exitCode,
              0);
    RunResult saved = Quillor({"--port", Tcp(first), "get", "--json"});
    ASSERT_EQ(saved.exitCode, 0);
    WriteFile(dir.File("saved.json"), saved.out);
    first.Stop();

    // The second printer gets a state file of its own. Printers from StartPrinter share their
    // settings within a test, so with that call it would already hold 11, 12, 18 and 19, and the
    // copy would prove nothing; the check for defaults before the set guards this. The directory
    // is declared before the server and so is removed after it.
    TempDir other;
    Server second;
    ASSERT_TRUE(second.Start({kSim, "--listen", "127.0.0.1:0", "--state", other.File("s.json")}));
    ASSERT_EQ(GetJson(Tcp(second))["settings"], Settings(0, 1, 2, 3));
    RunResult set = Quillor({"--port", Tcp(second), "set", "--from", dir.File("saved.json")});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(GetJson(Tcp(second))["settings"], Settings(11, 12, 18, 19));
}

// One run of test-print: font is both the --font argument and the name of the test, lines counts
// the text page, and fonts is the JSON array exactly as dump() writes it, without spaces.
struct PrintCase {
    const char *font;
    std::size_t lines;
    const char *fonts;
    unsigned pictureHeight; // of page-0001.png: the lines, then 8 rows of cut mark
};

// googletest finds this overload through the argument's namespace, so it must stay beside the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const PrintCase &c, std::ostream *os) { *os << c.font; }

class TcpTestPrint : public CommandTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(TcpTestPrint, PrintsTheChartOnAPageThatTheCutEnds)
{
    Server printer;
    StartPrinter(printer);
    RunResult print =
        Quillor({"--port", Tcp(printer), "test-print", "--font", GetParam().font, "--json"});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    nlohmann::json out = nlohmann::json::parse(print.out);
    EXPECT_EQ(out["fonts"].dump(), GetParam().fonts);
    EXPECT_FALSE(out.contains("pages")); // only the virtual printer in process shows pages
    EXPECT_EQ(printer.Stop(), 0);

    // The chart is a header with the high hex digit of each character code, an empty line, and 16
    // rows for the low digits 0 to f. That makes 18 lines, with row 0 at index 2 and row f at
    // index 17.
    std::vector<std::string> page = Lines(ReadFile(dir.File("pages/page-0001.txt")));
    ASSERT_EQ(page.size(), GetParam().lines);
    const std::string header = "   2 3 4 5 6 7 8 9 a b c d e f";
    EXPECT_EQ(page[0], header);
    EXPECT_EQ(page[1], "");
    // Column 2 of this row is code 20, the space, hence the wide gap after the row's label. From
    // column 8 on the characters are those of code page 437, which the printer's text page gives
    // as Unicode.
    EXPECT_EQ(page[2], "0    0 @ P ` p \u00C7 \u00C9 \u00E1 \u2591 \u2514 \u2568 \u03B1 \u2261");
    EXPECT_EQ(page[17].rfind("f  / ? O _ o \u2302 \u00C5", 0), 0u) << page[17];
    // Both fonts make two charts with an empty line between them: 18 + 1 + 18 = 37, so the second
    // header is at index 19.
    if (page.size() == 37) {
        EXPECT_EQ(page[18], "");
        EXPECT_EQ(page[19], header);
    }
    EXPECT_TRUE(Contains(printer.Log(), "page 1 cut, " + std::to_string(page.size()) + " lines"));
    EXPECT_TRUE(Contains(printer.Log(), "and " + dir.File("pages/page-0001.png"))) << printer.Log();
    EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();

    GrayPicture picture;
    // DecodePng returns an error text, and an empty one means success. ASSERT stops the test here
    // because the picture's size means nothing after a failed decode.
    ASSERT_EQ(DecodePng(dir.File("pages/page-0001.png"), picture), "");
    EXPECT_EQ(picture.width, 576u);
    EXPECT_EQ(picture.height, GetParam().pictureHeight);
}

// Font A takes 24 rows a line and font B 17. Font A alone gives 18 * 24 + 8 = 440 rows and font B
// alone 18 * 17 + 8 = 314. With both, the empty line between the charts counts at font A's height,
// so the sum is 19 * 24 + 18 * 17 + 8 = 770.
INSTANTIATE_TEST_SUITE_P(
    Fonts, TcpTestPrint,
    ::testing::Values(PrintCase{"a", 18, "[\"A\"]", 18 * 24 + 8},
                      PrintCase{"b", 18, "[\"B\"]", 18 * 17 + 8},
                      PrintCase{"both", 37, "[\"A\",\"B\"]", 19 * 24 + 18 * 17 + 8}),
    [](const ::testing::TestParamInfo<PrintCase> &info) { return std::string(info.param.font); });

// One fault of the printer and what the user must see of it. The errors are pieces of text, not
// whole lines, and several may stand in one line; errorLines counts the lines of stderr
// separately, so an extra message fails the test even when all pieces are found.
struct FaultCase {
    const char *name;
    std::vector<std::string> faults; // of quillor-printer-sim
    std::vector<std::string> command;
    std::vector<const char *> errors; // in the error lines, in order
    int errorLines;
    const char *out; // in stdout
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class TcpFault : public CommandTest, public ::testing::WithParamInterface<FaultCase> {};

// Starts the printer with the case's faults, runs the case's command against it and checks both
// output streams. The printer itself must still end with status 0: a fault it plays is not a
// failure of its own.
TEST_P(TcpFault, GivesAClearErrorAndExitStatusOne)
{
    const FaultCase &c = GetParam();
    Server printer;
    StartPrinter(printer, c.faults);
    // The short timeout keeps the silent cases quick, and its number comes back in the expected
    // text "no reply byte within 300 ms". Change both together.
    std::vector<std::string> args = {"--port", Tcp(printer), "--timeout", "300"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    RunResult run = Quillor(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(CountLines(run.err), c.errorLines) << run.err;
    std::size_t at = 0;
    for (const char *error : c.errors) {
        // Each search starts where the last piece was found, which enforces the order. Once a
        // piece is missing, at is npos and the later searches fail too, so the first message is
        // the one to read.
        at = run.err.find(error, at);
        EXPECT_NE(at, std::string::npos) << "missing \"" << error << "\" in:\n" << run.err;
    }
    for (const std::string &line : Lines(run.err)) {
        EXPECT_EQ(line.rfind("quillor: ", 0), 0u) << line;
    }
    EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
    EXPECT_EQ(printer.Stop(), 0);
}

// A get goes on to the next setting after a failure and writes one error line for each it could
// not read. Four failures thus give 4 lines, while the dropped connection gives 3, because 111 had
// been read by then. A set that fails on entering the mode stops there with a single line. The
// text in out shows that stdout still tells which settings were read or written.
INSTANTIATE_TEST_SUITE_P(
    Faults, TcpFault,
    ::testing::Values(
        FaultCase{"NoReply",
                  {"--no-reply"},
                  {"get"},
                  {"setting 111 could not be read: the printer did not answer in time "
                   "(QUILLOR_ERR_TIMEOUT, -64)",
                   "no reply byte within 300 ms", "setting 9 could not be read"},
                  4,
                  "setting 111: not read"},
        FaultCase{
            "OtherSetting",
            {"--other-setting"},
            {"get"},
            {"setting 111 could not be read: the printer refused", "(QUILLOR_ERR_DEVICE, -50)"},
            4,
            "setting 8:   not read"},
        FaultCase{"Garbled",
                  {"--garbled"},
                  {"get"},
                  {"setting 112 could not be read: the printer's reply could not be decoded "
                   "(QUILLOR_ERR_MALFORMED_REPLY, -9991)"},
                  4,
                  "setting 112: not read"},
        FaultCase{"NoAcknowledgement",
                  {"--no-ack"},
                  {"set", "111=5"},
                  {"quillor: set: entering user setting mode failed: the printer refused",
                   "(QUILLOR_ERR_DEVICE, -50)"},
                  1,
                  "not written: 111=5"},
        // The connection drops when the request for 112 arrives: 111 was read.
        FaultCase{
            "DroppedConnection",
            {"--drop-after", "1"},
            {"get"},
            {"setting 112 could not be read: the port failed",
             "(QUILLOR_ERR_PORT_IO, -60); tcp://127.0.0.1:", "the printer closed the connection"},
            3,
            "setting 111: 0"},
        // A network printer that is busy takes no data: the host waits for a
        // reply in vain.
        FaultCase{"Busy",
                  {"--busy", "6"},
                  {"get"},
                  {"setting 111 could not be read: the printer did not answer in time"},
                  4,
                  "setting 111: not read"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST_F(CommandTest, TcpPartialReadsOfThePrinterStillCarryEveryCommand)
{
    Server printer;
    StartPrinter(printer, {"--partial", "1"});
    // 4660 is 0x1234: its two bytes differ, so a byte that is lost or swapped when the command
    // arrives in pieces would change the value read back.
    ASSERT_EQ(Quillor({"--port", Tcp(printer), "set", "112=4660"}).exitCode, 0);
    EXPECT_EQ(GetJson(Tcp(printer))["settings"], Settings(0, 4660, 2, 3));
    ASSERT_EQ(Quillor({"--port", Tcp(printer), "test-print", "--font", "b"}).exitCode, 0);
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_EQ(Lines(ReadFile(dir.File("pages/page-0001.txt"))).size(), 18u);
    EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();
}

// ---------------------------------------------------------------------------
// Bad input: one line, exit status 2, and the printer hears nothing.

TEST_F(CommandTest, BadInputSendsNothing)
{
    Server printer;
    StartPrinter(printer);
    WriteFile(dir.File("broken.json"), "{\"settings\": {\"111\": ");
    WriteFile(dir.File("wrong.json"), "{\"settings\": {\"10\": 1}}");
    // Covers values outside the range, an unknown setting, a missing value, a setting given twice,
    // files that are cut off, name an unknown setting or do not exist, a set with nothing to
    // write, and bad options. The preview is refused here because the port is a network one.
    const std::vector<std::vector<std::string>> cases = {
        {"set", "111=70000"},
        {"set", "111=-1"},
        {"set", "7=1"},
        {"set", "111"},
        {"set", "111=1", "111=2"},
        {"set", "--from", dir.File("broken.json")},
        {"set", "--from", dir.File("wrong.json")},
        {"set", "--from", dir.File("missing.json")},
        {"set"},
        {"test-print", "--font", "c"},
        {"get", "--timeout", "-5"},
        {"test-print", "--preview", dir.File("page.png")},
    };
    // Each case is copied, not referenced, because the port is put in front of it. The label is
    // joined before that, so a failure message shows just the arguments that make the case.
    for (std::vector<std::string> args : cases) {
        std::string joined;
        for (const std::string &arg : args) {
            joined += arg + " ";
        }
        args.insert(args.begin(), {"--port", Tcp(printer)});
        RunResult run = Quillor(args);
        EXPECT_EQ(run.exitCode, 2) << joined << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << joined << run.err;
        EXPECT_EQ(run.err.rfind("quillor: ", 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty()) << joined << run.out;
    }
    EXPECT_EQ(printer.Stop(), 0);
    // Not even a connection was made, so the input is checked before the port is opened. A check
    // moved behind the opening would still give status 2 but fail here.
    EXPECT_FALSE(Contains(printer.Log(), "connection from")) << printer.Log();
}

TEST_F(CommandTest, PreviewOnARealPortSaysWhyNot)
{
    // No printer needs to listen at this address: the combination is refused before a connection
    // is tried. A failed connection would give status 1 instead of 2.
    RunResult run =
        Quillor({"--port", "tcp://127.0.0.1:9", "test-print", "--preview", dir.File("page.png")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "--preview draws the page of the virtual printer (--port sim)"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "prints on paper, so there is no picture to write")) << run.err;
    // A refused preview must leave no file behind, not even an empty one; access returns 0 only if
    // the file exists.
    EXPECT_NE(access(dir.File("page.png").c_str(), F_OK), 0);
}

TEST_F(CommandTest, PaperOf58mmGivesPicturesOf384Dots)
{
    Server printer;
    StartPrinter(printer, {"--paper", "58"});
    RunResult print = Quillor({"--port", Tcp(printer), "test-print", "--font", "a"});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(printer.Stop(), 0);
    GrayPicture picture;
    ASSERT_EQ(DecodePng(dir.File("pages/page-0001.png"), picture), "");
    EXPECT_EQ(picture.width, 384u);
    // The height equals that of font A on the wider paper, 440 rows. The chart's lines of 30
    // characters still fit, and a line that wrapped would add 24 rows.
    EXPECT_EQ(picture.height, 18u * 24 + 8);
}

TEST_F(CommandTest, PortsThatCannotBeOpenedExitOne)
{
    Server printer;
    StartPrinter(printer);
    // The address is taken while the printer runs and used after it has stopped, which gives a
    // port number that was free to use and now has no listener.
    std::string closedPort = Tcp(printer);
    EXPECT_EQ(printer.Stop(), 0); // nobody listens there any more
    // An opening that fails is reported once, not once for each setting as a failed read would be,
    // hence the single line for a get. /dev/null can be opened but is no terminal, so it reaches a
    // later check than the path that does not exist.
    const std::pair<std::string, const char *> cases[] = {
        {closedPort, "cannot connect to tcp://127.0.0.1:"},
        {"/dev/no-such-printer", "cannot open /dev/no-such-printer: No such file or directory"},
        {"serial:/dev/null", "is not a serial port"},
    };
    for (const auto &[port, reason] : cases) {
        RunResult run = Quillor({"--port", port, "--timeout", "2000", "get"});
        EXPECT_EQ(run.exitCode, 1) << port;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        EXPECT_TRUE(Contains(run.err, reason)) << run.err;
    }
    // Text that names no kind of port is bad input and gives 2, unlike the ports above, which are
    // well formed but cannot be opened.
    RunResult syntax = Quillor({"--port", "usb0", "get"});
    EXPECT_EQ(syntax.exitCode, 2);
    EXPECT_TRUE(Contains(syntax.err, "unknown port \"usb0\"")) << syntax.err;
}

// ---------------------------------------------------------------------------
// Over pseudo-terminals: the serial port and the device file.

TEST_F(CommandTest, SerialPortThroughAPseudoTerminal)
{
    Server printer;
    ASSERT_TRUE(printer.Start({kSim, "--pty", "--pages", dir.File("pages")})) << printer.Error();
    // parity=none and flow=none are spelled out here although they are the defaults; the canonical
    // form below drops them and keeps only the baud rate.
    std::string port = "serial:" + printer.Address() + "?baud=38400+parity=none+flow=none";
    RunResult set = Quillor({"--port", port, "set", "8=300"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    nlohmann::json get = GetJson(port);
    // With the options that differ from the defaults, so that the text
    // means the same port again (in an inventory, say).
    EXPECT_EQ(get["port"], "serial:" + printer.Address() + "?baud=38400");
    // The same port text in another spelling: & separates options as + does, flow=hard is reported
    // as flow=rts, and the order given does not matter, since the result lists baud, flow and
    // stop.
    const std::string every = "serial:" + printer.Address() + "?flow=hard&stop=2&baud=38400";
    const std::string canonical = "serial:" + printer.Address() + "?baud=38400+flow=rts+stop=2";
    EXPECT_EQ(GetJson(every)["port"], canonical);
    RunResult text = Quillor({"--port", every, "get"});
    ASSERT_FALSE(Lines(text.out).empty()) << text.err;
    EXPECT_EQ(Lines(text.out)[0], "port: " + canonical);
    EXPECT_EQ(get["settings"], Settings(0, 1, 300, 3));
    ASSERT_EQ(Quillor({"--port", port, "test-print"}).exitCode, 0);
    EXPECT_EQ(printer.Stop(), 0);
    // Without --font the chart is printed in both fonts, hence 37 lines as in the case "both" over
    // TCP.
    EXPECT_EQ(Lines(ReadFile(dir.File("pages/page-0001.txt"))).size(), 37u);
    EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();
}

TEST_F(CommandTest, DeviceFileThroughAPseudoTerminal)
{
    Server printer;
    ASSERT_TRUE(printer.Start({kSim, "--pty"})) << printer.Error();
    // Each run opens the device and closes it again while the same printer process goes on. The
    // values can only be read back if the printer survives the host closing its end.
    ASSERT_EQ(Quillor({"--port", printer.Address(), "set", "111=2", "112=3"}).exitCode, 0);
    EXPECT_EQ(GetJson(printer.Address())["settings"], Settings(2, 3, 2, 3));
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_FALSE(Contains(printer.Log(), "not understood")) << printer.Log();
}

TEST_F(CommandTest, ASilentDeviceTimesOut)
{
    Server printer;
    ASSERT_TRUE(printer.Start({kSim, "--pty", "--no-reply"})) << printer.Error();
    RunResult run = Quillor({"--port", printer.Address(), "--timeout", "200", "get"});
    EXPECT_EQ(run.exitCode, 1);
    // Every one of the four settings runs into its own timeout, so one silence early on does not
    // end the get.
    EXPECT_EQ(CountLines(run.err), 4) << run.err;
    EXPECT_TRUE(Contains(run.err, "(QUILLOR_ERR_TIMEOUT, -64); " + printer.Address() +
                                      ": no reply byte within 200 ms"))
        << run.err;
}

// ---------------------------------------------------------------------------
// The in-process virtual printer, the default port.

TEST_F(CommandTest, DefaultPortIsTheVirtualPrinterAndSaysSo)
{
    // No --port is given, so this also fixes which port is the default. The first line must say
    // that the answer is not from a real printer, so that nobody takes these values for those of a
    // device.
    RunResult get = Quillor({"get"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(
        Lines(get.out)[0].rfind("port: sim: the virtual printer answered, not a real printer", 0),
        0u)
        << get.out;
    EXPECT_TRUE(
        Contains(get.out, "setting 111: 0\nsetting 112: 1\nsetting 8:   2\nsetting 9:   3\n"))
        << get.out;

    ASSERT_EQ(Quillor({"set", "9=99"}).exitCode, 0);
    // The settings are kept between runs, as a printer keeps them.
    nlohmann::json json = nlohmann::json::parse(Quillor({"get", "--json"}).out);
    EXPECT_EQ(json["virtual_printer"], true);
    EXPECT_EQ(json["settings"], Settings(0, 1, 2, 99));
    // The state file lies in the test's own directory. That is why the first get finds the
    // defaults, and why a run of the tests leaves the file of whoever runs them alone.
    EXPECT_EQ(json["sim"]["state_file"], dir.File("quillor/virtual-printer.json"));
}

TEST_F(CommandTest, VirtualPrinterTestPrintShowsThePage)
{
    RunResult print = Quillor({"--port", "sim?state=", "test-print", "--font", "a"});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    EXPECT_TRUE(Contains(print.out, "printed the character chart in font A and cut the paper"));
    EXPECT_TRUE(
        Contains(print.out, "The virtual printer printed page 1 (18 lines: font A lines 1-18):"));
    // The newlines on both sides show that the chart's header stands on a line of its own, without
    // indentation or a frame.
    EXPECT_TRUE(Contains(print.out, "\n   2 3 4 5 6 7 8 9 a b c d e f\n")) << print.out;
    EXPECT_TRUE(print.err.empty()) << print.err;
}

TEST_F(CommandTest, VirtualPrinterTestPrintWritesThePreview)
{
    // Text and JSON output report the path differently but must write the same picture. Each mode
    // has its own file, so the second pass cannot succeed with the picture of the first. The
    // height is 770 rows, that of both fonts.
    for (bool json : {false, true}) {
        std::string path = dir.File(json ? "json.png" : "text.png");
        std::vector<std::string> args = {"--port", "sim?state=", "test-print", "--preview", path};
        if (json) {
            args.push_back("--json");
        }
        RunResult print = Quillor(args);
        ASSERT_EQ(print.exitCode, 0) << print.err;
        if (json) {
            EXPECT_EQ(nlohmann::json::parse(print.out)["preview"], path);
        } else {
            EXPECT_TRUE(Contains(print.out, "The picture of the page is in " + path + "\n"))
                << print.out;
        }
        GrayPicture picture;
        ASSERT_EQ(DecodePng(path, picture), "");
        EXPECT_EQ(picture.width, 576u);
        EXPECT_EQ(picture.height, 19u * 24 + 18 * 17 + 8);
    }
    // Whether the path can be written shows only on writing, so this is a failure with status 1
    // and not bad input with status 2.
    RunResult unwritable = Quillor(
        {"--port", "sim?state=", "test-print", "--preview", dir.File("no/such/dir/page.png")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(Contains(unwritable.err,
                         "no preview: " + dir.File("no/such/dir/page.png") + ": cannot be written"))
        << unwritable.err;
}

TEST_F(CommandTest, VirtualPrinterBusyBeyondTheRetries)
{
    // The same count of 6 over TCP makes all four settings time out. In process the busy answer
    // reaches the command, which fails on 111 alone; the busy answers are used up by then and 112
    // is read, so there is one error line.
    RunResult get = Quillor({"--port", "sim?state=+busy=6", "get"});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_EQ(CountLines(get.err), 1) << get.err;
    EXPECT_TRUE(Contains(get.err, "setting 111 could not be read: the printer refused"));
    EXPECT_TRUE(Contains(get.err, "the virtual printer answered busy")) << get.err;
    EXPECT_TRUE(Contains(get.out, "virtual printer faults: busy=6"));
    EXPECT_TRUE(Contains(get.out, "setting 112: 1"));
}

TEST_F(CommandTest, VirtualPrinterDropAfterTheAcknowledgementLeavesUserSettingMode)
{
    // The drop comes after the printer has entered user setting mode, while the values are being
    // sent. The port is gone by then, so the command cannot bring the printer back out of that
    // mode and has to tell the user. A refusal on entering, as in the case NoAcknowledgement, is
    // reported with another step.
    RunResult set = Quillor({"--port", "sim?state=&drop-after=5", "set", "111=1", "--json"});
    EXPECT_EQ(set.exitCode, 1);
    // A failed run with --json still writes a whole JSON object to stdout, so a script can read
    // the reason there. The result -60 is the QUILLOR_ERR_PORT_IO of the dropped TCP connection.
    nlohmann::json out = nlohmann::json::parse(set.out);
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["result"], -60);
    EXPECT_EQ(out["error"]["step"], "sending the values");
    EXPECT_EQ(out["error"]["left_in_user_setting_mode"], true);
    EXPECT_TRUE(Contains(set.err, "may still be in user setting mode")) << set.err;
}

TEST_F(CommandTest, TraceShowsEveryPortCallOnStderr)
{
    RunResult get = Quillor({"--port", "sim?state=", "--trace", "get"});
    ASSERT_EQ(get.exitCode, 0);
    // Every entry begins with the seconds since the start.
    EXPECT_TRUE(std::regex_search(get.err, std::regex("^trace: \\+0\\.[0-9]{3} prepare -> OK\n")))
        << get.err;
    // The times differ from run to run, so they are cut out before the literal comparison. The
    // check of the time format has to come first, since this overwrites the text it looks at.
    get.err = std::regex_replace(get.err, std::regex("trace: \\+[0-9]+\\.[0-9]{3} "), "trace: ");
    // The number after write is the count of bytes that follow, here 7. The number after read is
    // only the most that is asked for: 128 were asked for and 8 came.
    EXPECT_TRUE(Contains(get.err,
                         "trace: prepare -> OK\ntrace: write 7 (port timeout): 1D 28 45 02 "
                         "00 06 6F\ntrace:   -> OK, took 7\ntrace: read 128 (port timeout) "
                         "-> OK, 8: 37 27 31 31 31 1F 30 00\n"))
        << get.err;
    EXPECT_TRUE(Contains(get.err, "1D 28 45 02 00 06 09"));
    // The trace keeps to stderr so that stdout stays the plain result, with or without --trace.
    EXPECT_FALSE(Contains(get.out, "trace:"));
}

// The progress bar is drawn on a terminal only.
TEST_F(CommandTest, ProgressBarOnlyOnATerminal)
{
    RunResult toFile = Quillor({"--port", "sim?state=", "test-print"});
    ASSERT_EQ(toFile.exitCode, 0);
    EXPECT_TRUE(toFile.err.empty()) << toFile.err;

    Screen terminal;
    ASSERT_GE(terminal.Slave(), 0);
    // Only stderr is tied to the terminal; stdout is still captured. RunChild is called directly
    // to pass that descriptor, so the state directory has to be given by hand.
    RunResult toTerminal = RunChild({kQuillor, "--port", "sim?state=", "test-print"},
                                    {{"XDG_STATE_HOME", dir.Path()}}, 30000, terminal.Slave());
    std::string screen = terminal.Shown();
    ASSERT_EQ(toTerminal.exitCode, 0);
    // The bar has 30 cells, so 50% is 15 marks and 15 dots. Shown returns all that was sent,
    // including bars drawn over later, which is why the half and the full bar can both be found.
    EXPECT_TRUE(Contains(screen, "test-print [###############...............]  50%")) << screen;
    EXPECT_TRUE(Contains(screen, "[##############################] 100%")) << screen;
    // Carriage return, then the terminal sequence that erases to the end of the line.
    EXPECT_TRUE(Contains(screen, "\r\033[K")) << "the bar is cleared at the end";
}

TEST_F(CommandTest, PrinterSimRefusesBadArguments)
{
    WriteFile(dir.File("bad-state.json"), "{oops");
    // The first case names neither --listen nor --pty, and a later one names both; exactly one is
    // needed. 65537 is just past the port range and would become port 1 if cut to 16 bits. Port 0
    // is valid and serves the other cases, so that their last argument alone is at fault.
    const std::vector<std::vector<std::string>> cases = {
        {kSim},
        {kSim, "--listen", "9100"},
        {kSim, "--listen", "127.0.0.1:65537"},
        {kSim, "--listen", "127.0.0.1:"},
        {kSim, "--listen", ":9100"},
        {kSim, "--listen", "127.0.0.1:0", "--pty"},
        {kSim, "--listen", "127.0.0.1:0", "--partial", "0"},
        {kSim, "--listen", "127.0.0.1:0", "--state", dir.File("bad-state.json")},
        {kSim, "--listen", "127.0.0.1:0", "--loud"},
        {kSim, "--listen", "127.0.0.1:0", "--paper", "70"},
        // Numbers as every number of the tools: decimal digits only.
        {kSim, "--listen", "127.0.0.1:0", "--count", "0x10"},
        {kSim, "--listen", "127.0.0.1:0", "--paper", "0x50"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "+5"},
        {kSim, "--listen", "127.0.0.1:0", "--count", " 5"},
        {kSim, "--listen", "127.0.0.1:0", "--hold-limit", "1e3"},
        {kSim, "--listen", "127.0.0.1:0", "--idle-timeout", "0x10"},
    };
    for (const auto &args : cases) {
        // Arguments accepted by mistake would start a printer that waits for a host; the limit of
        // 10 seconds ends it and the case fails instead of hanging.
        RunResult run = RunChild(args, {}, 10000);
        EXPECT_EQ(run.exitCode, 2) << args.back() << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        // The parser's own terms never reach the user.
        for (const char *jargon : {"excludes", "not expected", "required", "Could not convert"}) {
            EXPECT_FALSE(Contains(run.err, jargon)) << run.err;
        }
    }
    // 0x10 would be 16, well within 1 to 20000, so it is the way of writing that is refused. The
    // message names the option, repeats the text as given and states the range.
    RunResult hex = RunChild({kSim, "--listen", "127.0.0.1:0", "--count", "0x10"}, {}, 10000);
    EXPECT_TRUE(Contains(hex.err, "--count: \"0x10\" is not a decimal number from 1 to 20000"))
        << hex.err;
    // Help that was asked for is a success: status 0 and the text on stdout, where the refusals
    // above use stderr.
    RunResult help = RunChild({kSim, "--help"}, {}, 10000);
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option :
         {"--listen", "--pty", "--state", "--pages", "--paper", "--busy", "--partial", "--no-reply",
          "--other-setting", "--garbled", "--no-ack", "--drop-after"}) {
        EXPECT_TRUE(Contains(help.out, option)) << option;
    }
}

} // namespace
} // namespace quillor::test
