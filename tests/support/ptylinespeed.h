#pragma once

namespace testsupport {

// The output baud rate the terminal behind fd is set to, rates outside the classic termios table
// (14400, 250000 ...) included; -1 when it cannot be read. Apart from the device's other line
// readouts because the kernel's termios2 header clashes with the C library's termios.
int ptyOutputBaudRate(int fd);

} // namespace testsupport
