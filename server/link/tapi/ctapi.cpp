/*
 * Owns the telephony session of the server. Initialize opens it and then loads devices, countries
 * and locations; when the session or a list cannot be had, Disable records the reason and the
 * server goes on without telephony. Later messages enter through the static Callback, which finds
 * the object through s_instance, and OnMessage either handles them or offers them to the devices.
 * A location change only sets a flag, and the next GetLocations does the reload. Shutdown drops
 * the calls before it ends the session.
 */
#include "server/link/tapi/ctapi.h"

#include "server/link/tapi/tapibuffer.h"

#include <new>

AFX_IMPLEMENT_DYNAMIC(CTAPI, afx::CObject)

namespace {
CTAPI* s_instance = nullptr;
}

CTAPI::CTAPI() { s_instance = nullptr; }

// An exception must not leave a destructor. The devices go only after Shutdown, which still walks
// them to drop their calls.
CTAPI::~CTAPI()
{
    try {
        Shutdown();
    } catch (...) {
    }
    m_locations.clear();
    m_countries.clear();
    m_devices.clear();
    s_instance = nullptr;
}

CTAPI* CTAPI::GetInstance() { return s_instance; }

void CTAPI::Initialize(std::uint32_t appNameId) { Initialize(TapiText(appNameId).c_str()); }

void CTAPI::Initialize(const char* appName)
{
    if (m_hLineApp)
        return;
    m_appName = appName ? appName : "";
    tapi::DWORD count = 0;
    tapi::LONG r = tapi::lineInitialize(&m_hLineApp, &CTAPI::Callback, m_appName.c_str(), &count);
    if (r != 0) {
        // Without telephony the server still runs on its serial ports.
        m_hLineApp = 0;
        Disable(CTAPIException(r).GetErrorMessage());
        return;
    }
    s_instance = this;
    try {
        LoadDevices(count);
        LoadCountries();
        LoadLocations();
    } catch (const CTAPIException& e) {
        // The session stays open here, as m_hLineApp is kept, so Shutdown still has work to do.
        Disable(e.GetErrorMessage());
    } catch (const std::bad_alloc&) {
        Disable(CTAPIException(tapi::LINEERR_NOMEM).GetErrorMessage());
    }
}

void CTAPI::Disable(const std::string& reason)
{
    m_disabled = true;
    m_devices.clear();
    m_locations.clear();
    m_startupError = reason + TapiText(TapiMsg::Disabled);
}

tapi::LONG CTAPI::Shutdown()
{
    if (!m_hLineApp)
        return 0;
    for (auto& d : m_devices)
        d->DropAllCalls();
    tapi::LONG r = tapi::lineShutdown(m_hLineApp);
    if (r != 0)
        return r; // still open: the destructor tries again
    if (s_instance == this)
        s_instance = nullptr;
    m_hLineApp = 0;
    m_appName.Empty();
    return r;
}

CTAPIDevice* CTAPI::FindDevice(const afx::CString& name) const
{
    for (const auto& d : m_devices) {
        afx::CString n;
        d->GetName(n);
        if (n == name)
            return d.get();
    }
    return nullptr;
}

const CTAPI::LocationList& CTAPI::GetLocations(bool refresh)
{
    if (refresh || m_locationsChanged)
        LoadLocations();
    return m_locations;
}

CTAPILocation* CTAPI::GetCurrentLocation(bool refresh)
{
    const LocationList& list = GetLocations(refresh);
    // LoadLocations puts the current location in front; when no id matched, this is just the first
    // one listed. The pointer is good until the next reload.
    return list.empty() ? nullptr : list.front().get();
}

void CTAPI::SetCurrentLocation(const CTAPILocation& location)
{
    // The cached list keeps its order here; GetCurrentLocation returns the new one only after a
    // reload.
    ThrowIfTapiError(tapi::lineSetCurrentLocation(m_hLineApp, location.GetPermanentId()));
}

bool CTAPI::IsLineIdTaken(tapi::DWORD id) const
{
    for (const auto& d : m_devices)
        if (d->HasLineId(id))
            return true;
    return false;
}

void CTAPI::LoadDevices(tapi::DWORD count)
{
    m_devices.clear();
    if (m_disabled)
        return;
    for (tapi::DWORD id = 0; id < count; ++id) {
        try {
            m_devices.push_back(std::make_unique<CTAPIDevice>(this, id));
        } catch (...) {
            // a device that cannot be set up is left out
        }
    }
}

void CTAPI::LoadCountries()
{
    auto list = tapibuf::Read<tapi::LINECOUNTRYLIST>(22528, [](tapi::LINECOUNTRYLIST* p) {
        return tapi::lineGetCountry(0, tapi::kApiVersion, p);
    });
    const auto* head = tapibuf::As<tapi::LINECOUNTRYLIST>(list);
    m_countries.clear();
    for (tapi::DWORD i = 0; i < head->dwNumCountries; ++i) {
        std::size_t at = head->dwCountryListOffset + std::size_t{i} * sizeof(tapi::LINECOUNTRYENTRY);
        // Count and offset come from the buffer itself. An offset inside the header, or an entry
        // reaching past the end, stops the loop and keeps the countries read so far.
        if (head->dwCountryListOffset < sizeof *head || at + sizeof(tapi::LINECOUNTRYENTRY) > list.size())
            break;
        tapi::LINECOUNTRYENTRY e;
        std::memcpy(&e, list.data() + at, sizeof e);
        m_countries.push_back(std::make_unique<CTAPICountry>(e, list));
    }
}

void CTAPI::LoadLocations()
{
    if (m_disabled) {
        m_locations.clear();
        return;
    }
    // Cleared before the read: a change reported during it sets the flag again and causes another
    // reload.
    m_locationsChanged = false;
    auto caps = tapibuf::Read<tapi::LINETRANSLATECAPS>(172, [this](tapi::LINETRANSLATECAPS* p) {
        return tapi::lineGetTranslateCaps(m_hLineApp, tapi::kApiVersion, p);
    });
    const auto* head = tapibuf::As<tapi::LINETRANSLATECAPS>(caps);
    LocationList list;
    for (tapi::DWORD i = 0; i < head->dwNumLocations; ++i) {
        std::size_t at = head->dwLocationListOffset + std::size_t{i} * sizeof(tapi::LINELOCATIONENTRY);
        if (head->dwLocationListOffset < sizeof *head || at + sizeof(tapi::LINELOCATIONENTRY) > caps.size())
            break;
        tapi::LINELOCATIONENTRY e;
        std::memcpy(&e, caps.data() + at, sizeof e);
        auto loc = std::make_unique<CTAPILocation>(e, caps);
        // Ids 3, 5, 7 with 5 as the current one end up as 5, 3, 7.
        if (e.dwPermanentLocationID == head->dwCurrentLocationID)
            list.insert(list.begin(), std::move(loc));
        else
            list.push_back(std::move(loc));
    }
    // Built aside and moved in at the end, so an exception above leaves the old list whole.
    m_locations = std::move(list);
}

void CTAPI::OnMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1, tapi::DWORD p2,
                      tapi::DWORD p3)
{
    if (message == tapi::LINE_LINEDEVSTATE && hDevice == 0 && p1 == tapi::LINEDEVSTATE_TRANSLATECHANGE) {
        m_locationsChanged = true;
        return;
    }
    if (message == tapi::LINE_REQUEST) {
        // The last argument, 0, withdraws the registration as a recipient of make-call requests.
        tapi::lineRegisterRequestRecipient(m_hLineApp, 0, tapi::LINEREQUESTMODE_MAKECALL, 0);
        return;
    }
    if (message == tapi::LINE_CREATE) {
        if (!m_disabled) {
            try {
                // For LINE_CREATE p1 is the new device's id. Growing the vector moves only the
                // owning pointers, so the devices stay where they are.
                m_devices.push_back(std::make_unique<CTAPIDevice>(this, p1));
            } catch (...) {
                // as at start-up: a device that cannot be set up is left out
            }
        }
        return;
    }
    // The first device that returns true has taken the message; the rest are not asked.
    for (const auto& d : m_devices)
        if (d->OnLineMessage(hDevice, message, instance, p1, p2, p3))
            return;
}

void CTAPI::Callback(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD instance, tapi::DWORD p1, tapi::DWORD p2,
                     tapi::DWORD p3)
{
    CTAPI* self = s_instance;
    if (!self)
        return;
    // Nothing may unwind into the message loop; a failing handler has done what it could.
    try {
        self->OnMessage(hDevice, message, instance, p1, p2, p3);
    } catch (...) {
    }
}
