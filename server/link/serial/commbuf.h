#pragma once

#include <cstddef>
#include <streambuf>
#include <vector>

class WinCommDev;

// The stream buffer of the frame codec over a serial device. The writer puts characters (sputc) and
// flushes once per frame (pubsync: 0 when the device took everything, -1 otherwise); the parser
// peeks (sgetc), advances (sbumpc) and asks what is buffered (in_avail, which also counts what the
// device has received and not handed over yet, so a caller can tell that another frame waits).
//
// Reading with an empty get area first flushes pending output, then reads up to the storage size
// from the device; nothing there is the end of input for now (sgetc gives eof), not an error.
// Input and output have storage of their own, so one buffer used both ways loses no input.
// Device errors propagate as NetException. Not owned by the device; destroying a buffer of an open
// device flushes it (failures swallowed). User-interface thread only.
class CommBuf : public std::streambuf {
public:
    static constexpr std::size_t kDefaultSize = 2560;

    explicit CommBuf(WinCommDev& device, std::size_t size = kDefaultSize);
    ~CommBuf() override;
    CommBuf(const CommBuf&) = delete;
    CommBuf& operator=(const CommBuf&) = delete;

    WinCommDev& GetDevice() const { return m_device; }

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;
    std::streamsize showmanyc() override;

private:
    WinCommDev& m_device;
    std::vector<char> m_get;
    std::vector<char> m_put;
};
