/*
 * Downloads a URL through wininet, whose functions are looked up once per process and shared
 * through wininetFunctions. internetDownload checks the connection state and opens an internet
 * handle with its time-outs. It then opens the URL with the caller's headers and translated flags,
 * and reads the body in pieces under an overall time limit and a size cap. InternetHandle closes
 * each handle when it leaves scope, the URL handle before the internet handle, and failures are
 * reported through the thread's last-error value.
 */
#include "lib/net/http_client.h"

#include <windows.h>

#include "lib/net/wininet_functions.h"
#include "lib/system_library.h"

namespace {

constexpr DWORD kInternetOpenTypePreconfig = 0;
constexpr DWORD kOptionConnectTimeout = 2;   // INTERNET_OPTION_CONNECT_TIMEOUT
constexpr DWORD kOptionReceiveTimeout = 6;   // INTERNET_OPTION_RECEIVE_TIMEOUT
using SetOptionA = BOOL(WINAPI*)(void*, DWORD, void*, DWORD);

struct Loaded {
    WininetFunctions functions;
    SetOptionA internetSetOptionA = nullptr;
};

const Loaded& loaded() {
    // From the system folder only: an installer in a Downloads folder must not pick up a
    // planted wininet.dll.
    static const Loaded l = [] {
        Loaded out;
        HMODULE dll = loadSystemLibrary(L"wininet.dll");
        // Without the DLL every pointer stays null; internetDownload then fails with
        // ERROR_DLL_NOT_FOUND, and internetConnected assumes a connection.
        if (!dll) return out;
        auto get = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
        out.functions.internetOpenA = reinterpret_cast<WininetFunctions::OpenA>(get("InternetOpenA"));
        out.functions.internetOpenUrlA = reinterpret_cast<WininetFunctions::OpenUrlA>(get("InternetOpenUrlA"));
        out.functions.internetReadFile = reinterpret_cast<WininetFunctions::ReadFile>(get("InternetReadFile"));
        out.functions.internetCloseHandle = reinterpret_cast<WininetFunctions::CloseHandle>(get("InternetCloseHandle"));
        out.functions.internetGetConnectedState =
            reinterpret_cast<WininetFunctions::GetConnectedState>(get("InternetGetConnectedState"));
        out.internetSetOptionA = reinterpret_cast<SetOptionA>(get("InternetSetOptionA"));
        return out;
    }();
    return l;
}

// Owns one wininet handle; copying is deleted so the handle is closed once, and a null handle or
// close function makes destruction do nothing.
class InternetHandle {
public:
    InternetHandle(void* h, WininetFunctions::CloseHandle close) : h_(h), close_(close) {}
    ~InternetHandle() {
        if (h_ && close_) close_(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    void* get() const { return h_; }

private:
    void* h_;
    WininetFunctions::CloseHandle close_;
};

bool failWith(DWORD error) {
    SetLastError(error);
    return false;
}

}  // namespace

const WininetFunctions& wininetFunctions() { return loaded().functions; }

bool internetConnected() {
    const WininetFunctions& w = wininetFunctions();
    if (!w.internetGetConnectedState) return true;
    DWORD state = 0;
    return w.internetGetConnectedState(&state, 0) != FALSE;
}

unsigned long internetOpenFlags(unsigned flags) {
    // Each download flag adds its own open flag; the no-body, skip-check and 404 flags are handled
    // by internetDownload instead.
    unsigned long open = 0x800;  // INTERNET_FLAG_RESYNCHRONIZE, always
    if (flags & DOWNLOAD_NO_COOKIES) open |= 0x80000;
    if (flags & DOWNLOAD_NO_UI) open |= 0x200;
    if (flags & DOWNLOAD_SECURE) open |= 0x800000;
    if (flags & DOWNLOAD_RELOAD) open |= 0x80000000u;
    if (flags & DOWNLOAD_NO_CACHE_WRITE) open |= 0x4000000;
    return open;
}

bool internetDownload(const std::string& url, std::string* response, unsigned flags, uint32_t timeoutMs,
                      const std::string& extraHeaders, uint64_t maxBytes) {
    // Cleared first so a failure never leaves an earlier body in the caller's string.
    if (response) response->clear();
    const Loaded& l = loaded();
    const WininetFunctions& w = l.functions;
    if (!w.internetOpenA || !w.internetOpenUrlA || !w.internetReadFile) return failWith(ERROR_DLL_NOT_FOUND);
    if (!(flags & DOWNLOAD_SKIP_CONNECTED_CHECK) && !internetConnected())
        return failWith(12163);  // ERROR_INTERNET_DISCONNECTED
    // Started before the handles are opened, so opening the URL counts against timeoutMs too.
    ULONGLONG start = GetTickCount64();
    InternetHandle internet(w.internetOpenA(kUserAgent, kInternetOpenTypePreconfig, nullptr, nullptr, 0),
                            w.internetCloseHandle);
    if (!internet.get()) return failWith(1229);  // ERROR_CONNECTION_INVALID: no internet handle
    if (l.internetSetOptionA) {
        // One value serves as both the connect and the receive time-out.
        DWORD ms = timeoutMs;
        l.internetSetOptionA(internet.get(), kOptionConnectTimeout, &ms, sizeof ms);
        l.internetSetOptionA(internet.get(), kOptionReceiveTimeout, &ms, sizeof ms);
    }
    std::string headers = "Accept: */*\r\n" + extraHeaders;
    InternetHandle file(w.internetOpenUrlA(internet.get(), url.c_str(), headers.c_str(), DWORD(headers.size()),
                                           DWORD(internetOpenFlags(flags)), 0),
                        w.internetCloseHandle);
    if (!file.get()) return false;  // wininet's own error stays
    // A successful open is the whole result here; response stays empty.
    if (flags & DOWNLOAD_NO_BODY) return true;

    std::string body;
    char piece[8192];
    for (;;) {
        if (GetTickCount64() - start > timeoutMs) return failWith(ERROR_TIMEOUT);
        DWORD got = 0;
        if (!w.internetReadFile(file.get(), piece, sizeof piece, &got)) return false;
        // Success with zero bytes is wininet's end of data.
        if (got == 0) break;
        // Checked before appending: a body of exactly maxBytes is accepted, one byte more fails.
        if (body.size() + got > maxBytes) return failWith(ERROR_FILE_TOO_LARGE);
        body.append(piece, got);
    }
    // On a match the body is dropped and response stays empty.
    if ((flags & DOWNLOAD_FAIL_ON_404_PAGE) && body.find("<title>Error 404</title>") != std::string::npos)
        return failWith(ERROR_FILE_NOT_FOUND);
    if (response) response->swap(body);
    return true;
}
