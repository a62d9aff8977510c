// What the quillor command prints: plain text on stdout by default, or one
// JSON object with stable keys (--json); every error as one line on stderr.
//
// JSON keys, in this order (json_keys.h lists them for --help and the tests,
// README.md and the man page document them; they are stable: keys
// may be added, none is renamed, removed or given another meaning):
//   command           "get", "set", "test-print"; null when the command line
//                     named none, or memory ran out before it was read
//   port              the port as opened, e.g. "sim", "tcp://10.0.0.9:9100";
//                     as given when it was not opened, null when none was given
//   virtual_printer   true when the in-process virtual printer answered; null
//                     when no port was opened
//   ok                true when everything succeeded
//   result, result_name   the library's result (for get: that of the last
//                     failed read); null when the library did not run
//   get:        settings {"111": N|null, "112": ..., "8": ..., "9": ...}
//               errors [{"setting", "result", "result_name", "message"}]
//   set:        verified (the written settings were read back and matched);
//               written {"111": N, ...} in the order given; skipped ["112",
//               ...] (--from: null in the file); on failure error {"step",
//               "message", "left_in_user_setting_mode", "not_written"
//               (certainly not), "differences" [{"setting", "written", "read"
//               (null: not read)}]}
//   test-print: fonts ["A", "B"]; on failure error {"step", "message"};
//               with the virtual printer pages [{"number", "lines": [...]}];
//               with --preview, preview: the picture's path
//   a failure before the library ran (usage, port): error {"step", "message"}
//   signal      after SIGINT, SIGTERM or SIGHUP: its name
//   sim (virtual printer only): state_file, faults, complaints [what it did
//               not understand or ignored, files it could not write]
//   exit_status the exit status of the command
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "operations.h"
#include "session.h"
#include "settings_input.h"

namespace quillor::cli {

class Report {
public:
    Report(std::ostream &out, std::ostream &err, bool json);
    // Frees the JSON body without allocating: a report may end while the
    // memory has run out.
    ~Report();

    // The command and the port that answers; says so when it is the virtual
    // printer.
    void Begin(const std::string &command, Session &session);
    // Before a port is open: the command (empty: none) and the port as given.
    void BeginUnopened(const std::string &command, const std::string &port);

    void Get(const std::vector<SettingRead> &reads);
    void Set(const SettingsInput &input, const StepOutcome &outcome);
    void TestPrint(const TestPrintOptions &options, const StepOutcome &outcome);
    // The picture of the printed page was written to path.
    void Preview(const std::string &path);

    // Writes the JSON object (in JSON mode) and what the virtual printer did
    // not understand. Returns the exit status: 0; 1 after a failure (also a
    // setting that the virtual printer could not save); that of Refused or
    // Stopped.
    int End();

    // "quillor: COMMAND: WHAT" on stderr, and the command counts as failed.
    void Error(const std::string &what);
    // A failure outside the library (the command line, the input, the
    // port): error {"step", "message"} and its own exit status.
    void Refused(const std::string &step, const std::string &what, int status);
    // A stop signal ended the command: one line that names it and says
    // what became of the printer (note); exit status 128 + signal.
    void Stopped(int signal, const std::string &note);

private:
    // "; " and the port's own reason ("; the printer closed the connection")
    // when the port knows why it failed; empty otherwise.
    static std::string PortDetail(const std::string &portError);
    // Why a set failed: the library's result with what became of the
    // printer, or why the read-back did not confirm the write.
    static std::string WriteFailureText(const StepOutcome &outcome);
    void SetResult(std::int32_t result);

    std::ostream &m_out;
    std::ostream &m_err;
    bool m_json;
    std::string m_command;
    Session *m_session = nullptr;
    int m_status = 0;
    // The set's own error told that the virtual printer's settings were not saved.
    bool m_settingsLostTold = false;
    nlohmann::ordered_json m_body;
};

} // namespace quillor::cli
