// What the quillor command prints: plain text on stdout by default, or one
// JSON object with stable keys (--json); every error as one line on stderr.
//
// JSON keys, in this order:
//   command           "get", "set" or "test-print"
//   port              the port as opened, e.g. "sim", "tcp://10.0.0.9:9100"
//   virtual_printer   true when the in-process virtual printer answered
//   ok                true when everything succeeded
//   result, result_name   the library's result (for get: that of the last failed read)
//   get:        settings {"111": N|null, "112": ..., "8": ..., "9": ...}
//               errors [{"setting", "result", "result_name", "message"}]
//   set:        verified (the written settings were read back and matched);
//               written {"8": N, ...}; on failure error {"step", "message",
//               "left_in_user_setting_mode", "not_written" (certainly not),
//               "differences" [{"setting", "written", "read" (null: not read)}]}
//   test-print: fonts ["A", "B"]; on failure error {"step", "message"};
//               with the virtual printer pages [{"number", "lines": [...]}];
//               with --preview, preview: the picture's path
//   sim (virtual printer only): state_file, faults, complaints [what it did
//               not understand or ignored]
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "operations.h"
#include "session.h"

namespace quillor::cli {

class Report {
public:
    Report(std::ostream &out, std::ostream &err, bool json);

    // The command and the port that answers; says so when it is the virtual
    // printer.
    void Begin(const std::string &command, Session &session);

    void Get(const std::vector<SettingRead> &reads);
    void Set(const FontSetting &setting, const StepOutcome &outcome);
    void TestPrint(const TestPrintOptions &options, const StepOutcome &outcome);
    // The picture of the printed page was written to path.
    void Preview(const std::string &path);

    // Writes the JSON object (in JSON mode) and what the virtual printer did
    // not understand. Returns the exit status: 0, or 1 after a failure.
    int End();

    // "quillor: COMMAND: WHAT" on stderr, and the command counts as failed.
    void Error(const std::string &what);

private:
    // "; the port said: ..." when the port knows why it failed.
    static std::string PortDetail(const std::string &portError);
    // Why a set or a test-print failed: the library's result, or the
    // settings whose read-back differed.
    static std::string FailureText(const StepOutcome &outcome);
    void SetResult(std::int32_t result);

    std::ostream &m_out;
    std::ostream &m_err;
    bool m_json;
    std::string m_command;
    Session *m_session = nullptr;
    bool m_failed = false;
    nlohmann::ordered_json m_body;
};

} // namespace quillor::cli
