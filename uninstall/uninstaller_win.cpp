#include "uninstall/uninstaller.h"

#include <windows.h>

#include "lib/wide_format.h"
#include "lib/win32.h"

// Uninstallation is not built yet. It must never look like success: say so and report
// the uninstallation as not completed.
bool runUninstaller(const std::u16string& product) {
    std::u16string text = formatWide(
        u"Uninstalling \"%s\" is not supported by this version of Ventrolo Setup.\r\nNothing was removed.",
        product.c_str());
    MessageBoxW(nullptr, wc(text), L"Error", MB_ICONERROR | MB_OK);
    return false;
}

void uninstallCompleted(const std::u16string&) {}
