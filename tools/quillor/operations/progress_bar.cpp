/*
 * Redraws one line in place with a carriage return, and writes nothing when the stream is not a
 * terminal.
 */
#include "progress_bar.h"

#include "tool_platform.h"

namespace quillor::cli {
namespace {

constexpr int kWidth = 30;

} // namespace

ProgressBar::ProgressBar(std::FILE *out, bool enabled)
    : m_out(out), m_enabled(enabled && IsTerminal(out))
{
}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(int percent)
{
    if (!m_enabled) {
        return;
    }
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Rounded down: 50 fills 15 of the 30 cells and 99 fills 29, so only 100 shows a full bar.
    int filled = percent * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(m_out, "\r%s [%s] %3d%%", m_label.c_str(), bar.c_str(), percent);
    std::fflush(m_out);
    m_shown = true;
}

void ProgressBar::Clear()
{
    if (m_shown) {
        std::fprintf(m_out, "\r\033[K");
        std::fflush(m_out);
        m_shown = false;
    }
}

} // namespace quillor::cli
