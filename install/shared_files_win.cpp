/*
 * Raises the machine-wide reference count of each shared file that an uninstallable product
 * installs, and appends each counted file, quoted and joined by ';', to sharedFilesText so that a
 * later run for the same product skips it.
 */
#include "install/shared_files.h"

#include <windows.h>

#include "lib/file.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "package/product_flags.h"
#include "run/run_context.h"

void countSharedFiles(RunContext& run, const std::vector<std::u16string>& sharedFileList,
                      std::u16string& sharedFilesText) {
    // Returns without touching the registry or sharedFilesText when the product flag is off or the
    // list is empty.
    if (!run.productFlag(kFlagUninstallable) || sharedFileList.empty()) return;
    RegistryKey key;
    const uint32_t access = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL;
    // A true result from open is treated as failure: a line goes to the failure summary and no
    // file is counted.
    if (key.open(RegistryRoot::LocalMachine, kSharedDllsKey, access)) {
        run.log.failureSummary += "Registry error: unable to increment shared file reference counts.\r\n\r\n";
        return;
    }
    for (const std::u16string& entry : sharedFileList) {
        // Quoting makes the search below match whole entries only: "\"a.dll\"" is not found inside
        // "\"xa.dll\"".
        std::u16string quoted = u"\"" + entry + u"\"";
        // The product already holds a count for this file (a reinstall or an upgrade).
        if (sharedFilesText.find(quoted) != std::u16string::npos) continue;
        std::u16string path = sharedFilePath(entry);
        // A missing value, or one that is not a count, is 0.
        long result = key.writeNumber(path, key.readNumber(path).value_or(0) + 1);
        // A failed write is logged, but the entry is still added to sharedFilesText below.
        if (result != ERROR_SUCCESS) {
            SetLastError(DWORD(result));
            run.log.LogWide(u"Failed to increment reference count of shared file \"" + path + u"\" : " +
                            systemErrorMessage(DWORD(result)) + u"\r\n");
        }
        // Two entries give "\"a.dll\";\"b.dll\"", with no separator before the first.
        if (!sharedFilesText.empty()) sharedFilesText += u';';
        sharedFilesText += quoted;
    }
}
