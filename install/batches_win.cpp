#include "install/batches.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

#include "install/batch_text.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "lib/file.h"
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

// The 8.3 form when the system gives one without blanks; otherwise the bare file name,
// which works as well because the batch runs in its own folder.
std::u16string commandPath(const std::u16string& path, std::string_view name) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD n = GetShortPathNameW(wc(path), buffer.data(), DWORD(buffer.size()));
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetShortPathNameW(wc(path), buffer.data(), DWORD(buffer.size()));
    }
    std::u16string shortPath = n > 0 && n < buffer.size() ? fromWide(buffer.data()) : std::u16string();
    if (shortPath.empty() || shortPath.find(u' ') != std::u16string::npos) return asciiWide(name);
    return shortPath;
}

// A failure of the batch itself: an error box captioned "Error" and the same text in the log.
void reportBatchFailure(RunContext& run, const char16_t* format, const std::u16string& path, DWORD error) {
    std::u16string text = formatWide(format, path.c_str(), systemErrorMessage(error).c_str());
    showError(run, text, u"Error");
    run.log.LogWide(text + u"\r\n");
}

// Writes the file in one piece; a partly written file is removed again. Zero or the
// system's error.
DWORD writeWholeFile(const std::u16string& path, const std::string& content) {
    HANDLE file = CreateFileW(wc(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    DWORD error = ok ? (written == content.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT) : GetLastError();
    CloseHandle(file);
    if (error != ERROR_SUCCESS) DeleteFileW(wc(path));
    return error;
}

// The capture file's content; empty when it cannot be read.
std::string readCapture(const std::u16string& path) {
    File capture;
    if (capture.open(path.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead | kOpenShareWrite) != kFileOk)
        return {};
    String content;
    if (!capture.readWhole(content)) return {};
    return std::string(content.narrow());
}

struct LocalMemory {
    void operator()(void* p) const { LocalFree(p); }
};
struct SidMemory {
    void operator()(void* p) const { FreeSid(p); }
};

// Zero or the system's error.
DWORD addEveryoneFullAccess(const std::u16string& folder) {
    if (!folderExists(folder)) return ERROR_PATH_NOT_FOUND;

    PACL currentAcl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(wc(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &currentAcl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    std::unique_ptr<void, LocalMemory> descriptorOwner(descriptor);

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return GetLastError();
    std::unique_ptr<void, SidMemory> everyoneOwner(everyone);

    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);

    PACL newAcl = nullptr;
    error = SetEntriesInAclW(1, &entry, currentAcl, &newAcl);
    if (error != ERROR_SUCCESS) return error;
    std::unique_ptr<void, LocalMemory> newAclOwner(newAcl);

    std::u16string path = folder;  // the call takes a non-const name
    return SetNamedSecurityInfoW(wc(path.data()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, newAcl, nullptr);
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
    if (DWORD error = writeWholeFile(batchPath, content)) {
        reportBatchFailure(run, u"Unable to create batch file \"%s\".\r\n\r\n%s", batchPath, error);
        return false;
    }

    std::u16string command = commandPath(batchPath, kBatchFileName);
    const std::u16string capturePath = joinFolder(folder, asciiWide(kBatchCaptureName));
    bool capturing = false;
    if (label) {
        File capture;
        int code = capture.open(capturePath.c_str(), kCreateAlways | kOpenCloseAfter);
        if (code != kFileOk) {
            log.LogText(std::string("Failed to create batch output capture file.  ") + fileErrorText(code) + "\r\n");
        } else {
            capturing = true;
            command += u" > " + commandPath(capturePath, kBatchCaptureName);
        }
    }

    uint32_t options = kLaunchWait | kLaunchPumpMessages | (hidden ? uint32_t(kLaunchHidden) : 0u);
    uint32_t result = launchProcess(u"\"" + interpreter + u"\" /c " + command, options, folder);
    bool started = result != kLaunchNotStarted;
    if (!started) reportBatchFailure(run, u"Unable to launch batch file \"%s\".\r\n\r\n%s", batchPath, GetLastError());

    if (capturing) {
        if (started) {
            std::string output = trimmedCapture(readCapture(capturePath));
            if (!output.empty()) {
                // The code-page line decided how the interpreter wrote its output.
                if (utf8) log.LogTextRaw(output);
                else log.LogText(output);
                log.LogText("\r\n");
            }
        }
        // A program the batch left running may still hold the capture open.
        deleteFile(run, capturePath, DeleteMode::NowOrAtRestart);
    }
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
        code = addEveryoneFullAccess(folder);
    } catch (...) {
        code = kUnexpectedFailure;
    }
    if (code == ERROR_SUCCESS) {
        run.log.LogText("OK\r\n");
        return;
    }
    run.log.LogWide(formatWide(u"FAILED code %d: %s\r\n\r\n", int(code), systemErrorMessage(code).c_str()));
}
