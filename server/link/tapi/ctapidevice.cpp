/*
 * Keeps the capabilities of a line device and two configuration blocks, and maps callback ids to
 * the lines opened on it. Around a dial, the line sends the edited block to the device with
 * ApplyConfig and puts the saved one back with RestoreConfig. Lines are held as plain pointers: a
 * line takes its id before it opens and gives it back on closing, and messages reach it only in
 * between.
 */
#include "server/link/tapi/ctapidevice.h"

#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapiline.h"
#include "server/link/tapi/tapibuffer.h"

#include <algorithm>

AFX_IMPLEMENT_DYNAMIC(CTAPIDevice, afx::CObject)

namespace {

// The data part of a VARSTRING block (empty for none).
std::pair<const std::uint8_t*, tapi::DWORD> Data(const std::vector<std::uint8_t>& block)
{
    const auto* v = tapibuf::As<tapi::VARSTRING>(block);
    // The offset is checked first, so the subtraction cannot wrap as a sum of offset and size
    // could. In a block of 100 bytes with offset 60, a size of 40 passes and 41 counts as no data.
    if (!v || v->dwStringSize == 0 || v->dwStringOffset < sizeof(tapi::VARSTRING) || v->dwStringOffset > block.size() ||
        v->dwStringSize > block.size() - v->dwStringOffset)
        return {nullptr, 0};
    return {block.data() + v->dwStringOffset, v->dwStringSize};
}

} // namespace

CTAPIDevice::CTAPIDevice(CTAPI* tapi, tapi::DWORD deviceId) : m_tapi(tapi), m_deviceId(deviceId)
{
    ThrowIfTapiError(tapi::lineNegotiateAPIVersion(tapi->GetLineApp(), deviceId, tapi::kApiVersion, tapi::kApiVersion,
                                                   &m_apiVersion, &m_extensionId));
    // The block is kept whole because GetName later reads the line name out of it by offset.
    m_caps = tapibuf::Read<tapi::LINEDEVCAPS>(496, [&](tapi::LINEDEVCAPS* p) {
        return tapi::lineGetDevCaps(tapi->GetLineApp(), deviceId, m_apiVersion, 0, p);
    });
    // Read now so that RestoreConfig has a state to return to after a dial.
    GetConfig();
}

const tapi::LINEDEVCAPS* CTAPIDevice::GetCaps() const { return tapibuf::As<tapi::LINEDEVCAPS>(m_caps); }

void CTAPIDevice::GetName(afx::CString& name) const
{
    const tapi::LINEDEVCAPS* caps = GetCaps();
    if (caps->dwLineNameSize && caps->dwLineNameOffset) {
        if (caps->dwStringFormat == tapi::STRINGFORMAT_ASCII)
            name = tapibuf::String(m_caps, caps->dwLineNameSize, caps->dwLineNameOffset);
        return;
    }
    name = TapiText(TapiMsg::UnnamedDevice);
}

afx::CString CTAPIDevice::GetName() const
{
    afx::CString name;
    GetName(name);
    return name;
}

// These three return the masked bit itself, so test the result against 0, not against 1.
tapi::DWORD CTAPIDevice::SupportsVoice() const { return GetCaps()->dwBearerModes & tapi::LINEBEARERMODE_VOICE; }
tapi::DWORD CTAPIDevice::SupportsDataModem() const { return GetCaps()->dwMediaModes & tapi::LINEMEDIAMODE_DATAMODEM; }
tapi::DWORD CTAPIDevice::CanMakeCall() const { return GetCaps()->dwLineFeatures & tapi::LINEFEATURE_MAKECALL; }

void CTAPIDevice::GetConfig()
{
    m_saved = tapibuf::Read<tapi::VARSTRING>(280, [this](tapi::VARSTRING* p) {
        return tapi::lineGetDevConfig(m_deviceId, p, "tapi/line");
    });
}

void CTAPIDevice::ApplyConfig()
{
    if (m_edited.empty())
        return;
    // Only the data behind the VARSTRING header goes to the device.
    auto [data, size] = Data(m_edited);
    ThrowIfTapiError(tapi::lineSetDevConfig(m_deviceId, data, size, "tapi/line"));
}

void CTAPIDevice::RestoreConfig()
{
    if (m_saved.empty())
        return; // nothing was ever saved for this device
    auto [data, size] = Data(m_saved);
    ThrowIfTapiError(tapi::lineSetDevConfig(m_deviceId, data, size, "tapi/line"));
}

void CTAPIDevice::EditConfig(tapi::HWND parent)
{
    // An earlier edit is the starting point of the next one, even when it has not been applied
    // yet.
    const std::vector<std::uint8_t>& input = m_edited.empty() ? m_saved : m_edited;
    const auto* v = tapibuf::As<tapi::VARSTRING>(input);
    // An edited block was allocated with spare room, so its needed size counts; doubling its total
    // size would make the buffer grow with each edit. A saved block with a total size of 1000
    // gives 2000 bytes.
    tapi::DWORD base = v ? (m_edited.empty() ? v->dwTotalSize : v->dwNeededSize) : 0;
    tapi::DWORD size = std::clamp<tapi::DWORD>(2 * base, sizeof(tapi::VARSTRING) + 256, tapibuf::kMaxSize);
    std::vector<std::uint8_t> out(size, 0);
    auto* o = reinterpret_cast<tapi::VARSTRING*>(out.data());
    o->dwTotalSize = size;
    auto [data, dataSize] = Data(input);
    ThrowIfTapiError(tapi::lineConfigDialogEdit(m_deviceId, parent, "comm/datamodem", data, dataSize, o));
    if (o->dwNeededSize > o->dwTotalSize)
        throw CTAPIException(tapi::LINEERR_STRUCTURETOOSMALL); // the dialog's answer did not fit
    // Replaced only after success, so a failed edit keeps the previous one.
    m_edited = std::move(out);
}

void CTAPIDevice::ShowTranslateDialog(tapi::HWND parent, const char* address)
{
    ThrowIfTapiError(tapi::lineTranslateDialog(m_tapi->GetLineApp(), m_deviceId, tapi::kApiVersion, parent, address));
}

tapi::HICON CTAPIDevice::GetIcon(const char* deviceClass) const
{
    tapi::HICON icon = 0;
    // When there is no icon for this class, the device is asked again with a null class, and only
    // that second failure is thrown.
    if (tapi::lineGetIcon(m_deviceId, deviceClass, &icon) == 0)
        return icon;
    ThrowIfTapiError(tapi::lineGetIcon(m_deviceId, nullptr, &icon));
    return icon;
}

tapi::DWORD CTAPIDevice::AllocLineId(CTAPILine* line)
{
    // Unique across all devices: messages are routed by this id alone.
    tapi::DWORD id = m_nextLineId;
    // With 1 free here but held by another device, the line gets 2 and the next search starts at
    // 3. Id 0 is skipped when the counter wraps.
    while (id == 0 || m_lines.count(id) || (m_tapi && m_tapi->IsLineIdTaken(id)))
        ++id;
    m_lines[id] = line;
    m_nextLineId = id + 1;
    return id;
}

void CTAPIDevice::ReleaseLineId(tapi::DWORD id) { m_lines.erase(id); }

bool CTAPIDevice::OnLineMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1,
                                tapi::DWORD p2, tapi::DWORD p3)
{
    auto it = m_lines.find(instance);
    if (it == m_lines.end())
        return false;
    // The line may be destroyed during this call, so neither it nor the iterator may be used
    // afterwards.
    it->second->OnLineMessage(hDevice, message, p1, p2, p3);
    return true;
}

void CTAPIDevice::DropAllCalls()
{
    std::vector<CTAPILine*> lines;
    for (const auto& [id, line] : m_lines)
        lines.push_back(line);
    for (CTAPILine* line : lines)
        line->DropAllCalls();
}

void CTAPIDevice::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        // Spare room is not stored: at most dwNeededSize bytes are written, capped at the buffer's
        // length.
        const auto* v = tapibuf::As<tapi::VARSTRING>(m_saved);
        // No saved configuration is stored as size 0 (and reads back as none).
        std::uint32_t size = v ? std::min<std::uint32_t>(v->dwNeededSize, static_cast<std::uint32_t>(m_saved.size()))
                               : 0;
        ar << size;
        if (size)
            ar.Write(m_saved.data(), size);
        return;
    }
    std::uint32_t size = 0;
    ar >> size;
    // Cleared before the checks, so after a rejected block RestoreConfig has nothing to send.
    m_saved.clear();
    if (size == 0)
        return;
    // The lower bound makes the header readable below; the upper one keeps a damaged size from
    // causing a huge allocation.
    if (size < sizeof(tapi::VARSTRING) || size > kMaxStoredConfig)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    std::vector<std::uint8_t> block(size, 0);
    ar.Read(block.data(), size);
    auto* v = reinterpret_cast<tapi::VARSTRING*>(block.data());
    bool sound = v->dwNeededSize == size && v->dwUsedSize <= size &&
                 (v->dwStringSize == 0 || (v->dwStringOffset >= sizeof(tapi::VARSTRING) && v->dwStringOffset <= size &&
                                           v->dwStringSize <= size - v->dwStringOffset));
    if (!sound)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    v->dwTotalSize = size; // the block is exactly this long now, whatever the writer had
    m_saved = std::move(block);
    // m_saved is already replaced here, so it keeps the loaded block even when the device refuses
    // it and this throws.
    RestoreConfig();
}
