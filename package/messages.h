#pragma once
// Message texts of the run's package, in the current language.
#include <string>

#include "package/settings.h"

// Message n with the product placeholders applied; empty when n or the language is out of
// range, or before the table is loaded.
inline std::u16string message(int n) {
    const Settings& s = settings();
    return expandProductPlaceholders(s.messageText(n), s, s.osName);
}

// Message n, or `fallback` when it is empty (the corrupt-package text, "Error").
inline std::u16string messageOr(int n, const std::u16string& fallback) {
    std::u16string text = message(n);
    return text.empty() ? fallback : text;
}
