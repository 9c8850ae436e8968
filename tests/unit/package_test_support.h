#pragma once
// Shared fixtures of the package tests: a small valid 32-bit PE stub, a product with a
// few files, and the engine's reading steps on an installer in memory.
#include <cstring>
#include <stdexcept>
#include <string>

#include "package/entry_stream.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/pe_section.h"

namespace package_test {

// Four sections (.text, .data, .rdata, .bss), headers with room for more records.
inline std::string makeStub() {
    std::string pe(0xA00, '\0');
    auto* b = reinterpret_cast<uint8_t*>(pe.data());
    b[0] = 'M';
    b[1] = 'Z';
    writeLe32(b + 0x3C, 0x80);
    std::memcpy(b + 0x4E, "This program cannot be run in DOS mode.", 39);
    std::memcpy(b + 0x80, "PE\0\0", 4);
    uint8_t* file = b + 0x84;
    writeLe16(file, 0x14C);
    writeLe16(file + 2, 4);
    writeLe16(file + 16, 0xE0);
    writeLe16(file + 18, 0x0102);
    uint8_t* opt = b + 0x98;
    writeLe16(opt, 0x10B);
    writeLe32(opt + 8, 0x600);      // initialised data
    writeLe32(opt + 32, 0x1000);
    writeLe32(opt + 36, 0x200);
    writeLe32(opt + 56, 0x5000);    // image size
    writeLe32(opt + 60, 0x400);     // headers size
    writeLe32(opt + 92, 16);        // data directories (all empty)
    struct S { const char* name; uint32_t va, raw, offset; } sections[] = {
        {".text", 0x1000, 0x200, 0x400}, {".data", 0x2000, 0x200, 0x600},
        {".rdata", 0x3000, 0x200, 0x800}, {".bss", 0x4000, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        uint8_t* r = b + 0x178 + 40 * i;
        std::memcpy(r, sections[i].name, std::strlen(sections[i].name));
        writeLe32(r + 8, 0x200);
        writeLe32(r + 12, sections[i].va);
        writeLe32(r + 16, sections[i].raw);
        writeLe32(r + 20, sections[i].offset);
    }
    for (int i = 0x400; i < 0xA00; ++i) b[i] = uint8_t(i * 7);
    return pe;
}

inline std::u16string u16(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// A product with settings in most fields and three files of mixed kinds.
inline PackageContent makeContent() {
    PackageContent c;
    Settings& s = c.settings;
    s.ProductFlags = 0x0000000400000004ull;
    s.productName = "Hello Product";
    s.Publisher = "Example Ltd";
    s.SharedPath = "Example Ltd";
    s.productKeyName = "Hello Product";
    s.productDescription = "A small example";
    s.DisplayVersion = "1.2.3";
    s.ProductStartMenu = u"Hello";
    s.defaultInstallFolder = u"%ProgramFiles%\\Hello";
    s.welcomeText = u"Welcome";
    s.licences = {"licence one", "licence two"};
    s.readmes = {"readme"};
    s.TopColor = 0x102030;
    s.BottomColor = 0x405060;
    s.bitmap = "BMxxxx";
    s.BitmapTPI = 96;
    s.CopyrightPos = 2;
    s.CopyrightText = u"(c) Example";
    s.CopyrightFont = "Arial";
    s.CopyrightSize = 9.5;
    s.extraUninstallRecord = "extra";
    s.conditionalList = {{"c1", 1, "v1", 8}, {"c2", 2, "v2", 0}};
    s.associations = {{1, ".hlo", "Hello.File", "Hello file", "open", "&Open", "\"%1\"", u"English", "icon"}};
    ShortcutRequest shortcut;
    shortcut.target = "%InstallDir%\\hello.exe";
    shortcut.caption = "Hello";
    shortcut.arguments = std::string(300, 'a');  // a two-byte BytesV prefix
    shortcut.desktop = 1;
    s.shortcuts = {shortcut};
    s.extraUninstallValues = {{"Comments", 1, "hi"}};
    s.autoCloseList = {{"HelloWindow", "Hello", "Hello app", 2, 3}};
    s.languages = {u"Deutsch", u"English"};
    s.stringCount = 30;
    for (int i = 0; i < 30; ++i) {
        s.strings.push_back(u"de " + u16(std::to_string(i).c_str()));
        s.strings.push_back(u"en " + u16(std::to_string(i).c_str()));
    }
    PackageFile exe;
    exe.name = "hello.exe";
    exe.flags = 0x3;
    exe.shortcutIcon = "hello.ico";
    exe.date = {2024, 5, 6, 7, 8, 9};
    exe.label = "Hello";
    PackageFile msi;
    msi.name = "setup.msi";
    msi.kind = 11;
    msi.msiOption = 7;
    PackageFile empty;
    empty.name = "empty.txt";
    empty.kind = 2;
    empty.destination = "%InstallDir%\\docs\\";
    c.files = {exe, msi, empty};
    std::string big;
    for (int i = 0; i < 5000; ++i) big += char('A' + i % 23);
    c.fileData = {big, "MSI-bytes", ""};
    c.blockSize = 1000;
    return c;
}

inline std::string buildOrDie(const PackageContent& content, const std::string& stub = makeStub()) {
    std::string exe, error;
    if (!buildInstaller(stub, content, exe, error)) throw std::runtime_error(error);
    return exe;
}

// The engine's portable steps over a whole installer: open, data area, every entry.
inline int readWhole(const std::string& exe, OpenedPackage& package) {
    if (int code = openPackageImage(exe, SettingsReadOptions{}, package)) return code;
    const uint8_t* area = nullptr;
    if (int code = locateDataArea(package, area)) return code;
    return forEachEntry(package, area, [](int, const PackageFile&) { return true; });
}

// The same through the engine's proof of a whole package: the data area's checksum, then
// every entry streamed piece by piece (package/entry_stream.h).
inline int proveWhole(const std::string& exe) {
    OpenedPackage package;
    if (int code = openPackageImage(exe, SettingsReadOptions{}, package)) return code;
    const uint8_t* area = nullptr;
    if (int code = locateDataArea(package, area)) return code;
    const PackageHeader& h = package.header;
    EntrySourceOptions options{h.enciphered(), h.key, package.settings.productFlag(5)};
    MemoryAreaSource source(area, uint64_t(h.dataLength));
    EntryStream walk(source, options);
    for (int i = 0; i < h.entryCount; ++i) {
        PackageFile fields;
        if (int code = walk.skipEntry(h.entrySizes[size_t(i)], fields)) return code;
    }
    return walk.finish();
}

}  // namespace package_test
