/*
 * Windows versions of the ANSI-code-page conversions: each one sizes its result with a first API
 * call, then fills a buffer of that size with a second call using the same arguments.
 */
#include "lib/text.h"

#include <windows.h>

#include "lib/win32.h"

std::u16string ansiToWide(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    // A failed sizing call (n of 0) gives an empty result rather than a negative length.
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wc(out.data()), n);
    return out;
}

std::string wideToAnsi(std::u16string_view text) {
    if (text.empty()) return {};
    const wchar_t* w = wc(text.data());
    // WC_NO_BEST_FIT_CHARS stops look-alike substitutions, so unmappable characters get the "?"
    // default instead.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, int(text.size()), nullptr, 0, "?", nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, int(text.size()), out.data(), n, "?", nullptr);
    return out;
}
