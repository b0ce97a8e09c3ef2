#pragma once

// Other programs: started with CreateProcess, waited for with WaitForSingleObject on the process
// handle (signalled when it has ended), asked for their exit code. A handle of this layer reaps
// its process itself; do not waitpid() it.

#include "platform/win/types.h"

#include <string>
#include <vector>

namespace win {

struct PROCESS_INFORMATION {
    HANDLE hProcess = 0;
    HANDLE hThread = 0; // not given out: threads of another process have no handle here
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0; // its main thread (EnumThreadWindows finds the windows made there)
};

// How the child shows its main window: passed to it as QB_SHOWWINDOW (the number) when
// STARTF_USESHOWWINDOW is set, and never inherited from our own environment.
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;
inline constexpr WORD SW_SHOWMINIMIZED = 2;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;

struct STARTUPINFO {
    DWORD dwFlags = 0;
    WORD wShowWindow = SW_SHOWNORMAL;
};

// Runs program (a path) with the arguments, in currentDir (empty: ours). False with the system's
// reason in *error when it cannot be started (a missing program, a missing folder).
bool CreateProcess(const std::string& program, const std::vector<std::string>& args, const std::string& currentDir,
                   const STARTUPINFO& startup, PROCESS_INFORMATION* info, std::string* error = nullptr);
// The same with no show mode.
bool CreateProcess(const std::string& program, const std::vector<std::string>& args, const std::string& currentDir,
                   PROCESS_INFORMATION* info, std::string* error = nullptr);
// STILL_ACTIVE while it runs; 128 + the signal for a process that was killed.
bool GetExitCodeProcess(HANDLE process, DWORD* exitCode);
bool TerminateProcess(HANDLE process, UINT exitCode);

} // namespace win
