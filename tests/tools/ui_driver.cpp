// Reads and drives the windows of a running program under test, the way a user would:
//   ui_driver --out FILE [--timeout MS] (--caption TEXT | --class NAME | --any-caption-of PID)
//             [--dump] [--set-text ID TEXT] [--click ID] [--wait-gone]
//   ui_driver --out FILE [--timeout MS] --watch STOP-FILE
// Waits for a visible top-level window that matches, then performs the actions in order.
// --watch instead notes every visible top-level window that appears (one line each,
// caption and class) until STOP-FILE exists: an unattended run must show none.
// --dump writes the window's caption and class and every child control with its id, class
// and text (CR, LF, tab and backslash escaped as \r \n \t \\) to FILE in UTF-8.
// Exit code: 0 done, 2 no such window before the timeout, 3 bad arguments, 4 control missing.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
struct Query {
    std::wstring caption, className;
    bool hasCaption = false, hasClass = false;
    HWND found = nullptr;
};

std::wstring windowText(HWND h) {
    // WM_GETTEXT works across processes for the standard controls.
    LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    std::wstring s(size_t(n) + 1, L'\0');
    LRESULT got = SendMessageW(h, WM_GETTEXT, WPARAM(n + 1), LPARAM(s.data()));
    s.resize(size_t(got));
    return s;
}

std::wstring className(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, size_t(n > 0 ? n : 0));
}

BOOL CALLBACK matchTop(HWND h, LPARAM p) {
    auto* q = reinterpret_cast<Query*>(p);
    if (!IsWindowVisible(h)) return TRUE;
    if (q->hasClass && className(h) != q->className) return TRUE;
    if (q->hasCaption && windowText(h) != q->caption) return TRUE;
    q->found = h;
    return FALSE;
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string escaped(const std::wstring& w) {
    std::string out;
    for (char c : utf8(w)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

struct Dump { FILE* f; };

BOOL CALLBACK dumpChild(HWND h, LPARAM p) {
    auto* d = reinterpret_cast<Dump*>(p);
    std::fprintf(d->f, "control id=%d class=\"%s\" visible=%d enabled=%d text=\"%s\"\n", GetDlgCtrlID(h),
        escaped(className(h)).c_str(), IsWindowVisible(h) ? 1 : 0, IsWindowEnabled(h) ? 1 : 0,
        escaped(windowText(h)).c_str());
    return TRUE;
}

struct Find { int id; HWND h; };

BOOL CALLBACK findChild(HWND h, LPARAM p) {
    auto* f = reinterpret_cast<Find*>(p);
    if (GetDlgCtrlID(h) == f->id) { f->h = h; return FALSE; }
    return TRUE;
}

HWND findControl(HWND top, int id) {
    HWND c = GetDlgItem(top, id);
    if (c) return c;
    // Controls inside nested dialogs (wizard pages) are searched too.
    Find f{id, nullptr};
    EnumChildWindows(top, findChild, LPARAM(&f));
    return f.h;
}
}  // namespace

// Wine's own windows, which come and go with any program.
bool isSystemWindow(HWND h) {
    std::wstring cls = className(h);
    return cls == L"Shell_TrayWnd" || cls == L"Progman" || cls == L"#32769" || cls == L"IME" ||
           cls == L"__wine_display_device_window" || cls == L"Message";
}

struct Seen { std::vector<HWND> windows; FILE* out; };

BOOL CALLBACK noteWindow(HWND h, LPARAM p) {
    auto* seen = reinterpret_cast<Seen*>(p);
    if (!IsWindowVisible(h) || isSystemWindow(h)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId()) return TRUE;
    for (HWND known : seen->windows)
        if (known == h) return TRUE;
    seen->windows.push_back(h);
    std::fprintf(seen->out, "window caption=\"%s\" class=\"%s\"\n", escaped(windowText(h)).c_str(),
                 escaped(className(h)).c_str());
    std::fflush(seen->out);
    return TRUE;
}

int watch(const std::wstring& out, const std::wstring& stopFile, DWORD timeout) {
    FILE* f = _wfopen(out.c_str(), L"wb");
    if (!f) return 3;
    Seen seen{{}, f};
    DWORD start = GetTickCount();
    while (GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        EnumWindows(noteWindow, LPARAM(&seen));
        if (GetTickCount() - start > timeout) {
            std::fclose(f);
            return 2;
        }
        Sleep(50);
    }
    EnumWindows(noteWindow, LPARAM(&seen));
    std::fclose(f);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    Query q;
    std::wstring out;
    DWORD timeout = 30000;
    int i = 1;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--out" && i + 1 < argc) out = argv[++i];
        else if (a == L"--timeout" && i + 1 < argc) timeout = DWORD(_wtoi(argv[++i]));
        else if (a == L"--caption" && i + 1 < argc) { q.caption = argv[++i]; q.hasCaption = true; }
        else if (a == L"--class" && i + 1 < argc) { q.className = argv[++i]; q.hasClass = true; }
        else if (a == L"--watch" && i + 1 < argc) return out.empty() ? 3 : watch(out, argv[++i], timeout);
        else break;
    }
    if (!q.hasCaption && !q.hasClass) return 3;
    DWORD start = GetTickCount();
    while (true) {
        q.found = nullptr;
        EnumWindows(matchTop, LPARAM(&q));
        if (q.found) break;
        if (GetTickCount() - start > timeout) return 2;
        Sleep(100);
    }
    HWND top = q.found;
    Sleep(200);  // let the window finish laying out its controls
    FILE* f = out.empty() ? stdout : _wfopen(out.c_str(), L"wb");
    if (!f) return 3;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--dump") {
            std::fprintf(f, "window caption=\"%s\" class=\"%s\"\n", escaped(windowText(top)).c_str(),
                escaped(className(top)).c_str());
            Dump d{f};
            EnumChildWindows(top, dumpChild, LPARAM(&d));
            std::fflush(f);
        } else if (a == L"--set-text" && i + 2 < argc) {
            HWND c = findControl(top, _wtoi(argv[i + 1]));
            if (!c) return 4;
            SendMessageW(c, WM_SETTEXT, 0, LPARAM(argv[i + 2]));
            i += 2;
        } else if (a == L"--click" && i + 1 < argc) {
            HWND c = findControl(top, _wtoi(argv[++i]));
            if (!c) return 4;
            SendMessageW(c, BM_CLICK, 0, 0);
        } else if (a == L"--wait-gone") {
            DWORD t0 = GetTickCount();
            while (IsWindow(top) && GetTickCount() - t0 < timeout) Sleep(100);
            if (IsWindow(top)) return 2;
        } else {
            return 3;
        }
    }
    if (f != stdout) std::fclose(f);
    return 0;
}
