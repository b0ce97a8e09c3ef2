#pragma once

#include "platform/afx/archive.h"
#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"

#include <cstdint>
#include <map>
#include <vector>

class CTAPI;
class CTAPILine;

// One telephony line device: its capabilities, its saved device configuration (read from the
// device, or from a network definition file) and an edited one from the configuration dialog,
// not applied until a dial. Routes messages to its open lines by callback id. Failures of the
// telephony functions throw CTAPIException; user-interface thread only.
class CTAPIDevice : public afx::CObject {
    AFX_DECLARE_DYNAMIC(CTAPIDevice)
public:
    // Negotiates the version, reads the capabilities and the configuration; throws on failure.
    CTAPIDevice(CTAPI* tapi, tapi::DWORD deviceId);

    CTAPI* GetTapi() const { return m_tapi; }
    tapi::DWORD GetDeviceId() const { return m_deviceId; }
    tapi::DWORD GetApiVersion() const { return m_apiVersion; }
    const tapi::LINEDEVCAPS* GetCaps() const;

    // The line name when the device has one in ASCII; "<unnamed device>" when it has none; another
    // string format leaves `name` as it was.
    void GetName(afx::CString& name) const;
    afx::CString GetName() const;
    tapi::DWORD SupportsVoice() const;
    tapi::DWORD SupportsDataModem() const;
    tapi::DWORD CanMakeCall() const;

    void GetConfig();
    void ApplyConfig();
    void RestoreConfig();
    void EditConfig(tapi::HWND parent);
    void ShowTranslateDialog(tapi::HWND parent, const char* address);
    tapi::HICON GetIcon(const char* deviceClass) const;

    // The configuration blocks (a VARSTRING with its data), empty when there is none.
    const std::vector<std::uint8_t>& GetSavedConfig() const { return m_saved; }
    const std::vector<std::uint8_t>& GetEditedConfig() const { return m_edited; }

    tapi::DWORD AllocLineId(CTAPILine* line);
    void ReleaseLineId(tapi::DWORD id);
    bool HasLineId(tapi::DWORD id) const { return m_lines.count(id) != 0; }
    bool OnLineMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1, tapi::DWORD p2,
                       tapi::DWORD p3);
    void DropAllCalls();

    // The saved configuration as a stored line carries it: a DWORD size, then that many bytes
    // (the VARSTRING and its data). Loading checks the block and applies it to the device; a
    // block that does not hold together fails the load with CArchiveException.
    void Serialize(afx::CArchive& ar) override;

private:
    CTAPI* m_tapi;
    tapi::DWORD m_deviceId;
    std::vector<std::uint8_t> m_caps;
    tapi::DWORD m_apiVersion = 0, m_extensionId = 0;
    std::vector<std::uint8_t> m_saved, m_edited;
    std::map<tapi::DWORD, CTAPILine*> m_lines;
    tapi::DWORD m_nextLineId = 1;
};

// Largest stored device configuration accepted.
inline constexpr std::uint32_t kMaxStoredConfig = 64 * 1024;
