#pragma once
// Message texts of a package, in its current language.
#include <string>

#include "package/settings.h"

// Message n with the product placeholders applied; empty when n or the language is out of
// range, or before the table is loaded.
inline std::u16string packageMessage(const Settings& settings, int n) {
    std::u16string text = settings.messageText(n);
    ExpandProductPlaceholders(text, settings);
    return text;
}

// Message n, or `fallback` when it is empty (the corrupt-package text, "Error").
inline std::u16string packageMessageOr(const Settings& settings, int n, const std::u16string& fallback) {
    std::u16string text = packageMessage(settings, n);
    return text.empty() ? fallback : text;
}
