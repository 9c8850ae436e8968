#pragma once
// The system's internet functions (wininet.dll), loaded once from the system folder.
// Engine only; every member may be null when the system lacks it.
#include <windows.h>

struct WininetFunctions {
    using OpenA = void*(WINAPI*)(const char*, DWORD, const char*, const char*, DWORD);
    using OpenUrlA = void*(WINAPI*)(void*, const char*, const char*, DWORD, DWORD, DWORD_PTR);
    using ReadFile = BOOL(WINAPI*)(void*, void*, DWORD, DWORD*);
    using CloseHandle = BOOL(WINAPI*)(void*);
    using GetConnectedState = BOOL(WINAPI*)(DWORD*, DWORD);

    OpenA internetOpenA = nullptr;
    OpenUrlA internetOpenUrlA = nullptr;
    ReadFile internetReadFile = nullptr;
    CloseHandle internetCloseHandle = nullptr;
    GetConnectedState internetGetConnectedState = nullptr;
};

const WininetFunctions& wininetFunctions();
// Whether the system says an internet connection exists; true when it cannot say.
bool internetConnected();
