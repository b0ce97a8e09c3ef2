#pragma once

// Finding or starting the communications server program. Start uses a server that is already
// running and answers its shell-open service; otherwise it starts the program (no arguments, in
// the program's own folder, with the given show mode) and a waiting thread tells the owner, on the
// user-interface thread, once the program has run for about 4 s (20 waits of 200 ms) or has ended.
// Stop asks a server this module started to close (WM_CLOSE to its main thread's windows); a
// server found running is never closed.
//
// Failures: a program that cannot be started raises ExeModuleException with the system's reason.
// Destroying the module stops and joins its waiting thread; no ready callback follows.
// User-interface thread only (the waiting thread only waits on the process).

#include "platform/vcl/exception.h"
#include "platform/vcl/method.h"
#include "platform/vcl/thread.h"
#include "platform/win/process.h"

#include <memory>
#include <string>

namespace client {

class TExeModule;

using TExeModuleEvent = vcl::Method<void(TExeModule*)>;

class ExeModuleException : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

class TExeModuleThread : public vcl::TThread {
public:
    explicit TExeModuleThread(win::HANDLE process);
    ~TExeModuleThread() override;
    void Terminate() override;

    static constexpr int kWaits = 20;
    static constexpr win::DWORD kWaitMs = 200;

protected:
    void Execute() override;

private:
    win::HANDLE m_process;
    win::HANDLE m_stop;
};

class TExeModule : public vcl::TObject {
public:
    enum State { Running = 0, Stopped = 1, Starting = 2 };

    TExeModule();
    ~TExeModule() override;

    void Start(const std::string& programPath, win::WORD showMode, const TExeModuleEvent& onReady);
    void Stop();

    State GetState() const { return m_state; }
    // True when the running server was found, not started here.
    bool FoundRunning() const { return m_foundWindow != 0; }
    win::DWORD ProcessId() const { return m_info.dwProcessId; }

    // The class of the server's main window and its shell-open service.
    static constexpr const char* kWindowClass = "Quorbus Server";
    static constexpr const char* kShellService = "Quorbus";
    static constexpr const char* kShellTopic = "System";

private:
    void Completed(vcl::TObject* sender);

    State m_state = Stopped;
    TExeModuleEvent m_onReady;
    win::PROCESS_INFORMATION m_info;
    win::HWND m_foundWindow = 0;
    std::unique_ptr<TExeModuleThread> m_thread;
};

} // namespace client
