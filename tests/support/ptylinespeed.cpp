/*
 * Reads a terminal's output speed through Linux's TCGETS2 ioctl, which reports it as a plain
 * number.
 */
#include "support/ptylinespeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace testsupport {

int ptyOutputBaudRate(int fd)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return int(tio.c_ospeed);
}

} // namespace testsupport
