/*
 * Tests package entry names and destinations against names that Windows would quietly change or
 * refuse, and makes the uninstaller's file name. A path is split at backslashes and forward
 * slashes. Each part goes through componentProblem, which returns the first reason found as a
 * fixed string; null means the part is usable. A destination may lose a leading drive prefix and
 * may have empty parts; a name may have neither.
 */
#include "package/entry_name.h"

namespace {
bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Only ASCII letters are folded; every other character compares as it stands.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool equalsUpper(std::u16string_view text, std::u16string_view upperName) {
    if (text.size() != upperName.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upperName[i]) return false;
    return true;
}

// Windows opens a device for these names, whatever extension follows and with blanks
// before the extension.
bool isDeviceName(std::u16string_view component) {
    // For example, "nul .txt" becomes "nul" once the extension and the trailing blank are cut, and
    // matches NUL.
    std::u16string_view base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (equalsUpper(base, device)) return true;
    if (base.size() == 4 && (equalsUpper(base.substr(0, 3), u"COM") || equalsUpper(base.substr(0, 3), u"LPT"))) {
        char16_t n = base[3];
        // Superscript one, two and three also name COM and LPT devices.
        return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

const char* componentProblem(std::u16string_view c) {
    if (c == u"..") return "a \"..\" part climbs out of the target folder";
    if (c == u".") return "a \".\" part";
    for (char16_t ch : c) {
        if (ch < 0x20) return "a control character";
        if (ch == u':') return "a colon (a drive or a stream) cannot be part of it";
        if (ch == u'<' || ch == u'>' || ch == u'"' || ch == u'|' || ch == u'?' || ch == u'*')
            return "a character that Windows does not allow in file names (< > \" | ? *)";
    }
    // For example, "a." and "a " are rejected, because Windows would open "a" instead.
    if (!c.empty() && (c.back() == u'.' || c.back() == u' '))
        return "a part ends in a dot or a space, which Windows drops";
    if (isDeviceName(c)) return "a device name on Windows (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9)";
    return nullptr;
}

// Checks each part between separators; `allowEmpty` lets parts be empty (a destination's
// trailing or doubled backslash).
const char* pathProblem(std::u16string_view path, bool allowEmpty) {
    size_t start = 0;
    for (;;) {
        // For example, "a\\b\\" gives the parts "a", "b" and "". The last part fails unless empty
        // parts are allowed; an empty part passes componentProblem.
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::u16string_view part = path.substr(start, end - start);
        if (part.empty() && !allowEmpty) return "an empty part (a leading, trailing or doubled separator)";
        if (const char* problem = componentProblem(part)) return problem;
        // The part that reaches the end of the path is the last one, so every path is checked at
        // least once.
        if (end == path.size()) return nullptr;
        start = end + 1;
    }
}
}  // namespace

const char* entryNameProblem(std::u16string_view name) {
    // An empty whole name gets its own reason, rather than the empty-part reason pathProblem would
    // give.
    if (name.empty()) return "empty";
    return pathProblem(name, false);
}

const char* entryDestinationProblem(std::u16string_view destination) {
    // An absolute destination names its drive; the colon of a drive is no stream.
    char16_t drive = destination.empty() ? 0 : upper(destination[0]);
    if (destination.size() >= 3 && drive >= u'A' && drive <= u'Z' && destination[1] == u':' &&
        isSeparator(destination[2]))
        destination.remove_prefix(3);
    // An empty destination is one empty part, which is allowed here, so it is usable.
    return pathProblem(destination, true);
}

std::u16string uninstallerFileName(const std::u16string& keyName) {
    std::u16string name = u"Uninstall " + keyName;
    for (char16_t& c : name)
        if (c < 0x20 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) c = u'_';
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    return name + u".exe";
}
