#include "install/batches.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "install/batch_text.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "lib/file.h"
#include "lib/file_security.h"
#include "lib/handles.h"
#include "lib/process.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/wide_format.h"
#include "lib/win32.h"
#include "lib/windows_version.h"
#include "package/product_flags.h"
#include "run/run_context.h"

namespace {

constexpr DWORD kUnexpectedFailure = 0x8000FFFF;
constexpr DWORD kSearchPathLimit = 4096;
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::u16string asciiWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// A failure of the batch itself: an error box captioned "Error" and the same text in the log.
void reportBatchFailure(RunContext& run, const char16_t* format, const std::u16string& path, DWORD error) {
    std::u16string text = formatWide(format, path.c_str(), systemErrorMessage(error).c_str());
    showError(run, text, u"Error");
    run.log.LogWide(text + u"\r\n");
}

// Makes `path` a new file of this run's own: whatever has the name (a planted file, a
// read-only one, a link, which is removed and not followed) goes first, the new file is
// created exclusively with rights that let no other user change it, and after the content
// is written it stays open for reading only: nobody can change or swap it before the
// interpreter has read it. `shareWrite` lets the interpreter write it (the capture).
UniqueFileHandle createOwnFile(const std::u16string& path, const std::string& content, bool shareWrite, DWORD& error) {
    DWORD attributes = GetFileAttributesW(wc(path));
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        SetFileAttributesW(wc(path), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(wc(path))) RemoveDirectoryW(wc(path));   // a directory link
    }
    RestrictedFileSecurity security;
    UniqueFileHandle file(CreateFileW(wc(path), GENERIC_WRITE, 0,
                                      static_cast<SECURITY_ATTRIBUTES*>(security.attributes()), CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return {};
    }
    DWORD written = 0;
    if (!content.empty() && (!WriteFile(file.get(), content.data(), DWORD(content.size()), &written, nullptr) ||
                             written != content.size())) {
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        file.reset();
        DeleteFileW(wc(path));
        return {};
    }
    file.reset();
    // Read it back through the handle that is kept: it must be the file just written.
    DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
    UniqueFileHandle kept(CreateFileW(wc(path), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::string back(content.size() + 1, '\0');
    DWORD read = 0;
    if (!kept || !ReadFile(kept.get(), back.data(), DWORD(back.size()), &read, nullptr) || read != content.size() ||
        back.compare(0, read, content) != 0) {
        error = kept ? ERROR_ACCESS_DENIED : GetLastError();
        kept.reset();
        DeleteFileW(wc(path));
        return {};
    }
    error = ERROR_SUCCESS;
    return kept;
}

// What the interpreter wrote into the capture, read through the handle kept open.
std::string readCapture(HANDLE capture) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(capture, zero, nullptr, FILE_BEGIN)) return {};
    std::string content;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(capture, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    return content;
}

}  // namespace

std::u16string batchVariableValue(FolderVariable variable, const RunFolders& folders) {
    std::u16string value = variable == FolderVariable::InstallerDrive ? driveWithColon(installerFilePath())
                                                                      : folderVariableValue(variable, folders);
    if (!value.empty() && value.back() == u'\\') value.pop_back();
    return value;
}

std::u16string batchFolder(const RunFolders& folders) {
    const std::u16string& install = folders.installFolder;
    if (!install.empty() && folderExists(install)) return withoutTrailingBackslash(install);
    return temporaryFolder();
}

std::u16string CommandInterpreter() {
    std::vector<wchar_t> buffer(32768);
    DWORD n = ExpandEnvironmentStringsW(L"%comspec%", buffer.data(), DWORD(buffer.size()));
    std::u16string value = n > 0 && n <= buffer.size() ? fromWide(buffer.data()) : std::u16string();
    bool blank = value.find_first_not_of(u" \t\r\n") == std::u16string::npos;
    if (!blank && toLowerAscii(value) != u"%comspec%") return value;
    if (!runningWindowsVersion().ntLine) return joinFolder(windowsFolder(), u"command.com");
    return joinFolder(systemFolder(), u"cmd.exe");
}

bool RunBatch(RunContext& run, const std::string& commandText, bool hidden, const char* label) {
    if (isBlankBatchText(commandText)) return true;
    RunLog& log = run.log;
    if (label) log.LogText(std::string("\r\nRunning ") + label + "...\r\n");

    std::u16string interpreter = CommandInterpreter();
    if (!fileExists(interpreter)) {
        log.LogWide(u"The CLI " + interpreter + u" does not exist!\r\n");
        return false;
    }

    const WindowsVersion windows = runningWindowsVersion();
    BatchFileRequest request;
    request.commandText = commandText;
    request.removePauses = run.automatic || hidden;
    request.utf8Allowed = windows.ntLine && (windows.major > 6 || (windows.major == 6 && windows.minor >= 1));
    bool utf8 = false;
    std::string content = batchFileText(
        request, [&run](FolderVariable v) { return batchVariableValue(v, run.folders); }, &utf8);

    const std::u16string folder = batchFolder(run.folders);
    const std::u16string batchPath = joinFolder(folder, asciiWide(kBatchFileName));
    DWORD error = ERROR_SUCCESS;
    UniqueFileHandle batch = createOwnFile(batchPath, content, false, error);
    if (!batch) {
        reportBatchFailure(run, u"Unable to create batch file \"%s\".\r\n\r\n%s", batchPath, error);
        return false;
    }

    // The interpreter runs in the batch's folder, so the bare names are the whole command:
    // no folder name (with blanks, '&' or brackets) can split it.
    std::u16string command = asciiWide(kBatchFileName);
    const std::u16string capturePath = joinFolder(folder, asciiWide(kBatchCaptureName));
    UniqueFileHandle capture;
    if (label) {
        capture = createOwnFile(capturePath, {}, true, error);
        if (!capture) {
            log.LogText(std::string("Failed to create batch output capture file.  ") +
                        fileErrorText(fileErrorFromSystemError(error, capturePath.c_str(), true)) + "\r\n");
        } else {
            command += u" >" + asciiWide(kBatchCaptureName);
        }
    }

    uint32_t options = kLaunchWait | kLaunchPumpMessages | (hidden ? uint32_t(kLaunchHidden) : 0u);
    uint32_t result = launchProcess(u"\"" + interpreter + u"\" /c " + command, options, folder);
    bool started = result != kLaunchNotStarted;
    if (!started) reportBatchFailure(run, u"Unable to launch batch file \"%s\".\r\n\r\n%s", batchPath, GetLastError());

    if (capture) {
        if (started) {
            std::string output = trimmedCapture(readCapture(capture.get()));
            if (!output.empty()) {
                // The code-page line decided how the interpreter wrote its output.
                if (utf8) log.LogTextRaw(output);
                else log.LogText(output);
                log.LogText("\r\n");
            }
        }
        capture.reset();
        // A program the batch left running may still hold the capture open.
        deleteFile(run, capturePath, DeleteMode::NowOrAtRestart);
    }
    batch.reset();
    DeleteFileW(wc(batchPath));
    return started;
}

void EditSearchPath(const RunContext& run, bool add) {
    const std::u16string& folder = run.folders.installFolder;
    if (folder.empty()) return;
    RegistryKey key;
    if (key.open(RegistryRoot::LocalMachine, fromWide(kEnvironmentKey), KEY_QUERY_VALUE | KEY_SET_VALUE)) return;
    uint32_t type = 0;
    auto path = key.readString(u"Path", &type);
    // A longer value is left alone: writing back the part that was read would lose the rest.
    if (!path || path->size() > kSearchPathLimit || !editSearchPathText(*path, folder, add)) return;
    key.writeText(u"Path", *path, type == REG_EXPAND_SZ);
    // Programs started from the shell from now on see the new value.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        1000, nullptr);
}

void GrantFolderRights(RunContext& run, const std::u16string& folder) {
    if (!run.productFlag(kFlagGrantFolderRights)) return;
    run.log.LogWide(u"Granting rights to directory \"" + folder + u"\"...");
    DWORD code;
    try {
        code = DWORD(addEveryoneFullAccess(folder));
    } catch (...) {
        code = kUnexpectedFailure;
    }
    if (code == ERROR_SUCCESS) {
        run.log.LogText("OK\r\n");
        return;
    }
    run.log.LogWide(formatWide(u"FAILED code %d: %s\r\n\r\n", int(code), systemErrorMessage(code).c_str()));
}
