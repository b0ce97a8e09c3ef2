#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"
#include "server/link/tapi/ctapicountry.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/ctapilocation.h"

#include <memory>
#include <string>
#include <vector>

// The telephony instance of the server: the line devices, the countries and the dialling
// locations (current one first), and the routing of every telephony message to the device and
// line it concerns. Owned by the main frame; user-interface thread only. Messages arrive from the
// message loop through one process-wide instance pointer, set by a successful Initialize and
// cleared by Shutdown and the destructor.
//
// A start-up failure never escapes Initialize: telephony is then disabled for the run (no
// devices, no locations) and the reason is kept in GetStartupError, so the server works with its
// serial ports only.
class CTAPI : public afx::CObject {
    AFX_DECLARE_DYNAMIC(CTAPI)
public:
    using DeviceList = std::vector<std::unique_ptr<CTAPIDevice>>;
    using CountryList = std::vector<std::unique_ptr<CTAPICountry>>;
    using LocationList = std::vector<std::unique_ptr<CTAPILocation>>;

    CTAPI();
    // Shuts down when still open (errors swallowed); never throws.
    ~CTAPI() override;
    CTAPI(const CTAPI&) = delete;
    CTAPI& operator=(const CTAPI&) = delete;

    void Initialize(const char* appName);
    void Initialize(std::uint32_t appNameId);
    // Drops every call (completions ignored) and ends the instance. Returns the result of
    // lineShutdown (0 = done) and throws nothing; after a failure the instance stays open and the
    // destructor tries again.
    tapi::LONG Shutdown();

    tapi::HLINEAPP GetLineApp() const { return m_hLineApp; }
    const afx::CString& GetAppName() const { return m_appName; }
    bool IsDisabled() const { return m_disabled; }
    // The text of the start-up failure followed by string 36942, empty while telephony works.
    const std::string& GetStartupError() const { return m_startupError; }

    const DeviceList& GetDevices() const { return m_devices; }
    const CountryList& GetCountries() const { return m_countries; }
    CTAPIDevice* FindDevice(const afx::CString& name) const;
    const LocationList& GetLocations(bool refresh);
    // The current location (first of the list), or null when there is none.
    CTAPILocation* GetCurrentLocation(bool refresh);
    void SetCurrentLocation(const CTAPILocation& location);
    bool LocationsChanged() const { return m_locationsChanged; }

    // The instance that receives the telephony messages, or null.
    static CTAPI* GetInstance();

    // Whether any device has a line under this callback id (ids are unique across devices).
    bool IsLineIdTaken(tapi::DWORD id) const;

    // One telephony message, as the callback hands it on.
    void OnMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1, tapi::DWORD p2,
                   tapi::DWORD p3);

    void LoadDevices(tapi::DWORD count);
    void LoadCountries();
    void LoadLocations();

private:
    tapi::HLINEAPP m_hLineApp = 0;
    afx::CString m_appName;
    DeviceList m_devices;
    CountryList m_countries;
    LocationList m_locations;
    bool m_locationsChanged = true;
    bool m_disabled = false;
    std::string m_startupError;

    void Disable(const std::string& reason);
    static void Callback(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1, tapi::DWORD p2,
                         tapi::DWORD p3);
};
