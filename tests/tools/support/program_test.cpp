/*
 * Puts each program's path in front of the caller's arguments and passes the list to the
 * child-process layer. A run that times out, or a server that does not start, is recorded as a
 * test failure.
 */
#include "program_test.h"

#include <utility>

namespace quillor::test {

const std::string kQuillor = QUILLOR_COMMAND;
const std::string kSim = QUILLOR_PRINTER_SIM;

RunResult ProgramTest::Quillor(std::vector<std::string> args, ChildStreams streams, int limitMs)
{
    args.insert(args.begin(), kQuillor);
    RunResult run = RunChildWith(args, Env(), streams, limitMs);
    EXPECT_FALSE(run.timedOut) << "quillor did not end within " << limitMs << " ms: " << run.err;
    return run;
}

void ProgramTest::StartSim(Server &server, std::vector<std::string> args, int startMs)
{
    args.insert(args.begin(), kSim);
    // A fatal assertion returns from this function only, so the calling test goes on unless it
    // checks for the failure itself.
    ASSERT_TRUE(server.Start(args, startMs)) << server.Error();
}

void ProgramTest::StartPrinter(Server &server, std::vector<std::string> extra)
{
    std::vector<std::string> args = {
        "--listen", "127.0.0.1:0",     "--state",        dir.File("printer.json"),
        "--pages",  dir.File("pages"), "--idle-timeout", "20000"};
    args.insert(args.end(), std::make_move_iterator(extra.begin()),
                std::make_move_iterator(extra.end()));
    StartSim(server, std::move(args));
}

} // namespace quillor::test
