/*
 * Buffers characters between the stream interface and a serial device, with separate input and
 * output storage. Output collects until sync or a full put area writes it; input is fetched only
 * once the get area is used up.
 */
#include "server/link/serial/commbuf.h"

#include "server/link/serial/wincommdev.h"

// Size 0 becomes 1, because overflow stores a character right after flushing and needs room for
// it.
CommBuf::CommBuf(WinCommDev& device, std::size_t size)
    : m_device(device), m_get(size ? size : 1), m_put(size ? size : 1)
{
    setg(m_get.data(), m_get.data(), m_get.data());
    setp(m_put.data(), m_put.data() + m_put.size());
}

CommBuf::~CommBuf()
{
    if (!m_device.IsOpen())
        return;
    try {
        sync();
    } catch (...) {
        // Destroying a buffer must not throw; the frame is lost with it.
    }
}

CommBuf::int_type CommBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (pptr() > pbase() && sync() != 0)
        return traits_type::eof();
    const std::size_t n = m_device.Read(m_get.data(), m_get.size());
    setg(m_get.data(), m_get.data(), m_get.data() + n);
    if (n == 0)
        return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

CommBuf::int_type CommBuf::overflow(int_type c)
{
    if (sync() != 0)
        return traits_type::eof();
    // An eof argument means flush only; not_eof turns it into a success value.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int CommBuf::sync()
{
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset first: a write that throws leaves no half frame behind for the next.
    setp(m_put.data(), m_put.data() + m_put.size());
    if (pending == 0)
        return 0;
    // setp moved only the pointers, so the pending bytes are still in m_put.
    return m_device.Write(m_put.data(), pending) ? 0 : -1;
}

std::streamsize CommBuf::showmanyc()
{
    const std::size_t queued = m_device.InputQueued();
    return queued ? static_cast<std::streamsize>(queued) : 0;
}
