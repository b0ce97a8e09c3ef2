#pragma once

class Connection;

// Where an aborted connection is reported: the server's main frame, which posts WM_APP+2 (wParam 0,
// lParam = the connection) to its own window and disables the control. The application installs
// its frame at start-up; until then an abort is reported nowhere. User-interface thread only.
class ConnectionFailureSink {
public:
    virtual ~ConnectionFailureSink() = default;
    virtual void PostConnectionFailed(Connection* connection) = 0;
};

// The process's sink (not owned), or null.
ConnectionFailureSink* GetConnectionFailureSink();
void SetConnectionFailureSink(ConnectionFailureSink* sink);
