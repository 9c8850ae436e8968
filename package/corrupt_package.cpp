/*
 * Builds the corrupt-package stop text. Message 13 of the package's table is used when it is
 * non-empty and its only conversions are "%%" and at most one "%d". Otherwise the built-in English
 * text is used. Either text is then formatted with the code.
 */
#include "package/corrupt_package.h"

#include "lib/wide_format.h"
#include "package/messages.h"

const char16_t* const kCorruptPackageText =
    u"This installation program is corrupt.  This is usually caused by a faulty download, but it can also "
    u"be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
    u"installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
    u"viruses.\r\n\r\nError code: %d";

namespace {
// True when the text's only conversions are "%%" and at most one "%d".
bool takesOneNumber(const std::u16string& text) {
    int numbers = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        // A lone '%' at the very end is rejected.
        if (i + 1 >= text.size()) return false;
        char16_t next = text[++i];
        if (next == u'd') ++numbers;
        else if (next != u'%') return false;
    }
    // A text with no "%d" passes too; the code is then simply not shown. "Damaged (%d%%)" passes,
    // while "%s" fails at its 's'.
    return numbers <= 1;
}
}  // namespace

std::u16string corruptPackageText(const Settings& settings, int code) {
    std::u16string text = packageMessage(settings, 13);
    if (text.empty() || !takesOneNumber(text)) text = kCorruptPackageText;
    return formatWide(text.c_str(), code);
}
