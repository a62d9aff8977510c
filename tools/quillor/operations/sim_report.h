// What the quillor command shows of the in-process virtual printer: that it
// answered, its faults, the pages it printed and what it did not understand,
// as text and as the JSON members of the report.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "sim_port.h"

namespace quillor::cli {

// "port: sim: the virtual printer answered, not a real printer (...)" and
// its faults, if any.
void WriteSimHeading(std::ostream &out, const SimPort &sim);

// Each page printed since the port was opened, framed by rules.
void WritePages(std::ostream &out, const SimPort &sim);

// The pages as [{"number", "lines": [...]}].
nlohmann::ordered_json PagesJson(const SimPort &sim);

// Each complaint of the printer as "quillor: virtual printer: ..." on err.
void WriteComplaints(std::ostream &err, const SimPort &sim);

// {"state_file", "faults", "complaints"}.
nlohmann::ordered_json SimJson(const SimPort &sim);

} // namespace quillor::cli
