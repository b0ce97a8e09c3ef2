#pragma once

#include <cstdint>

class Connection;
class ValueTable;

// What the value tables need of the server's main frame: its poll list, its update period, and the
// failed-connection notice (WM_APP+2 with the connection). The application installs its frame with
// SetValueTableHost; until then tables are not polled and a failed poll goes to the connection's
// failure sink. The poll list may change from inside ValueTable::Tick (a table whose poll cannot be
// started fails and leaves it). User-interface thread only.
class ValueTableHost {
public:
    virtual ~ValueTableHost() = default;

    virtual void AddToPollList(ValueTable* table) = 0;
    // Removing a table that is not listed does nothing.
    virtual void RemoveFromPollList(ValueTable* table) = 0;
    // Minimum milliseconds between the starts of two polls of one table.
    virtual uint16_t GetUpdatePeriod() const = 0;
    // Posts WM_APP+2 (wParam 0, lParam = connection) to the main window.
    virtual void PostConnectionFailed(Connection* connection) = 0;
};

// The process's host (not owned); null when none is installed.
ValueTableHost* GetValueTableHost();
void SetValueTableHost(ValueTableHost* host);
