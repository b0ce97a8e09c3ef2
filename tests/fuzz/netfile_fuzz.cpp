// Feeds network definition files to the loaders of the link's objects, read in the document's
// order: the message box, the mode and dial-up flag, the device and the network with its manager,
// connections, controls, value sets and values (the document's own part above them needs the
// whole program). The first byte picks the input: even, the bytes that follow are the file; odd,
// they bend a sound multidrop file (triples of an offset and a value to add there, and a last byte
// that may cut it short), so the run reaches deep without a corpus. A load ends cleanly, with the
// framework's archive exception or with a link failure of the device (a port that cannot be
// opened); what loads must store and load again. Anything else escaping, and every sanitizer
// report, is a fault. COM ports name one pseudo-terminal of the run's own, so no real line is
// ever opened.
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
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/netexception.h"
#include "server/link/serial/wincommdev.h"
#include "server/model/control/qbnetwork.h"
#include "server/model/types/dynamic.h"
#include "server/model/values/valuefactories.h"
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

// What a document owns after a load; the network goes before the device its manager reads.
struct Loaded {
    std::unique_ptr<CServerMsgBox> box;
    std::unique_ptr<WinCommDev> device;
    std::unique_ptr<QBNetwork> network;
    ~Loaded()
    {
        network.reset();
        device.reset();
    }
};

template <class T>
std::unique_ptr<T> Take(afx::CArchive& ar)
{
    T* object = nullptr;
    ar >> object;
    if (!object || !ar.ClaimObject(object))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    return std::unique_ptr<T>(object);
}

// True when the whole link loaded.
bool Load(std::vector<std::uint8_t> bytes, Loaded& out)
{
    Dynamic::ResetObjectMap();
    ValueFactories factories;
    afx::CMemFile in(std::move(bytes));
    afx::CArchive ar(&in, afx::CArchive::load);
    try {
        out.box = Take<CServerMsgBox>(ar);
        std::uint8_t mode = 0;
        std::uint32_t dialUp = 0;
        ar >> mode >> dialUp;
        if (dialUp)
            return false; // the modem's part needs the telephony of the whole program
        out.device = Take<WinCommDev>(ar);
        out.network = Take<QBNetwork>(ar);
        if (out.network->GetDevice() != out.device.get() || out.network->GetMsgBox() != out.box.get())
            throw afx::CArchiveException(afx::CArchiveException::genericException);
        return true;
    } catch (const afx::CArchiveException&) {
    } catch (const NetException&) {
    }
    ar.Abort();
    return false;
}

std::vector<std::uint8_t> Store(const Loaded& loaded)
{
    Dynamic::ResetObjectMap();
    ValueFactories factories;
    afx::CMemFile out;
    afx::CArchive ar(&out, afx::CArchive::store);
    ar << static_cast<const afx::CObject*>(loaded.box.get()) << std::uint8_t{0} << std::uint32_t{0}
       << static_cast<const afx::CObject*>(loaded.device.get())
       << static_cast<const afx::CObject*>(loaded.network.get());
    ar.Close();
    return out.Data();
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
    {
        Loaded loaded;
        if (Load(std::move(file), loaded)) {
            // The device of the file is open again in `loaded`: the copy is stored closed.
            if (loaded.device->IsOpen())
                loaded.device->Close();
            const std::vector<std::uint8_t> again = Store(loaded);
            Loaded reloaded;
            if (!Load(again, reloaded))
                __builtin_trap();
        }
    }
    Drain();
    return 0;
}
