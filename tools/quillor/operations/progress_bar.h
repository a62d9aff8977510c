// A progress bar on a terminal, fed by the library's progress callback. It
// draws only when its stream is a terminal, so that logs and pipes stay clean.
#pragma once

#include <cstdio>
#include <string>

namespace quillor::cli {

class ProgressBar {
public:
    // Draws on out when enabled and out is a terminal.
    ProgressBar(std::FILE *out, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void SetLabel(std::string label) { m_label = std::move(label); }
    // percent from 0 to 100; values outside are clamped.
    void Update(int percent);
    // Clears the bar's line, so that what follows starts on a clean line.
    void Clear();

private:
    std::FILE *m_out;
    bool m_enabled;
    bool m_shown = false;
    std::string m_label;
};

} // namespace quillor::cli
