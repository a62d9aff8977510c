// A pseudo-terminal for a child's output: the child writes to Slave(), the
// test reads what the terminal shows.
#pragma once

#include <string>

namespace quillor::test {

class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // The terminal side to hand to a child; -1 when no terminal could be opened.
    int Slave() const { return m_slave; }
    // What was shown since the last call, with the terminal's CR LF as LF. It
    // reads until nothing more comes for 100 ms.
    std::string Shown() const;

private:
    int m_master = -1;
    int m_slave = -1;
};

} // namespace quillor::test
