// ventrolo-build: makes installers from project files, and inspects, extracts and (for
// tests) damages them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "builder/project.h"
#include "lib/checksum.h"
#include "lib/text.h"
#include "package/cipher.h"
#include "package/package_corruption.h"
#include "package/package_reader.h"
#include "package/package_types.h"
#include "package/package_writer.h"

extern const char* const kDefaultMessages;

namespace {
int usage() {
    std::cerr << "usage:\n"
                 "  ventrolo-build build <project.toml> --stub <setup.exe> -o <installer.exe>\n"
                 "  ventrolo-build inspect <installer.exe>\n"
                 "  ventrolo-build extract <installer.exe> <folder>\n"
                 "  ventrolo-build corrupt --damage <name> <in.exe> <out.exe>\n"
                 "  ventrolo-build corrupt --list\n"
                 "  ventrolo-build messages            (prints the default English message table)\n";
    return 2;
}

bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

std::string describe(int code) {
    if (code == kNoInstallationData) return "no .setup section (no installation data)";
    if (code == kVersionMismatch) return "installer version mismatch";
    return "corrupt package, code " + std::to_string(code);
}

int build(int argc, char** argv) {
    std::string project, stubPath, output;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stub" && i + 1 < argc) stubPath = argv[++i];
        else if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (project.empty()) project = a;
        else return usage();
    }
    if (project.empty() || stubPath.empty() || output.empty()) return usage();
    PackageContent content;
    ProjectResult loaded = loadProject(project, kDefaultMessages, content);
    if (!loaded.ok) {
        std::cerr << loaded.error << "\n";
        return 1;
    }
    std::string stub, exe, error;
    if (!readAll(stubPath, stub)) {
        std::cerr << stubPath << ": cannot read the stub\n";
        return 1;
    }
    if (!buildInstaller(stub, content, exe, error)) {
        std::cerr << stubPath << ": " << error << "\n";
        return 1;
    }
    if (!writeAll(output, exe)) {
        std::cerr << output << ": cannot write\n";
        return 1;
    }
    std::cout << output << ": " << content.files.size() << " files, " << exe.size() << " bytes\n";
    return 0;
}

int inspect(const std::string& path) {
    std::string exe;
    if (!readAll(path, exe)) {
        std::cerr << path << ": cannot read\n";
        return 1;
    }
    OpenedPackage p;
    int code = openPackageImage(exe, {}, p);
    const PackageSection& sec = p.section;
    std::printf("section: record %u of %u, virtual address 0x%X, raw offset 0x%X, raw size 0x%X\n", sec.index,
                sec.sectionCount, sec.virtualAddress, sec.rawOffset, sec.rawSize);
    if (code) {
        std::printf("FAILED: %s\n", describe(code).c_str());
        return 1;
    }
    const PackageHeader& h = p.header;
    const Settings& s = p.settings;
    std::printf("header: version %s, ProductFlags2 0x%08X%s, settings %d bytes (check 0x%08X OK), stub check "
                "0x%08X (%s), extent %d, %d entries, data area %d bytes (check 0x%08X)\n",
                h.version.c_str(), h.productFlags2, h.enciphered() ? " (enciphered)" : "", h.settingsSize,
                h.settingsCheck, h.stubCheck, s.productFlag(32) ? "checked, OK" : "not checked", h.extent,
                h.entryCount, h.dataLength, h.dataCheck);
    std::printf("product: %s %s by %s; ProductFlags 0x%016llX; install folder %s\n", s.productName.c_str(),
                s.DisplayVersion.c_str(), s.Publisher.c_str(), (unsigned long long)s.ProductFlags,
                utf16ToUtf8(s.defaultInstallFolder).c_str());
    std::printf("settings: %zu licences, %zu readmes, %zu associations, %zu shortcuts, %zu conditional, "
                "%zu auto-close, %zu languages x %d messages (current %s)\n",
                s.licences.size(), s.readmes.size(), s.associations.size(), s.shortcuts.size(),
                s.conditionalList.size(), s.autoCloseList.size(), s.languages.size(), s.stringCount,
                utf16ToUtf8(s.languages[size_t(s.currentLanguage)]).c_str());
    const uint8_t* area = nullptr;
    if ((code = locateDataArea(p, area))) {
        std::printf("FAILED: %s\n", describe(code).c_str());
        return 1;
    }
    code = forEachEntry(p, area, [](int i, const PackageFile& f) {
        std::printf("entry %d: %s kind %u flags 0x%X size %zu date %04d-%02d-%02d %02d:%02d:%02d dest \"%s\" label \"%s\"\n",
                    i, f.name.c_str(), f.kind, f.flags, f.dataSize, f.date.year, f.date.month, f.date.day,
                    f.date.hour, f.date.minute, f.date.second, f.destination.c_str(), f.label.c_str());
        return true;
    });
    if (code) {
        std::printf("FAILED: %s\n", describe(code).c_str());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}

int extract(const std::string& path, const std::string& folder) {
    std::string exe;
    if (!readAll(path, exe)) return 1;
    OpenedPackage p;
    const uint8_t* area = nullptr;
    int code = openPackageImage(exe, {}, p);
    if (!code) code = locateDataArea(p, area);
    if (!code) {
        code = forEachEntry(p, area, [&](int i, const PackageFile& f) {
            // Entry names are relative names; anything that climbs out of the folder is renamed.
            std::string name = f.name;
            for (char& c : name)
                if (c == '\\' || c == '/' || c == ':') c = '_';
            if (name == "." || name == "..") name = "entry" + std::to_string(i);
            std::filesystem::create_directories(folder);
            writeAll(folder + "/" + name, std::string(reinterpret_cast<const char*>(f.data), f.dataSize));
            std::printf("%s\n", name.c_str());
            return true;
        });
    }
    if (code) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), describe(code).c_str());
        return 1;
    }
    return 0;
}

int corrupt(int argc, char** argv) {
    if (argc == 1 && std::strcmp(argv[0], "--list") == 0) {
        for (const auto& c : corruptions()) std::printf("%-32s %5d  %s\n", c.name, c.code, c.what);
        return 0;
    }
    if (argc != 4 || std::strcmp(argv[0], "--damage") != 0) return usage();
    std::string exe, error;
    if (!readAll(argv[2], exe)) return 1;
    if (!corruptInstaller(argv[1], exe, error)) {
        std::cerr << argv[2] << ": " << error << "\n";
        return 1;
    }
    return writeAll(argv[3], exe) ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "build") return build(argc - 2, argv + 2);
    if (command == "inspect" && argc == 3) return inspect(argv[2]);
    if (command == "extract" && argc == 4) return extract(argv[2], argv[3]);
    if (command == "corrupt") return corrupt(argc - 2, argv + 2);
    if (command == "messages") {
        std::fputs(kDefaultMessages, stdout);
        return 0;
    }
    return usage();
}
