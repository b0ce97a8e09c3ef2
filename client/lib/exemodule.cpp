/*
 * Uses a server that answers a trial DDE conversation, or else launches the program and waits in a
 * thread before reporting it ready. When that thread ends, Completed closes the process handle,
 * sets Running and calls the stored callback. The thread only borrows the handle from TExeModule,
 * so its wait must be over before the handle is closed.
 */
#include "client/lib/exemodule.h"

#include "client/lib/baddeclientconv.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"

namespace client {

TExeModuleThread::TExeModuleThread(win::HANDLE process)
    : vcl::TThread(true), m_process(process), m_stop(win::CreateEvent(true, false))
{
}

TExeModuleThread::~TExeModuleThread()
{
    // The thread waits on m_stop, so it is woken and joined before the event is closed.
    Terminate();
    WaitFor();
    win::CloseHandle(m_stop);
}

void TExeModuleThread::Terminate()
{
    vcl::TThread::Terminate();
    win::SetEvent(m_stop);
}

void TExeModuleThread::Execute()
{
    const win::HANDLE handles[2] = {m_process, m_stop};
    for (int i = 0; i < kWaits && !Terminated(); ++i) {
        win::DWORD r = win::WaitForMultipleObjects(2, handles, false, kWaitMs);
        if (r != win::WAIT_TIMEOUT) {
            return; // ended, told to stop, or nothing to wait on
        }
    }
}

TExeModule::TExeModule() = default;

TExeModule::~TExeModule()
{
    // The callback is dropped before the thread is joined, and the join comes before the process
    // handle it waits on is closed.
    m_onReady = {};
    m_thread.reset();
    if (m_info.hProcess) {
        win::CloseHandle(m_info.hProcess);
        m_info.hProcess = 0;
    }
}

void TExeModule::Start(const std::string& programPath, win::WORD showMode, const TExeModuleEvent& onReady)
{
    if (win::HWND found = win::FindWindow(kWindowClass)) {
        auto probe = std::make_unique<TBADdeClientConv>();
        // A window alone is not enough: the server must also accept the conversation, otherwise
        // the program is started.
        if (probe->Connect(kShellService, kShellTopic)) {
            m_state = Running;
            m_foundWindow = found;
            probe.reset();
            onReady(this);
            return;
        }
        m_foundWindow = 0;
    }
    if (m_state == Starting) {
        return;
    }
    m_onReady = onReady;
    if (m_state == Running) {
        Stop();
    }
    m_state = Starting;

    std::string folder;
    if (auto slash = programPath.rfind('/'); slash != std::string::npos) {
        folder = programPath.substr(0, slash == 0 ? 1 : slash); // "/prog" runs in "/"
    }
    win::STARTUPINFO startup;
    startup.dwFlags = win::STARTF_USESHOWWINDOW;
    startup.wShowWindow = showMode;
    win::PROCESS_INFORMATION info;
    std::string error;
    if (!win::CreateProcess(programPath, {}, folder, startup, &info, &error)) {
        // Leaving Starting here lets a later Start try again instead of returning early.
        m_state = Stopped;
        throw ExeModuleException(error);
    }
    m_thread.reset(); // a previous start's thread has ended
    if (m_info.hProcess) {
        win::CloseHandle(m_info.hProcess);
    }
    m_info = info;
    m_thread = std::make_unique<TExeModuleThread>(m_info.hProcess);
    // Set before the thread starts, so that even an immediate end is reported.
    m_thread->SetOnTerminate(vcl::Method<void(vcl::TObject*)>(this, &TExeModule::Completed));
    m_thread->Start();
}

void TExeModule::Completed(vcl::TObject*)
{
    if (m_info.hProcess) {
        win::CloseHandle(m_info.hProcess);
        m_info.hProcess = 0;
    }
    m_state = Running;
    m_onReady(this);
}

void TExeModule::Stop()
{
    // The thread id outlives the process handle, which Completed has already closed by now.
    if (m_state == Running && m_foundWindow == 0 && m_info.dwThreadId != 0) {
        win::EnumThreadWindows(m_info.dwThreadId, [](win::HWND hwnd) {
            win::PostMessage(hwnd, win::WM_CLOSE, 0, 0);
            return true;
        });
    }
    m_state = Stopped;
}

} // namespace client
