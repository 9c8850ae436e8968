#include "install/install_log.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "install/folder_variables.h"
#include "install/run_folders.h"
#include "install/windows_name.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/process.h"
#include "lib/text.h"
#include "lib/wide_format.h"
#include "lib/win32.h"
#include "package/messages.h"
#include "package/settings.h"
#include "setup/run_state.h"

namespace {

constexpr int kMessageCannotWrite = 31;
constexpr int kMessageViewLogQuestion = 40;
constexpr int kMessageViewLogCaption = 41;
constexpr int kMessageSuccess = 42;
constexpr int kMessageSuccessCaption = 43;

constexpr int kRegistersUninstallerBit = 2;
constexpr int kKeepInstallLogBit = 6;
constexpr int kRestartNeededBit = 14;
constexpr int kNoFinalMessageBit = 22;
constexpr int kOfferLogViewBit = 57;

// Entries logged while no collection file is open (before the run's work begins).
std::string& pendingEntries() {
    static std::string pending;
    return pending;
}
SummaryPageRoutine g_summaryPage = nullptr;

HANDLE collectionHandle() { return runState().temporaryWorkingHandle; }

bool writeAll(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        DWORD piece = size > 0x100000 ? 0x100000 : DWORD(size), done = 0;
        if (!WriteFile(handle, data, piece, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

void collect(std::string_view utf8) {
    if (utf8.empty()) return;
    HANDLE handle = collectionHandle();
    if (handle != INVALID_HANDLE_VALUE) {
        writeAll(handle, utf8.data(), utf8.size());
    } else {
        pendingEntries() += utf8;
    }
}

// Reads the whole collection file from its start, passing pieces to `sink`; the write
// position is put back at the end afterwards.
template <typename Sink>
bool readCollection(Sink sink) {
    HANDLE handle = collectionHandle();
    if (handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero = {};
    bool ok = SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) != FALSE;
    std::vector<char> buffer(0x10000);
    while (ok) {
        DWORD done = 0;
        if (!ReadFile(handle, buffer.data(), DWORD(buffer.size()), &done, nullptr)) ok = false;
        if (!ok || done == 0) break;
        if (!sink(buffer.data(), size_t(done))) ok = false;
    }
    SetFilePointerEx(handle, zero, nullptr, FILE_END);
    return ok;
}

// The message with its one "%s" filled; other '%' characters of a package's text are
// left alone rather than read as format codes.
std::u16string fillPlaceholder(std::u16string text, const std::u16string& value) {
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

bool automaticRun() { return runState().commandLine.automatic; }

HWND dialogOwner() { return runState().backgroundWindow; }

// The summary page offers something: one of its optional texts or the log.
bool summaryPageHasOffer(const Settings& s) {
    return !s.openAtEndDocument.empty() || !s.launchAtEndProgram.empty() || !s.secondOpenAtEndDocument.empty() ||
           s.productFlag(kOfferLogViewBit);
}

bool writeLogBlock(const std::u16string& path, const std::string& summary, bool reinstall) {
    File log;
    if (log.open(path.c_str(), kOpenAlways | kOpenShareRead) != kFileOk) return false;
    int64_t size = log.size();
    if (size < 0) return false;
    if (size > 0) {
        // A log kept by an older installer in code page 1252 becomes UTF-8, once.
        char head[3] = {};
        log.seek(0);
        bool marked = size >= 3 && log.readExact(head, 3) && std::string_view(head, 3) == kUtf8Mark;
        if (!marked) {
            String old;
            log.seek(0);
            if (!log.readWhole(old)) return false;
            std::string converted = upgradeOldLog(old.narrow());
            if (!log.writeWhole(converted.data(), int32_t(converted.size()))) return false;
        }
    }
    if (log.seekFromEnd(0) < 0) return false;
    std::string_view start = size == 0 ? kUtf8Mark : kLogBlockSeparator;
    bool ok = log.write(start.data(), int32_t(start.size()));

    const Settings& s = settings();
    const RunFolders& run = runFolders();
    InstallLogHeader header;
    header.productName = run.productName;
    header.installDate = currentLocalDateTime().format(kInstallLogDatePattern);
    header.registersUninstaller = s.productFlag(kRegistersUninstallerBit);
    header.reinstall = reinstall;
    header.installFolder = run.installFolder;
    header.productVersion = run.productVersion;
    header.oldVersion = run.oldVersion;
    header.operatingSystem = windowsDisplayName();
    std::string text = installLogHeaderText(header);
    ok = ok && log.write(text.data(), int32_t(text.size()));

    if (collectionIsOpen())
        ok = ok && readCollection([&](const char* data, size_t n) { return log.write(data, int32_t(n)); });
    else
        ok = ok && log.write(pendingEntries().data(), int32_t(pendingEntries().size()));

    text = "\r\n";
    if (summary.empty()) {
        text += utf16ToUtf8(message(kMessageSuccessCaption)) + "\r\n";
    } else {
        text += kFailureSummaryHeading;
        text += utf16ToUtf8(ansiToWide(summary));
    }
    ok = ok && log.write(text.data(), int32_t(text.size()));
    log.close();
    return ok;
}

}  // namespace

bool OpenCollection() {
    RunState& run = runState();
    if (run.temporaryWorkingHandle != INVALID_HANDLE_VALUE) return true;
    std::u16string path = temporaryFileName({});
    if (path.empty()) return false;
    HANDLE handle = CreateFileW(wc(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileW(wc(path));
        SetLastError(error);
        return false;
    }
    run.temporaryWorkingFile = path;
    run.temporaryWorkingHandle = handle;
    std::string pending;
    pending.swap(pendingEntries());
    collect(pending);
    return true;
}

void CloseCollection() {
    RunState& run = runState();
    if (run.temporaryWorkingHandle != INVALID_HANDLE_VALUE) CloseHandle(run.temporaryWorkingHandle);
    run.temporaryWorkingHandle = INVALID_HANDLE_VALUE;
    if (!run.temporaryWorkingFile.empty()) DeleteFileW(wc(run.temporaryWorkingFile));
    run.temporaryWorkingFile.clear();
    pendingEntries().clear();
}

bool collectionIsOpen() { return collectionHandle() != INVALID_HANDLE_VALUE; }

std::string collectedLog() {
    if (!collectionIsOpen()) return pendingEntries();
    std::string out;
    readCollection([&](const char* data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}

void LogText(std::string_view text) { collect(cp1252ToUtf8(text)); }
void LogTextRaw(std::string_view text) { collect(text); }
void LogWide(std::u16string_view text) { collect(utf16ToUtf8(text)); }

void LogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) vsnprintf(text.data(), size_t(n) + 1, format, args);
    va_end(args);
    LogText(text);
}

void LogFormatWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = formatWideV(format, args);
    va_end(args);
    LogWide(text);
}

std::string& failureSummary() {
    static std::string summary;
    return summary;
}

void AddFailure(std::u16string_view object) {
    DWORD error = GetLastError();
    std::u16string entry = message(kMessageCannotWrite) + u" " + std::u16string(object) + u"\r\n" +
                           systemErrorMessage(error) + u"\r\n\r\n";
    failureSummary() += wideToAnsi(entry);
    SetLastError(error);
}

void AddFailure(std::string_view object) {
    DWORD error = GetLastError();
    std::u16string wide = wideCopy(object);
    SetLastError(error);
    AddFailure(std::u16string_view(wide));
}

std::u16string installLogPath() {
    const RunFolders& run = runFolders();
    std::u16string folder = run.uninstallFolder;
    if (folder.empty()) folder = joinFolder(run.installFolder, wideCopy(settings().UninstallSubdir));
    return joinFolder(folder, u"Install.log");
}

void setSummaryPageRoutine(SummaryPageRoutine routine) { g_summaryPage = routine; }

void FinishInstallLog(const std::string& summary, bool reinstall, bool interactive) {
    std::u16string path = installLogPath();
    bool failures = !summary.empty();
    bool viewAfterwards = false;
    Settings& s = settings();
    if (interactive) {
        if (failures) {
            if (!automaticRun()) {
                std::u16string text = fillPlaceholder(message(kMessageViewLogQuestion), path);
                std::u16string caption = message(kMessageViewLogCaption);
                viewAfterwards = MessageBoxW(dialogOwner(), wc(text), wc(caption),
                                             MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
            }
        } else if (!automaticRun() && !s.productFlag(kNoFinalMessageBit)) {
            if (!s.productFlag(kKeepInstallLogBit)) s.ProductFlags &= ~(uint64_t(1) << kOfferLogViewBit);
            if (g_summaryPage && summaryPageHasOffer(s) && !s.productFlag(kRestartNeededBit)) {
                g_summaryPage();
            } else {
                std::u16string text = message(kMessageSuccess), caption = message(kMessageSuccessCaption);
                MessageBoxW(dialogOwner(), wc(text), wc(caption), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
            }
        }
    }
    bool written = false;
    if (s.productFlag(kKeepInstallLogBit) || failures) written = writeLogBlock(path, summary, reinstall);
    if (viewAfterwards && written) ViewInstallLog();
    CloseCollection();
}

void ViewInstallLog() {
    std::u16string path = installLogPath();
    std::u16string folder = installerFolder();
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(dialogOwner(), nullptr, wc(path), nullptr, folder.empty() ? nullptr : wc(folder), SW_SHOWNORMAL));
    if (result > 32) return;
    launchProcess(u"notepad.exe \"" + path + u"\"", 0);
}
