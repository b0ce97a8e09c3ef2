/*
 * Drives a serial or pseudo-terminal descriptor through direct ioctl calls, with no state kept
 * between calls. Setting changes are read-modify-write: the current termios2 is fetched, only the
 * relevant bits are altered, and the whole structure is written back. ApplyLine adds a read-back,
 * because the kernel may accept a request and yet apply only part of it. The remaining functions
 * query or control queues, modem lines, exclusivity and error counters.
 */
#include "platform/comm/ttyio.h"

#include <asm/termbits.h>
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace comm::tty {

namespace {

int Get2(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }
int Set2(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

// Sizes other than 5 to 7 map to CS8; ApplyLine has already refused anything outside 5..8 before
// calling this.
tcflag_t SizeBits(std::uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

std::uint8_t ByteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// The control-mode bits that a line setting owns, for comparing what was asked with what took.
constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

// A UART reaches most rates only approximately; receivers tolerate about 3 %.
bool CloseEnough(speed_t got, std::uint32_t wanted)
{
    // The wanted rate must not be zero, which ApplyLine checks first. For 115200, a driver
    // reporting 117647 gives about 1.021 and passes, while 111000 gives about 0.964 and fails.
    const double ratio = static_cast<double>(got) / wanted;
    return ratio > 0.97 && ratio < 1.03;
}

// Pseudo-terminals carry bytes, not characters on a wire: the kernel keeps them at eight bits without
// parity whatever is asked, so framing they drop is no failure there.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Linux assigns character majors 136 to 143 to the slave side of Unix98 pseudo-terminals.
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

} // namespace

int MakeRaw(int fd)
{
    termios2 t{};
    if (int e = Get2(fd, t))
        return e;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    // With both values zero a read returns at once, giving zero bytes when nothing is queued, so a
    // zero result alone does not mean the line has closed.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return Set2(fd, t);
}

int GetLine(int fd, LineSettings& out)
{
    termios2 t{};
    if (int e = Get2(fd, t))
        return e;
    // In termios2 the speed field holds the plain number of bits per second, not a B9600-style
    // code.
    out.baud = t.c_ospeed;
    out.byteSize = ByteSizeOf(t.c_cflag);
    if (!(t.c_cflag & PARENB))
        out.parity = 0;
    else if (t.c_cflag & CMSPAR)
        out.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        out.parity = (t.c_cflag & PARODD) ? 1 : 2;
    // One hardware bit means two things: with 5-bit characters CSTOPB is reported as 1 (1.5 stop
    // bits), with longer ones as 2. The byte size must therefore be decoded first.
    out.stopBits = (t.c_cflag & CSTOPB) ? (out.byteSize == 5 ? 1 : 2) : 0;
    out.parityCheck = (t.c_iflag & INPCK) != 0;
    out.ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    out.xonOut = (t.c_iflag & IXON) != 0;
    out.xonIn = (t.c_iflag & IXOFF) != 0;
    out.xonChar = static_cast<char>(t.c_cc[VSTART]);
    out.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return 0;
}

int ApplyLine(int fd, const LineSettings& in)
{
    if (in.baud == 0 || in.byteSize < 5 || in.byteSize > 8 || in.parity > 4 || in.stopBits > 2)
        return EINVAL;
    // 1.5 stop bits exist only with 5-bit characters, 2 stop bits only with longer ones.
    if (in.stopBits == 1 && in.byteSize != 5)
        return EINVAL;
    if (in.stopBits == 2 && in.byteSize == 5)
        return EINVAL;

    termios2 old{};
    if (int e = Get2(fd, old))
        return e;
    termios2 t = old;
    // The input speed has its own copy of the CBAUD field, shifted by IBSHIFT. Both are cleared
    // and set to BOTHER, which makes the kernel take the numeric speeds below instead of a fixed
    // code.
    t.c_cflag &= ~(kLineBits | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= SizeBits(in.byteSize) | BOTHER | (BOTHER << IBSHIFT);
    // CMSPAR turns parity into a constant bit and PARODD then selects its value: 1 is odd, 2 even,
    // 3 mark, 4 space. GetLine decodes the same table, so keep the two in step.
    switch (in.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (in.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (in.ctsFlow)
        t.c_cflag |= CRTSCTS;
    t.c_ispeed = t.c_ospeed = in.baud;
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF);
    if (in.parityCheck)
        t.c_iflag |= INPCK;
    if (in.xonOut)
        t.c_iflag |= IXON;
    if (in.xonIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(in.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(in.xoffChar);
    if (int e = Set2(fd, t))
        return e;

    termios2 back{};
    if (int e = Get2(fd, back))
        return e;
    // On a pseudo-terminal only CSTOPB and CRTSCTS remain to be compared; the speed and input
    // flags are still checked below.
    const tcflag_t checked = IsPseudoTerminal(fd) ? kLineBits & ~(CSIZE | PARENB | PARODD | CMSPAR) : kLineBits;
    if ((back.c_cflag & checked) != (t.c_cflag & checked) || !CloseEnough(back.c_ospeed, in.baud) ||
        (back.c_iflag & (INPCK | IXON | IXOFF)) != (t.c_iflag & (INPCK | IXON | IXOFF))) {
        Set2(fd, old);
        return EINVAL;
    }
    return 0;
}

void SetModemLines(int fd, bool dtr, bool rts)
{
    // Setting and clearing go in separate calls so that other modem lines stay untouched. With dtr
    // true and rts false, set holds only DTR and clear only RTS.
    int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (set)
        ioctl(fd, TIOCMBIS, &set);
    if (clear)
        ioctl(fd, TIOCMBIC, &clear);
}

int InputQueued(int fd)
{
    int n = 0;
    return ioctl(fd, TIOCINQ, &n) == 0 && n > 0 ? n : 0;
}

int OutputQueued(int fd)
{
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

int TransmitterEmpty(int fd)
{
    unsigned int lsr = 0;
    if (ioctl(fd, TIOCSERGETLSR, &lsr) != 0)
        return -1;
    return (lsr & TIOCSER_TEMT) ? 1 : 0;
}

int FlushInput(int fd) { return ioctl(fd, TCFLSH, TCIFLUSH) == 0 ? 0 : errno; }
// Discards output that has not been sent yet; it does not wait for it to drain.
int FlushOutput(int fd) { return ioctl(fd, TCFLSH, TCOFLUSH) == 0 ? 0 : errno; }

int SetExclusive(int fd, bool on) { return ioctl(fd, on ? TIOCEXCL : TIOCNXCL) == 0 ? 0 : errno; }

bool GetCounters(int fd, LineCounters& out)
{
    serial_icounter_struct c{};
    if (ioctl(fd, TIOCGICOUNT, &c) != 0)
        return false;
    out.frame = static_cast<std::uint32_t>(c.frame);
    out.parity = static_cast<std::uint32_t>(c.parity);
    out.overrun = static_cast<std::uint32_t>(c.overrun);
    out.brk = static_cast<std::uint32_t>(c.brk);
    out.bufOverrun = static_cast<std::uint32_t>(c.buf_overrun);
    return true;
}

} // namespace comm::tty
