/*
 * Reads a descriptor's line settings with the TCGETS2 ioctl and unpacks the flag words into a
 * TLineState; when the ioctl fails, as it does on a descriptor that is no terminal, the caller
 * gets nothing.
 */
#include "LineState.h"

// termios2 holds the speed as a number; it cannot share a unit with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<TLineState> ReadLineState(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return std::nullopt;
    TLineState s;
    s.Speed = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.DataBits = 5;
        break;
    case CS6:
        s.DataBits = 6;
        break;
    case CS7:
        s.DataBits = 7;
        break;
    // CSIZE holds four sizes, so only CS8 reaches this branch.
    default:
        s.DataBits = 8;
        break;
    }
    s.Parity = t.c_cflag & PARENB;
    s.ParityOdd = t.c_cflag & PARODD;
    s.StickParity = t.c_cflag & CMSPAR;
    s.TwoStopBits = t.c_cflag & CSTOPB;
    s.HardwareFlow = t.c_cflag & CRTSCTS;
    s.XonXoffOut = t.c_iflag & IXON;
    s.Raw = !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_oflag & OPOST);
    return s;
}
