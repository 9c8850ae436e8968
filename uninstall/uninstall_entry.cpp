/*
 * Picks the Uninstall key name: the configured name if it has visible text, otherwise the product
 * name.
 */
#include "uninstall/uninstall_entry.h"

#include "lib/text.h"
#include "package/settings.h"

std::u16string productKeyName(const Settings& s) {
    std::u16string name = wideCopy(s.productKeyName);
    return hasVisibleText(name) ? name : s.productNameWide;
}
