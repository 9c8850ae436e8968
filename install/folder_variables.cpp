#include "install/folder_variables.h"

#include <utility>

#include "lib/text.h"

namespace {

const char16_t* const kTokens[kFolderVariableCount] = {
    u"%AppDataAllDir%",    u"%AppDataDir%",        u"%Bits%",            u"%BootDrive%",
    u"%CommonDir%",        u"%CommonDir32%",       u"%CommonDir64%",     u"%DesktopAllDir%",
    u"%DesktopDir%",       u"%DeviceDir%",         u"%DocumentAllDir%",  u"%DocumentDir%",
    u"%FavoritesAllDir%",  u"%FavoritesDir%",      u"%FontDir%",         u"%Inetpub%",
    u"%InstallDir%",       u"%InstallDrive%",      u"%InstallerDir%",    u"%InstallerDrive%",
    u"%InstallerFilename%", u"%InstallerFilepath%", u"%MediaDir%",       u"%OldVersion%",
    u"%OldVersionMajor%",  u"%OldVersionMinor%",   u"%ProductName%",     u"%ProgramsDir%",
    u"%ProgramsDir32%",    u"%ProgramsDir64%",     u"%SharedDir%",       u"%SMProgramsAllDir%",
    u"%SMProgramsDir%",    u"%StartMenuAllDir%",   u"%StartMenuChosen%", u"%StartMenuDir%",
    u"%StartupAllDir%",    u"%StartupDir%",        u"%SystemDir%",       u"%Temp%",
    u"%UninstallDir%",     u"%Version%",           u"%WinDir%",
};

template <typename Char>
Char lowerAscii(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c + 32) : c;
}

// Position of the token at or after `from`, without regard to case; npos when absent.
template <typename Char>
size_t findToken(const std::basic_string<Char>& text, std::u16string_view token, size_t from) {
    if (token.size() > text.size()) return std::basic_string<Char>::npos;
    const size_t last = text.size() - token.size();
    const Char first = Char(token[0]);  // '%' or '<': no case
    for (size_t at = text.find(first, from); at != std::basic_string<Char>::npos && at <= last;
         at = text.find(first, at + 1)) {
        size_t i = 1;
        while (i < token.size() && char16_t(lowerAscii(text[at + i])) == lowerAscii(token[i])) ++i;
        if (i == token.size()) return at;
    }
    return std::basic_string<Char>::npos;
}

// Every occurrence of the token, without regard to case; the value is not scanned again.
template <typename Char>
void replaceToken(std::basic_string<Char>& text, std::u16string_view token, size_t at,
                  const std::basic_string<Char>& value) {
    if (at == std::basic_string<Char>::npos) return;
    std::basic_string<Char> out;
    out.reserve(text.size() + value.size());
    size_t copied = 0;
    while (at != std::basic_string<Char>::npos) {
        out.append(text, copied, at - copied);
        out += value;
        copied = at + token.size();
        at = findToken(text, token, copied);
    }
    out.append(text, copied, std::basic_string<Char>::npos);
    text.swap(out);
}

template <typename Char, typename Convert>
void walkTable(std::basic_string<Char>& text, const std::function<std::u16string(FolderVariable)>& valueOf,
               Convert convert) {
    for (int row = 0; row < kFolderVariableCount; ++row) {
        std::u16string_view token = kTokens[row];
        size_t at = findToken(text, token, 0);
        if (at == std::basic_string<Char>::npos) continue;
        replaceToken(text, token, at, convert(valueOf(FolderVariable(row))));
    }
}

template <typename Char>
void replacePlaceholders(std::basic_string<Char>& text, const std::basic_string<Char>& product,
                         const std::basic_string<Char>& description, const std::basic_string<Char>& os) {
    const std::pair<std::u16string_view, const std::basic_string<Char>*> rows[] = {
        {u"<product>", &product}, {u"<description>", &description}, {u"<os>", &os}};
    for (const auto& [token, value] : rows) replaceToken(text, token, findToken(text, token, 0), *value);
}

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

const char16_t* folderVariableToken(FolderVariable variable) {
    int row = int(variable);
    return row >= 0 && row < kFolderVariableCount ? kTokens[row] : u"";
}

void expandFolderTokens(std::u16string& text, const std::function<std::u16string(FolderVariable)>& valueOf) {
    walkTable(text, valueOf, [](std::u16string value) { return value; });
}

void expandFolderTokens(std::string& text, const std::function<std::u16string(FolderVariable)>& valueOf) {
    walkTable(text, valueOf, [](const std::u16string& value) { return narrowCopy(value); });
}

void replaceProductPlaceholders(std::u16string& text, const std::u16string& product,
                                const std::u16string& description, const std::u16string& os) {
    replacePlaceholders(text, product, description, os);
}

void replaceProductPlaceholders(std::string& text, const std::string& product, const std::string& description,
                                const std::string& os) {
    replacePlaceholders(text, product, description, os);
}

std::u16string withoutTrailingBackslash(std::u16string text) {
    if (text.size() >= 4 && text.back() == u'\\') text.pop_back();
    return text;
}

std::u16string joinFolder(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty()) return std::u16string(name);
    if (name.empty()) return std::u16string(folder);
    std::u16string out(folder);
    if (out.back() != u'\\') out += u'\\';
    out += name;
    return out;
}

std::u16string withoutLastElements(std::u16string_view path, int count) {
    std::u16string out(path);
    for (int i = 0; i < count; ++i) {
        out = withoutTrailingBackslash(out);
        size_t slash = out.rfind(u'\\');
        if (slash == std::u16string::npos) return {};
        // "C:\x" keeps "C:\"; "\\server\share" style roots are not cut further than "\".
        out.erase(slash == 2 && out[1] == u':' ? 3 : slash);
    }
    return out;
}

std::u16string withoutFirst(std::u16string_view text, std::u16string_view part) {
    std::u16string out(text);
    size_t at = out.find(part);
    if (at != std::u16string::npos && !part.empty()) out.erase(at, part.size());
    return out;
}

std::u16string oldVersionMajor(std::u16string_view oldVersion) {
    return std::u16string(oldVersion.substr(0, oldVersion.find(u'.')));
}

std::u16string oldVersionMinor(std::u16string_view oldVersion) {
    size_t first = oldVersion.find(u'.');
    if (first == std::u16string_view::npos) return {};
    std::u16string_view rest = oldVersion.substr(first + 1);
    return std::u16string(rest.substr(0, rest.find(u'.')));
}

std::u16string driveWithColon(std::u16string_view folder) {
    if (folder.size() < 2 || !isLetter(folder[0]) || folder[1] != u':') return {};
    char16_t letter = folder[0] >= u'a' ? char16_t(folder[0] - 32) : folder[0];
    return std::u16string{letter, u':'};
}

std::u16string bootDriveFromBootDir(std::u16string_view bootDir) {
    std::u16string drive = driveWithColon(bootDir);
    return drive.empty() ? u"C:" : drive;
}

std::u16string inetpubFromWebRoot(std::u16string_view webRoot) {
    return withoutTrailingBackslash(withoutLastElements(withoutTrailingBackslash(std::u16string(webRoot)), 1));
}

std::u16string deviceDirFromDevicePath(std::u16string_view devicePath, std::u16string_view systemRoot) {
    std::u16string out(devicePath.substr(0, devicePath.find(u';')));
    if (systemRoot.empty()) return out;
    static constexpr std::u16string_view kSystemRoot = u"%SystemRoot%";
    size_t at = findToken(out, kSystemRoot, 0);
    if (at != std::u16string::npos) out.replace(at, kSystemRoot.size(), systemRoot);
    return out;
}

FolderView normalisedFolderView(FolderView view, bool windows64Bit) {
    if (!windows64Bit) return FolderView::Default;
    if (view == FolderView::Bits64WhereAvailable) return FolderView::Bits64;
    if (view == FolderView::Bits32) return FolderView::Default;
    return view;
}
