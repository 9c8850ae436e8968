#include "install/shared_files.h"

#include <windows.h>

#include "lib/file.h"
#include "lib/text.h"
#include "package/product_flags.h"
#include "run/run_context.h"

namespace {

// Adds 1 to the path's count (0 when missing or not a number). A path marked as UTF-8
// names its value in UTF-16; any other is an ANSI name. Returns the registry's result.
LONG incrementCount(HKEY key, const std::string& path) {
    DWORD count = 0, type = 0, size = sizeof count;
    if (!path.empty() && path[0] == '|') {
        std::wstring name;
        for (char16_t c : utf8ToUtf16(std::string_view(path).substr(1))) name += wchar_t(c);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof count)
            count = 0;
        ++count;
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    }
    if (RegQueryValueExA(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof count)
        count = 0;
    ++count;
    return RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
}

}  // namespace

void CountSharedFiles(RunContext& run, const std::vector<std::string>& sharedFileList, std::string& sharedFilesText) {
    if (!run.productFlag(kFlagUninstallable)) return;
    HKEY key;
    const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, access, &key) != ERROR_SUCCESS) {
        run.log.failureSummary += "Registry error: unable to increment shared file reference counts.\r\n\r\n";
        return;
    }
    for (const std::string& entry : sharedFileList) {
        std::string quoted = "\"" + entry + "\"";
        // The product already holds a count for this file (a reinstall or an upgrade).
        if (sharedFilesText.find(quoted) != std::string::npos) continue;
        std::string path = sharedFilePath(entry);
        LONG result = incrementCount(key, path);
        if (result != ERROR_SUCCESS) {
            SetLastError(DWORD(result));
            run.log.LogWide(u"Failed to increment reference count of shared file \"" + wideCopy(path) + u"\" : " +
                    systemErrorMessage(DWORD(result)) + u"\r\n");
        }
        if (!sharedFilesText.empty()) sharedFilesText += ';';
        sharedFilesText += quoted;
    }
    RegCloseKey(key);
}
