/*
 * Implements the path helpers on Win32 wide calls. The narrow removeDirectory and diskFreeSpace
 * convert with wideCopy and forward to their wide twins. Free space tries GetDiskFreeSpaceExA,
 * looked up once at run time, and falls back to cluster counts. Temporary names come from
 * GetTempFileNameW, which creates the file; the file is then renamed to carry a requested
 * extension. numberName is one template shared by both string widths.
 */
#include "lib/file_paths.h"

#include <windows.h>

#include <cstdio>

#include "lib/text.h"
#include "lib/win32.h"

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Bounds the loop in temporaryFileName. A switch to the system folder uses up one attempt, and so
// does each rename whose target is taken.
constexpr int kTempNameAttempts = 100;

}  // namespace

std::u16string systemTempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    std::u16string folder;
    // When the buffer is too short, GetTempPathW returns the size it would need and copies
    // nothing. A value above the buffer length therefore falls to the default, as a failure (0)
    // does.
    if (n > 0 && n <= MAX_PATH + 1) folder.assign(c16(buffer), n);
    if (folder.empty()) folder = u"c:\\temp";
    if (folder.back() != u'\\') folder += u'\\';
    return folder;
}

bool removeDirectory(std::u16string_view path, uint32_t flags, const FileDeleteRoutine& deleteShellFile) {
    // A drive root is never removed, whatever it holds.
    if (path.size() <= 3) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    std::u16string folder(path);
    // One trailing backslash is dropped so the joined names get a single separator: "C:\old\"
    // gives "C:\old\thumbs.db".
    if (folder.back() == u'\\') folder.pop_back();
    if (!(flags & 1)) {
        // The shell drops these into folders it has shown; they must not keep one alive.
        for (const char16_t* shellFile : {u"thumbs.db", u"desktop.ini"}) {
            std::u16string file = folder + u'\\' + shellFile;
            // Only files that exist are deleted. A file that stays makes RemoveDirectoryW fail
            // because the folder is not empty.
            if (GetFileAttributesW(wc(file.c_str())) == INVALID_FILE_ATTRIBUTES) continue;
            if (deleteShellFile) deleteShellFile(file.c_str());
            else DeleteFileW(wc(file));
        }
    }
    if (RemoveDirectoryW(wc(folder.c_str()))) return true;
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

bool removeDirectory(std::string_view path, uint32_t flags, const FileDeleteRoutine& deleteShellFile) {
    return removeDirectory(std::u16string_view(wideCopy(path)), flags, deleteShellFile);
}

bool createFolderTree(std::u16string_view path, const std::function<void(const std::u16string&)>& created) {
    std::u16string folder(path);
    while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD attributes = GetFileAttributesW(wc(folder));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        SetLastError(ERROR_ALREADY_EXISTS);   // a file of that name
        return false;
    }
    size_t slash = folder.find_last_of(u"\\/");
    // Stop at a drive root ("C:\") or the top of a network path.
    if (slash != std::u16string::npos && slash > 2) {
        std::u16string parent = folder.substr(0, slash);
        // Recursion makes the parents first. Tracing "C:\a\b": the separator at 4 gives parent
        // "C:\a", whose separator at 2 stops the climb; "C:\a" is made and reported, then
        // "C:\a\b".
        if (parent.size() > 3 && !createFolderTree(parent, created)) return false;
    }
    if (!CreateDirectoryW(wc(folder), nullptr)) {
        DWORD error = GetLastError();
        // Another process made it meanwhile; a file of that name does not count.
        if (error == ERROR_ALREADY_EXISTS && folderExists(folder)) return true;
        SetLastError(error);
        return false;
    }
    if (created) created(folder);
    return true;
}

namespace {

// Writes "X:\" and a terminator into `root`, which must hold four chars. Only the first character
// is examined, and its case is kept.
bool driveRoot(std::u16string_view path, char* root) {
    if (path.empty() || !isAsciiLetter(path[0])) {
        SetLastError(ERROR_INVALID_DRIVE);
        return false;
    }
    root[0] = char(path[0]);
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return true;
}

using DiskFreeSpaceExA = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Looked up by name at run time, so a kernel32 without this export yields null and the caller
// takes the cluster path.
DiskFreeSpaceExA lookUpDiskFreeSpaceEx() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return nullptr;
    return reinterpret_cast<DiskFreeSpaceExA>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
}

bool freeSpaceByClusters(const char* root, uint64_t* freeBytes, uint64_t* totalBytes) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return false;
    // The products are taken in 64 bits. For example, 8 sectors of 512 bytes make a 4096-byte
    // cluster, and 1,000,000 free clusters give 4,096,000,000 bytes, more than a DWORD holds.
    uint64_t cluster = uint64_t(sectorsPerCluster) * bytesPerSector;
    if (freeBytes) *freeBytes = uint64_t(freeClusters) * cluster;
    if (totalBytes) *totalBytes = uint64_t(totalClusters) * cluster;
    return true;
}

}  // namespace

bool diskFreeSpace(std::u16string_view path, uint64_t* freeBytes, uint64_t* totalBytes) {
    char root[4];
    if (!driveRoot(path, root)) return false;
    static const DiskFreeSpaceExA freeSpaceEx = lookUpDiskFreeSpaceEx();
    if (freeSpaceEx) {
        ULARGE_INTEGER available, total, totalFree;
        if (freeSpaceEx(root, &available, &total, &totalFree)) {
            // Reports the drive's whole free space (totalFree), not `available`, the part open to
            // the calling user.
            if (freeBytes) *freeBytes = totalFree.QuadPart;
            if (totalBytes) *totalBytes = total.QuadPart;
            return true;
        }
        // Only ERROR_CALL_NOT_IMPLEMENTED leads to the cluster path; any other failure returns
        // with the system's error in place.
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
    }
    return freeSpaceByClusters(root, freeBytes, totalBytes);
}

bool diskFreeSpace(std::string_view path, uint64_t* freeBytes, uint64_t* totalBytes) {
    return diskFreeSpace(std::u16string_view(wideCopy(path)), freeBytes, totalBytes);
}

bool diskFreeSpaceByClusters(std::u16string_view path, uint64_t* freeBytes, uint64_t* totalBytes) {
    char root[4];
    return driveRoot(path, root) && freeSpaceByClusters(root, freeBytes, totalBytes);
}

std::u16string temporaryFileName(std::u16string_view folder, std::u16string_view extension, bool noFallback) {
    std::u16string dir = folder.empty() ? systemTempFolder() : std::u16string(folder);
    // True once the system folder is in use, so a failure there ends the search instead of
    // switching again.
    bool inSystemFolder = folder.empty();
    std::u16string ext(extension);
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);

    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        wchar_t buffer[MAX_PATH + 16];
        // Unique value 0 makes the call pick an unused name and create the empty file. A failure
        // in the caller's folder switches to the system folder once.
        if (!GetTempFileNameW(wc(dir.c_str()), L"KWT", 0, buffer)) {
            if (inSystemFolder || noFallback) return {};
            dir = systemTempFolder();
            inSystemFolder = true;
            continue;
        }
        std::u16string created(c16(buffer));
        if (ext.empty()) return created;
        size_t dot = created.rfind(u'.');
        size_t slash = created.rfind(u'\\');
        // The text after the last dot is replaced only when that dot lies in the file name part;
        // otherwise the extension is appended. With "log", "C:\Temp\KWT1A2B.tmp" becomes
        // "C:\Temp\KWT1A2B.log".
        std::u16string target = (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
                                    ? created.substr(0, dot + 1) + ext
                                    : created + u'.' + ext;
        if (MoveFileW(wc(created.c_str()), wc(target.c_str()))) return target;
        // The name with that extension is taken; drop this one and draw another.
        DeleteFileW(wc(created.c_str()));
    }
    return {};
}

namespace {

// Splits off the directory part and the extension, strips a trailing "(k)" from the base, appends
// " (n)" and puts the extension back.
template <typename Char>
int numberNameImpl(std::basic_string<Char>& name, int number, uint32_t flags) {
    using Text = std::basic_string<Char>;
    size_t slash = name.find_last_of(Char('\\'));
    size_t nameStart = slash == Text::npos ? 0 : slash + 1;
    size_t dot = name.rfind(Char('.'));
    // A dot that starts the file name (".profile") is part of the base.
    bool hasExtension = dot != Text::npos && dot > nameStart;
    Text base = hasExtension ? name.substr(0, dot) : name;
    Text extension = hasExtension ? name.substr(dot + 1) : Text();

    // Existing "(k)" at the end of the base, with the blank before it.
    size_t open = base.rfind(Char('('));
    // The parenthesis must lie in the file name and enclose at least one character. In "report
    // (3)" open is 7 and size is 10, so it qualifies; "report ()" is left alone.
    if (!base.empty() && base.back() == Char(')') && open != Text::npos && open >= nameStart &&
        open + 2 < base.size()) {
        bool digits = true;
        int64_t existing = 0;
        for (size_t i = open + 1; i + 1 < base.size(); ++i) {
            if (base[i] < Char('0') || base[i] > Char('9')) { digits = false; break; }
            // Accumulation stops once the value reaches 100000000, so it stays at most 999,999,999
            // and existing + 1 fits in an int.
            if (existing < 100000000) existing = existing * 10 + (base[i] - Char('0'));
        }
        // With number 1 and bit 0 set, "report (3).txt" gives "report (4).txt"; without bit 0 it
        // gives "report (1).txt". Non-digits such as "report (a)" keep their part, giving "report
        // (a) (1)".
        if (digits) {
            if ((flags & 1) && existing + 1 > number) number = int(existing + 1);
            base.erase(open);
            // The blank before the old part goes too, so the new " (n)" leaves a single blank.
            if (!base.empty() && base.back() == Char(' ')) base.pop_back();
        }
    }
    char suffix[24];
    int n = std::snprintf(suffix, sizeof suffix, " (%d)", number);
    for (int i = 0; i < n; ++i) base += Char(suffix[i]);
    name = base;
    if (hasExtension) {
        name += Char('.');
        name += extension;
    }
    return number;
}

}  // namespace

int numberName(std::u16string& name, int number, uint32_t flags) { return numberNameImpl(name, number, flags); }
int numberName(std::string& name, int number, uint32_t flags) { return numberNameImpl(name, number, flags); }
