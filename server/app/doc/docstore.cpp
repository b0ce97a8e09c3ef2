// The stored forms of the document, the network map and its entries, and the document's file steps.
//
// A load takes each object as soon as it has been read, so a failure at any point leaves nothing
// that nobody owns: the archive deletes what was not taken (CArchive::Abort), then the document
// drops what it took. Every reference between the objects of a file is checked against the
// objects that own them; a file whose references do not hang together is refused like a truncated
// one. The entries' verification starts only once the whole file has been read.

#include "platform/afx/archive.h"
#include "platform/afx/exception.h"
#include "platform/afx/file.h"
#include "platform/afx/msgboxstyle.h"
#include "server/app/dialogs/condlg.h"
#include "server/app/dialogs/dialdialog.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/view/chint.h"
#include "server/link/core/messageids.h"
#include "server/link/core/netexception.h"
#include "server/link/net/netmgr.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapiline.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "server/model/types/dynamic.h"
#include "server/model/values/valuefactories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kFailedToOpen = 61697;
constexpr std::uint32_t kInvalidFileName = 61696;
constexpr std::uint32_t kFailedToSave = 61698;

[[noreturn]] void Refuse(afx::CArchiveException::Cause cause = afx::CArchiveException::genericException)
{
    throw afx::CArchiveException(cause);
}

// Takes an object the archive has just read as the caller's own; null or a second owner fails.
template <class T>
std::unique_ptr<T> Take(afx::CArchive& ar, T* object)
{
    if (!object || !ar.ClaimObject(object))
        Refuse(afx::CArchiveException::badIndex);
    return std::unique_ptr<T>(object);
}

// Shows a link failure of the load in the document's box (modal), then fails the load.
[[noreturn]] void FailWith(CServerMsgBox* box, const NetException& e)
{
    if (box)
        box->ReportNetException(e);
    Refuse();
}

// A temporary file beside the target that nobody else can have: created exclusively.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

afx::CFileException::Cause CauseOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return afx::CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return afx::CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT: return afx::CFileException::diskFull;
    default: return afx::CFileException::genericException;
    }
}

// What a failed load had taken: entries before the controls they name, the network before the
// device its manager reads, the call before its line.
void DropLoaded(CQuorbusDoc& document)
{
    document.SetNetworkMap(nullptr);
    document.SetNetwork(nullptr);
    if (WinCommDev* device = document.GetDevice())
        device->Close();
    document.SetDevice(nullptr);
    document.SetCall(nullptr);
    document.SetLine(nullptr);
}

} // namespace

// ---- CQuorbusDoc ---------------------------------------------------------------------------------

void CQuorbusDoc::Serialize(afx::CArchive& ar)
{
    // The value objects' ids and the thirty-two factories live for this one load or store.
    Dynamic::ResetObjectMap();
    ValueFactories factories;
    if (!ar.m_pDocument)
        ar.m_pDocument = this;

    if (ar.IsStoring()) {
        const bool dialUp = m_call != nullptr;
        ar << static_cast<const afx::CObject*>(m_msgBox.get());
        ar << static_cast<std::uint8_t>(m_link.mode) << static_cast<std::uint32_t>(dialUp ? 1 : 0);
        if (dialUp) {
            ar << static_cast<const afx::CObject*>(m_line.get()) << static_cast<const afx::CObject*>(m_call.get());
            ar << m_link.countryCode << afx::CString(m_link.areaCode) << afx::CString(m_link.number) << m_link.baudCode;
        }
        ar << static_cast<const afx::CObject*>(m_device.get());
        ar << static_cast<const afx::CObject*>(m_network.get());
        ar << static_cast<const afx::CObject*>(m_map.get());
        return;
    }

    CServerMsgBox* box = nullptr;
    ar >> box;
    SetMessageBox(Take(ar, box));
    std::uint8_t mode = 0;
    std::uint32_t dialUp = 0;
    ar >> mode >> dialUp;
    m_link.mode = mode;

    if (dialUp) {
        try {
            CTAPILine* line = nullptr;
            ar >> line;
            SetLine(Take(ar, line));
        } catch (...) {
            // Whatever went wrong, the modem of the file is not to be had here.
            m_msgBox->ShowModal(MsgId::NoModem, 0, MB_OK | MB_ICONSTOP, 0);
            Refuse();
        }
        CTAPICall* call = nullptr;
        ar >> call;
        SetCall(Take(ar, call));
        if (m_call->GetLine() != m_line.get())
            Refuse();
        afx::CString area, number;
        ar >> m_link.countryCode >> area >> number >> m_link.baudCode;
        m_link.areaCode = area;
        m_link.number = number;
        m_link.port = ComPort::Modem;
        CTAPIDevice* device = m_line->GetDevice();
        {
            CDialDialog dial(*this, device, false, Frame());
            if (dial.DoModal() != IDOK)
                Refuse();
        }
        CConnectDlg connect(*this, device, Frame());
        if (connect.DoModal() != IDOK || !m_call)
            Refuse();
    }

    try {
        WinCommDev* device = nullptr;
        ar >> device;
        SetDevice(Take(ar, device));
    } catch (const NetException& e) {
        FailWith(m_msgBox.get(), e);
    }
    if (!dialUp)
        m_link.port = m_device->GetPort();
    else if (m_device->IsOpen())
        Refuse(); // a modem link's device takes the call's port, never one of its own

    try {
        QBNetwork* network = nullptr;
        ar >> network;
        SetNetwork(Take(ar, network));
    } catch (const NetException& e) {
        FailWith(m_msgBox.get(), e);
    }
    // The network's own checks tie its manager and connections to its device; this ties the
    // device and the box to the document.
    if (m_network->GetDevice() != m_device.get() || m_network->GetMsgBox() != m_msgBox.get())
        Refuse();

    if (dialUp) {
        try {
            m_device->Attach(m_call->GetCommHandle(), ComPort::Modem);
        } catch (const NetException& e) {
            FailWith(m_msgBox.get(), e);
        } catch (const afx::CException&) {
            Refuse();
        }
        while (true) {
            try {
                m_network->Start();
                break;
            } catch (const NetException& e) {
                if (m_msgBox->ReportNetException(e) != IDRETRY)
                    Refuse();
            }
        }
    }

    CNetworkMap* map = nullptr;
    ar >> map;
    if (map) {
        SetNetworkMap(Take(ar, map));
        // One entry per control, each a control of this network.
        std::set<const QBControl*> seen;
        for (const auto& [alias, entry] : m_map->GetEntries()) {
            const QBControl* control = entry->GetControl();
            bool inNetwork = false;
            for (std::size_t i = 0; i < m_network->GetControlCount(); ++i)
                inNetwork = inNetwork || m_network->GetControlAt(i) == control;
            if (!inNetwork || !seen.insert(control).second)
                Refuse();
        }
    }
    ar.m_pDocument = nullptr;

    // Only now that the whole file stands do the entries start connecting their controls. An
    // entry may end (and leave the map) while the next one starts: each is looked up again.
    if (m_map) {
        std::vector<QBControl*> controls;
        for (const auto& [alias, entry] : m_map->GetEntries())
            controls.push_back(entry->GetControl());
        for (QBControl* control : controls)
            for (const auto& [alias, entry] : m_map->GetEntries())
                if (entry->GetControl() == control) {
                    entry->StartVerification();
                    break;
                }
    }
}

bool CQuorbusDoc::OnOpenDocument(const std::string& path)
{
    afx::CFile file;
    afx::CFileException error(afx::CFileException::none, 0, path);
    if (!file.Open(path, afx::CFile::modeRead, &error)) {
        Hint(CHint::Idle);
        ReportSaveLoadException(path, &error, false, kFailedToOpen);
        return false;
    }
    Hint(CHint::Busy);
    SetModifiedFlag(true); // dirty while half loaded
    {
        afx::CArchive ar(&file, afx::CArchive::load);
        ar.m_pDocument = this;
        try {
            Serialize(ar);
            ar.Close();
        } catch (const std::exception& e) {
            // What nobody took first: it may still refer to what the document took.
            ar.Abort();
            file.Close();
            DropLoaded(*this);
            Hint(CHint::Idle);
            ReportSaveLoadException(path, &e, false, kFailedToOpen);
            return false;
        }
    }
    file.Close();
    SetModifiedFlag(false);
    FinishOpen();
    return true;
}

bool CQuorbusDoc::OnSaveDocument(const std::string& path)
{
    // Written whole into a temporary file beside the target, then renamed over it: a failed save
    // leaves the old file as it was.
    afx::CMemFile memory;
    try {
        afx::CArchive ar(&memory, afx::CArchive::store);
        ar.m_pDocument = this;
        Serialize(ar);
        ar.Close();
    } catch (const std::exception& e) {
        ReportSaveLoadException(path, &e, true, kFailedToSave);
        return false;
    }
    // The file a link names is the one replaced; one that may not be written stays refused, as
    // opening it for writing would be, and the new file keeps the old one's permissions.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        const afx::CFileException e(CauseOf(errno), errno, path);
        ReportSaveLoadException(path, &e, true, kInvalidFileName);
        return false;
    }
    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0) {
        const afx::CFileException e(CauseOf(errno), errno, path);
        ReportSaveLoadException(path, &e, true, kInvalidFileName);
        return false;
    }
    if (exists)
        ::fchmod(fd, old.st_mode & 07777);
    const bool written = WriteAll(fd, memory.Data());
    int failure = written ? 0 : errno;
    if (::close(fd) != 0 && written)
        failure = errno ? errno : EIO;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = errno ? errno : EIO;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        const afx::CFileException e(CauseOf(failure), failure, path);
        ReportSaveLoadException(path, &e, true, kFailedToSave);
        return false;
    }
    SetModifiedFlag(false);
    RenameTopicsForPath(path);
    return true;
}

// ---- CNetworkMap ---------------------------------------------------------------------------------

void CNetworkMap::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_timeOut << m_retries;
        ar.WriteCount(static_cast<std::uint32_t>(m_entries.size()));
        for (const auto& [alias, entry] : m_entries)
            ar << afx::CString(alias) << static_cast<const afx::CObject*>(entry.get());
        return;
    }
    if (auto* document = dynamic_cast<NetworkMapDocument*>(ar.m_pDocument))
        m_document = document;
    ar >> m_timeOut >> m_retries;
    // No reserve: the count is file input.
    const std::uint32_t count = ar.ReadCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        afx::CString alias;
        ar >> alias;
        CControlProperties* read = nullptr;
        ar >> read;
        std::unique_ptr<CControlProperties> entry = Take(ar, read);
        if (entry->GetMap() != this || !entry->GetControl())
            Refuse();
        if (!AddLoadedEntry(alias, std::move(entry)))
            Refuse(); // the alias twice
    }
}

// ---- CControlProperties --------------------------------------------------------------------------

void CControlProperties::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_map) << static_cast<const afx::CObject*>(m_control);
        ar << afx::CString(m_controlID) << afx::CString(m_applicationID);
        return;
    }
    CNetworkMap* map = nullptr;
    ar >> map;
    QBControl* control = nullptr;
    ar >> control;
    afx::CString controlID, applicationID;
    ar >> controlID >> applicationID;
    m_map = map;
    m_control = control;
    m_controlID = controlID;
    m_applicationID = applicationID;
    m_fromFile = true;
}
