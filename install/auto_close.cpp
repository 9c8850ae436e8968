/*
 * Decides whether one auto-close rule text matches a window's class or title text.
 */
#include "install/auto_close.h"

bool autoCloseTextMatches(const std::u16string& rule, const std::u16string& text) {
    if (rule.empty()) return true;
    if (rule[0] == u'*') return text.find(rule.substr(1)) != std::u16string::npos;
    return rule == text;
}
