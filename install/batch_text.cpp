/*
 * Builds the text of the setup batch file and the rules around it. batchFileText joins "@echo
 * off", one SET line per kBatchVariables entry with values escaped by batchSetValue, and the
 * command text read as code page 1252, optionally without its PAUSE lines. encodedBatchText then
 * encodes that body once, as UTF-8 or as 1252, behind the matching chcp line. trimmedCapture and
 * editSearchPathText handle the captured output and the Path text.
 */
#include "install/batch_text.h"

#include "lib/text.h"

namespace {

// Code page 1252 in 0x80..0x9F; the five unassigned bytes keep their C1 code points, as
// the system's conversion does.
const char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Unlike the trimming below, this counts LF as blank, since it checks whole texts rather than
// single lines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmedBlanksAndTabs(std::string_view text) {
    // CR is trimmed so that a line taken from CR LF text, such as " @ pause\r", still reads PAUSE.
    auto inner = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && inner(text.front())) text.remove_prefix(1);
    while (!text.empty() && inner(text.back())) text.remove_suffix(1);
    return text;
}

// foldCase maps one unit to one unit, so the copy has the original's length and a position in it
// is valid in the original.
std::u16string folded(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = foldCase(c);
    return out;
}

}  // namespace

// The array's order is the order of the SET lines, and batchSetLines reads every name as a C
// string.
const BatchVariable kBatchVariables[kBatchVariableCount] = {
    {"InstallDir", FolderVariable::InstallDir},
    {"InstallDrive", FolderVariable::InstallDrive},
    {"Bits", FolderVariable::Bits},
    {"UninstallDir", FolderVariable::UninstallDir},
    {"SharedDir", FolderVariable::SharedDir},
    {"InstallerFilepath", FolderVariable::InstallerFilepath},
    {"InstallerDir", FolderVariable::InstallerDir},
    {"InstallerFilename", FolderVariable::InstallerFilename},
    {"InstallerDrive", FolderVariable::InstallerDrive},
    {"SystemDir", FolderVariable::SystemDir},
    {"DeviceDir", FolderVariable::DeviceDir},
    {"MediaDir", FolderVariable::MediaDir},
    {"FavoritesDir", FolderVariable::FavoritesDir},
    {"FavoritesAllDir", FolderVariable::FavoritesAllDir},
    {"FontDir", FolderVariable::FontDir},
    {"DesktopDir", FolderVariable::DesktopDir},
    {"DesktopAllDir", FolderVariable::DesktopAllDir},
    {"DocumentDir", FolderVariable::DocumentDir},
    {"DocumentAllDir", FolderVariable::DocumentAllDir},
    {"ProductName", FolderVariable::ProductName},
    {"ProgramsDir", FolderVariable::ProgramsDir},
    {"ProgramsDir32", FolderVariable::ProgramsDir32},
    {"ProgramsDir64", FolderVariable::ProgramsDir64},
    {"StartMenuAllDir", FolderVariable::StartMenuAllDir},
    {"StartMenuChosen", FolderVariable::StartMenuChosen},
    {"StartMenuDir", FolderVariable::StartMenuDir},
    {"SMProgramsDir", FolderVariable::SMProgramsDir},
    {"SMProgramsAllDir", FolderVariable::SMProgramsAllDir},
    {"StartupDir", FolderVariable::StartupDir},
    {"StartupAllDir", FolderVariable::StartupAllDir},
    {"BootDrive", FolderVariable::BootDrive},
    {"CommonDir", FolderVariable::CommonDir},
    {"CommonDir32", FolderVariable::CommonDir32},
    {"CommonDir64", FolderVariable::CommonDir64},
    {"Inetpub", FolderVariable::Inetpub},
    {"AppDataDir", FolderVariable::AppDataDir},
    {"AppDataAllDir", FolderVariable::AppDataAllDir},
    {"Version", FolderVariable::Version},
    {"OldVersion", FolderVariable::OldVersion},
    {"OldVersionMajor", FolderVariable::OldVersionMajor},
    {"OldVersionMinor", FolderVariable::OldVersionMinor},
};

bool isBlankBatchText(std::string_view text) {
    for (char c : text)
        if (!isBlank(c)) return false;
    return true;
}

bool isPauseLine(std::string_view line) {
    line = trimmedBlanksAndTabs(line);
    // "@ pause" pauses just as well, so blanks after the at sign are set aside too.
    if (!line.empty() && line.front() == '@') line = trimmedBlanksAndTabs(line.substr(1));
    return equalsIgnoreCase(line, std::string_view("PAUSE"));
}

// Each line is tested without its LF but kept or dropped together with it, so "a\r\npause\r\nb"
// gives "a\r\nb". A last line without an LF is handled the same way.
std::string withoutPauseLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (!isPauseLine(line)) out += text.substr(start, next - start);
        start = next;
    }
    return out;
}

std::u16string fromCodePage1252(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = uint8_t(c);
        out += (b >= 0x80 && b < 0xA0) ? kHigh1252[b - 0x80] : char16_t(b);
    }
    return out;
}

std::string toCodePage1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Code points below 0x80 and from 0xA0 to 0xFF are one byte each; all others are looked up
        // in the table by linear search.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh1252[i] == c) mapped = char(0x80 + i);
        out += mapped;
    }
    return out;
}

std::u16string batchSetValue(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size() + 8);
    // quoted flips at every double quote, so a&"b&c" becomes a^&"b&c" because only the first
    // ampersand lies outside the quotes. "100%" becomes "100%%".
    bool quoted = false;
    for (char16_t c : value) {
        switch (c) {
        case u'%': out += u"%%"; break;              // read as text, never as a variable
        case u'"': quoted = !quoted; out += c; break;  // between quotes the rest is text already
        case u'&': case u'|': case u'<': case u'>': case u'^':
            if (!quoted) out += u'^';
            out += c;
            break;
        case u'\r': case u'\n': out += u' '; break;     // a line break would start a command
        default: out += c; break;
        }
    }
    return out;
}

std::u16string batchSetLines(const std::function<std::u16string(FolderVariable)>& valueOf) {
    std::u16string lines;
    for (const BatchVariable& v : kBatchVariables) {
        lines += u"SET ";
        for (const char* p = v.name; *p; ++p) lines += char16_t(*p);
        lines += u'=';
        lines += batchSetValue(valueOf(v.variable));
        lines += u"\r\n";
    }
    return lines;
}

std::string encodedBatchText(std::u16string_view text, bool utf8Allowed, bool* usedUtf8) {
    // Without utf8Allowed, any character that code page 1252 cannot hold is written as '?'.
    // usedUtf8 may be null.
    bool utf8 = utf8Allowed && !isAscii(text);
    if (usedUtf8) *usedUtf8 = utf8;
    if (utf8) return std::string(kUtf8CodePageLine) + utf16ToUtf8(text);
    return std::string(kAnsiCodePageLine) + toCodePage1252(text);
}

std::string batchFileText(const BatchFileRequest& request,
                          const std::function<std::u16string(FolderVariable)>& valueOf, bool* usedUtf8) {
    std::u16string body = u"@echo off\r\n";
    body += batchSetLines(valueOf);
    // The command text is decoded from 1252 here so that the whole body is encoded once, by the
    // choice in encodedBatchText.
    body += fromCodePage1252(request.removePauses ? withoutPauseLines(request.commandText)
                                                  : std::string(request.commandText));
    // body always holds at least "@echo off\r\n", so back() is valid. With empty command text, the
    // body already ends in the last SET line's CR LF.
    if (body.back() != u'\n' && body.back() != u'\r') body += u"\r\n";
    return encodedBatchText(body, request.utf8Allowed, usedUtf8);
}

// Only trailing blanks are removed: "ok \r\n\r\n" gives "ok\r\n", and all-blank text gives
// nothing.
std::string trimmedCapture(std::string_view capture) {
    while (!capture.empty() && isBlank(capture.back())) capture.remove_suffix(1);
    if (capture.empty()) return {};
    return std::string(capture) + "\r\n";
}

bool editSearchPathText(std::u16string& path, std::u16string_view folder, bool add) {
    // An empty path or folder leaves the text unchanged and reports no change.
    if (path.empty() || folder.empty()) return false;
    const std::u16string foldedPath = folded(path);
    const std::u16string foldedFolder = folded(folder);

    // An entry followed by ';' is looked for anywhere in the text. Removal erases it with its ';'
    // at the same position, so "C:\A;D:\B" without "c:\a" becomes "D:\B".
    size_t at = foldedPath.find(foldedFolder + u";");
    if (at != std::u16string::npos) {
        if (add) return false;
        path.erase(at, folder.size() + 1);
        return true;
    }
    // The last entry has no ';' after it, so it is checked for at the end of the text.
    bool endsWithFolder = foldedPath.size() >= foldedFolder.size() &&
                          foldedPath.compare(foldedPath.size() - foldedFolder.size(), foldedFolder.size(),
                                             foldedFolder) == 0;
    if (add) {
        if (endsWithFolder) return false;
        // A separator is added only when the text does not already end in one, so "C:\A" plus
        // "D:\B" gives "C:\A;D:\B".
        if (path.back() != u';') path += u';';
        path += folder;
        return true;
    }
    if (!endsWithFolder) return false;
    // Removing the last entry also drops the ';' before it, so "C:\A;D:\B" without "d:\b" gives
    // "C:\A".
    path.resize(path.size() - folder.size());
    if (!path.empty() && path.back() == u';') path.pop_back();
    return true;
}
