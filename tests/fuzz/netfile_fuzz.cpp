// Feeds network definition files to the server document's loader. The first byte picks the input:
// even, the bytes that follow are the file; odd, they bend a sound multidrop file (pairs of an
// offset and a value to add there, and a last byte that may cut it short), so the run reaches deep
// into the loader without a corpus. A load ends cleanly or with the framework's archive exception;
// anything else escaping, and every sanitizer report, is a fault. COM ports name one
// pseudo-terminal of the run's own, so no real line is ever opened.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "platform/afx/archive.h"
#include "platform/afx/exception.h"
#include "platform/afx/file.h"
#include "platform/comm/portmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "tests/server/app/doc/netfilecraft.h"

namespace {

int g_master = -1;

void Drain()
{
    char buffer[4096];
    while (g_master >= 0 && ::read(g_master, buffer, sizeof buffer) > 0) {
    }
}

std::vector<std::uint8_t> Bend(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::uint8_t> sound = netfilecraft::Write();
    std::vector<std::uint8_t> file = sound;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::size_t at = (data[i] | (data[i + 1] << 8)) % file.size();
        file[at] = static_cast<std::uint8_t>(file[at] + data[i + 2]);
    }
    if (i < size && data[i] != 0)
        file.resize(file.size() * data[i] / 256);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&g_master, &slave, name, nullptr, nullptr) == 0) {
        ::fcntl(g_master, F_SETFL, ::fcntl(g_master, F_GETFL) | O_NONBLOCK);
        ::close(slave);
        for (unsigned n = 0; n <= 256; ++n)
            comm::SetComPortPath(n, name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> file = (data[0] & 1) ? Bend(data + 1, size - 1)
                                                   : std::vector<std::uint8_t>(data + 1, data + size);
    auto doc = std::make_unique<CQuorbusDoc>();
    doc->m_bAutoDelete = false;
    {
        afx::CMemFile in(std::move(file));
        afx::CArchive ar(&in, afx::CArchive::load);
        ar.m_pDocument = doc.get();
        try {
            doc->Serialize(ar);
        } catch (const afx::CArchiveException&) {
            ar.Abort();
        }
    }
    doc.reset();
    Drain();
    return 0;
}
