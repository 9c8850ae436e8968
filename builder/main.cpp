// ventrolo-build: makes installers from project files, and inspects, extracts and (for
// tests) damages them.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "builder/output_file.h"
#include "builder/parallel_encoder.h"
#include "builder/progress_line.h"
#include "builder/project.h"
#include "lib/checksum.h"
#include "lib/text.h"
#include "package/cipher.h"
#include "package/package_corruption.h"
#include "package/package_reader.h"
#include "package/package_types.h"
#include "package/package_writer.h"

// The default English message table, handed to loadProject and printed unchanged by the messages
// command.
extern const char* const kDefaultMessages;

namespace {
using Args = std::vector<std::string>;

// Exit code 2 marks bad arguments, apart from 1 for an operation that failed. Every argument check
// in this file ends here.
int usage() {
    std::cerr << "usage:\n"
                 "  ventrolo-build build <project.toml> --stub <setup.exe> -o <installer.exe> [--quiet] [--threads N]\n"
                 "  ventrolo-build inspect <installer.exe> [--json]\n"
                 "  ventrolo-build extract <installer.exe> <folder>\n"
                 "  ventrolo-build corrupt --damage <name> <in.exe> <out.exe>\n"
                 "  ventrolo-build corrupt --list\n"
                 "  ventrolo-build messages            (prints the default English message table)\n";
    return 2;
}

// Reads the whole file as raw bytes through a path converted from UTF-8. Reaching end of file sets
// failbit but not badbit, so only bad() counts as a read error.
bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

// Turns a package check code into text. Two codes have their own wording, and any other code is
// shown as a number.
std::string describe(int code) {
    if (code == kNoInstallationData) return "no .setup section (no installation data)";
    if (code == kVersionMismatch) return "installer version mismatch";
    return "corrupt package, code " + std::to_string(code);
}

// hardware_concurrency may return 0 when the count is unknown, so at least one thread is used.
unsigned defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Options may come in any order. The first argument that does not start with "--" is the project.
// A second such argument, an unknown option or an option missing its value gives usage. A
// --threads value below 1, or non-numeric (atoi gives 0), becomes 1.
int build(const Args& args) {
    std::string project, stubPath, output;
    bool quiet = false;
    unsigned threads = defaultThreads();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--stub" && i + 1 < args.size()) stubPath = args[++i];
        else if (a == "-o" && i + 1 < args.size()) output = args[++i];
        else if (a == "--quiet") quiet = true;
        else if (a == "--threads" && i + 1 < args.size()) threads = unsigned(std::max(1, std::atoi(args[++i].c_str())));
        else if (project.empty() && a.rfind("--", 0) != 0) project = a;
        else return usage();
    }
    if (project.empty() || stubPath.empty() || output.empty()) return usage();
    PackageContent content;
    ProjectResult loaded = loadProject(project, kDefaultMessages, content);
    // Warnings are printed even when loading then fails, so they appear before the error.
    for (const std::string& warning : loaded.warnings) std::cerr << warning << "\n";
    if (!loaded.ok) {
        std::cerr << loaded.error << "\n";
        return 1;
    }
    std::string stub, error;
    SectionPlan plan;
    if (!readAll(stubPath, stub)) {
        std::cerr << stubPath << ": cannot read the stub\n";
        return 1;
    }
    // The stub is read and checked before the output file is opened, so a bad stub leaves no
    // temporary file behind.
    if (!planPackageSection(stub, plan, error)) {
        std::cerr << stubPath << ": " << error << "\n";
        return 1;
    }
    OutputFile out;
    if (!out.open(pathFromUtf8(output), error)) {
        std::cerr << output << ": " << error << "\n";
        return 1;
    }
    // The summed size of all sources is the denominator that the progress line measures MiB done
    // and time left against.
    uint64_t total = 0;
    for (const auto& source : loaded.sources) total += source.size;
    // The line is drawn only when stderr is a terminal and --quiet was not given.
    ProgressLine progress(loaded.sources.size(), total, !quiet && stderrIsTerminal());
    ProjectFiles files(loaded.sources);
    ParallelBlockEncoder parallel(threads);
    WriteOptions options;
    // With a single thread, options.encoder is left unset. The ParallelBlockEncoder starts no
    // worker threads in its constructor, so an unused one costs nothing.
    if (threads > 1) options.encoder = &parallel;
    options.progress = [&progress](const WriteProgress& p) { progress.update(p); };
    WriteFailure failure;
    bool written = writeInstaller(stub, content, files, out, options, failure);
    // Clears the progress line before any error or summary is printed, so the two do not share a
    // line.
    progress.finish();
    if (!written) {
        // projectError may phrase the failure in terms of the project. When it returns empty, the
        // output name and the writer's reason are shown instead.
        std::string message = projectError(loaded, failure);
        std::cerr << (message.empty() ? output + ": " + failure.reason : message) << "\n";
        return 1;
    }
    // The target is replaced only here. On every earlier return, the OutputFile destructor deletes
    // the temporary file.
    if (!out.commit(error)) {
        std::cerr << output << ": " << error << "\n";
        return 1;
    }
    if (!quiet) {
        // The error_code overload does not throw. On failure, file_size returns uintmax_t(-1),
        // which is then printed.
        std::error_code ec;
        std::cout << output << ": " << content.files.size() << " files, "
                  << std::filesystem::file_size(pathFromUtf8(output), ec) << " bytes\n";
    }
    return 0;
}

// Narrow package text (ASCII, "|" + UTF-8, or Windows-1252) as UTF-8.
std::string utf8Text(const std::string& narrow) { return utf16ToUtf8(wideCopy(narrow)); }

// Everything both inspect outputs report, filled by inspectInstaller. The package fields are only
// as complete as the checks that passed.
struct Inspection {
    OpenedPackage package;
    int code = 0;                      // first failed check, 0 when all passed
    std::vector<PackageFile> entries;  // data pointers cleared
    uint32_t storedPeChecksum = 0, peChecksum = 0;
    uint32_t certificateSize = 0;      // of a signature's certificate table
};

// The PE checksum and certificate size are read whatever state the package is in. Opening the
// package, locating the data area and walking the entries each run only if the step before
// succeeded, so code holds the first failure.
void inspectInstaller(const std::string& exe, Inspection& r) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(exe.data());
    SigningFields signing = findSigningFields(bytes, exe.size());
    if (signing.checksumOffset) r.storedPeChecksum = readLe32(bytes + signing.checksumOffset);
    // A data directory entry is an address followed by a size, so +4 reads the certificate table's
    // size.
    if (signing.securityOffset) r.certificateSize = readLe32(bytes + signing.securityOffset + 4);
    r.peChecksum = peImageChecksum(exe.data(), exe.size());
    r.code = openPackageImage(exe, {}, r.package);
    const uint8_t* area = nullptr;
    if (!r.code) r.code = locateDataArea(r.package, area);
    if (!r.code)
        r.code = forEachEntry(r.package, area, [&](int, const PackageFile& f) {
            r.entries.push_back(f);
            // The listing needs only metadata, so the copies keep no data pointer.
            r.entries.back().data = nullptr;
            return true;
        });
}

// Month 0 marks an absent date and gives empty text. Otherwise the format is "YYYY-MM-DD
// hh:mm:ss".
std::string dateText(const DateTime& d) {
    if (d.month == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return text;
}

// Reports whatever was read before a failure. The header appears only when it was read whole, and
// product and settings only when languages were loaded, so an early failure still shows the
// section and checksum.
int inspectJson(const std::string& path, const std::string& exe) {
    using nlohmann::json;
    Inspection r;
    inspectInstaller(exe, r);
    const OpenedPackage& p = r.package;
    const PackageSection& sec = p.section;
    const PackageHeader& h = p.header;
    const Settings& s = p.settings;
    json out;
    out["file"] = path;
    out["ok"] = r.code == 0;
    out["failure"] = r.code ? json{{"code", r.code}, {"message", describe(r.code)}} : json(nullptr);
    out["pe_checksum"] = {{"stored", r.storedPeChecksum}, {"computed", r.peChecksum},
                          {"matches", r.storedPeChecksum == r.peChecksum}};
    out["signed"] = r.certificateSize != 0;
    out["section"] = {{"index", sec.index}, {"count", sec.sectionCount}, {"virtual_address", sec.virtualAddress},
                      {"raw_offset", sec.rawOffset}, {"raw_size", sec.rawSize}};
    if (h.length != 0) {  // the header was read whole
        out["header"] = {{"version", h.version}, {"product_flags2", h.productFlags2},
                         {"enciphered", h.enciphered()}, {"settings_size", h.settingsSize},
                         {"settings_check", h.settingsCheck}, {"stub_check", h.stubCheck},
                         {"stub_checked", s.productFlag(32)}, {"extent", h.extent}, {"entry_count", h.entryCount},
                         {"data_length", h.dataLength}, {"data_check", h.dataCheck}};
    }
    if (!s.languages.empty()) {
        json languages = json::array();
        for (const auto& l : s.languages) languages.push_back(utf16ToUtf8(l));
        out["product"] = {{"name", utf16ToUtf8(windows1252ToWide(s.productName))},
                          {"version", utf8Text(s.DisplayVersion)}, {"publisher", utf8Text(s.Publisher)},
                          {"product_flags", s.ProductFlags},
                          {"install_folder", utf16ToUtf8(s.defaultInstallFolder)}};
        out["settings"] = {{"licences", s.licences.size()}, {"readmes", s.readmes.size()},
                           {"associations", s.associations.size()}, {"shortcuts", s.shortcuts.size()},
                           {"conditional_deletions", s.conditionalList.size()},
                           {"close_applications", s.autoCloseList.size()}, {"languages", languages},
                           {"messages", s.stringCount}};
    }
    json entries = json::array();
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const PackageFile& f = r.entries[i];
        entries.push_back({{"index", i}, {"name", utf8Text(f.name)}, {"kind", f.kind}, {"flags", f.flags},
                           {"attributes", f.attributes}, {"size", f.dataSize}, {"date", dateText(f.date)},
                           {"destination", utf8Text(f.destination)}, {"label", f.label}});
    }
    out["entries"] = entries;
    // Invalid UTF-8 in names is replaced with U+FFFD instead of making dump throw.
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return r.code ? 1 : 0;
}

int inspect(const Args& args) {
    bool json = args.size() == 2 && args[1] == "--json";
    if (args.size() != 1 && !json) return usage();
    const std::string& path = args[0];
    std::string exe;
    if (!readAll(path, exe)) {
        std::cerr << path << ": cannot read\n";
        return 1;
    }
    if (json) return inspectJson(path, exe);
    Inspection r;
    inspectInstaller(exe, r);
    const OpenedPackage& p = r.package;
    const PackageSection& sec = p.section;
    std::printf("section: record %u of %u, virtual address 0x%X, raw offset 0x%X, raw size 0x%X\n", sec.index,
                sec.sectionCount, sec.virtualAddress, sec.rawOffset, sec.rawSize);
    std::printf("PE checksum: 0x%08X (%s)%s\n", r.storedPeChecksum,
                r.storedPeChecksum == r.peChecksum ? "matches" : ("computed 0x" + [&] {
                    char t[16];
                    std::snprintf(t, sizeof t, "%08X", r.peChecksum);
                    return std::string(t);
                }()).c_str(),
                r.certificateSize ? ("; signed, certificate table " + std::to_string(r.certificateSize) +
                                     " bytes").c_str()
                                  : "");
    // A package that failed before its settings were read stops after the section and checksum
    // lines. One that failed later still prints its header, settings and entries before FAILED.
    if (r.code && p.settings.languages.empty()) {
        std::printf("FAILED: %s\n", describe(r.code).c_str());
        return 1;
    }
    const PackageHeader& h = p.header;
    const Settings& s = p.settings;
    std::printf("header: version %s, ProductFlags2 0x%08X%s, settings %d bytes (check 0x%08X OK), stub check "
                "0x%08X (%s), extent %d, %d entries, data area %d bytes (check 0x%08X)\n",
                h.version.c_str(), h.productFlags2, h.enciphered() ? " (enciphered)" : "", h.settingsSize,
                h.settingsCheck, h.stubCheck,
                !s.productFlag(32) ? "not checked" : r.code == 40 ? "checked, DIFFERS" : "checked, OK", h.extent,
                h.entryCount, h.dataLength, h.dataCheck);
    std::printf("product: %s %s by %s; ProductFlags 0x%016llX; install folder %s\n", s.productName.c_str(),
                s.DisplayVersion.c_str(), s.Publisher.c_str(), (unsigned long long)s.ProductFlags,
                utf16ToUtf8(s.defaultInstallFolder).c_str());
    std::printf("settings: %zu licences, %zu readmes, %zu associations, %zu shortcuts, %zu conditional, "
                "%zu auto-close, %zu languages x %d messages (current %s)\n",
                s.licences.size(), s.readmes.size(), s.associations.size(), s.shortcuts.size(),
                s.conditionalList.size(), s.autoCloseList.size(), s.languages.size(), s.stringCount,
                utf16ToUtf8(s.languages[size_t(s.currentLanguage)]).c_str());
    // Entries walked before a failure are still listed.
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const PackageFile& f = r.entries[i];
        std::printf("entry %zu: %s kind %u flags 0x%X size %zu date %04d-%02d-%02d %02d:%02d:%02d dest \"%s\" label \"%s\"\n",
                    i, f.name.c_str(), f.kind, f.flags, f.dataSize, f.date.year, f.date.month, f.date.day,
                    f.date.hour, f.date.minute, f.date.second, f.destination.c_str(), f.label.c_str());
    }
    if (r.code) {
        std::printf("FAILED: %s\n", describe(r.code).c_str());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}

// Every entry becomes a file directly in the folder. Separators and colons turn into '_', so
// "sub\a.txt" is written as "sub_a.txt", and "." or ".." become "entry" plus the index. An
// unreadable input returns 1 without a message.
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
            // create_directories does nothing when the folder already exists, so calling it for
            // each entry is harmless.
            std::filesystem::create_directories(pathFromUtf8(folder));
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

// --list prints each known damage with its code and description. --damage takes the damage name,
// then the input and the output installer.
int corrupt(const Args& args) {
    if (args.size() == 1 && args[0] == "--list") {
        for (const auto& c : corruptions()) std::printf("%-32s %5d  %s\n", c.name, c.code, c.what);
        return 0;
    }
    if (args.size() != 4 || args[0] != "--damage") return usage();
    std::string exe, error;
    if (!readAll(args[2], exe)) return 1;
    if (!corruptInstaller(args[1], exe, error)) {
        std::cerr << args[2] << ": " << error << "\n";
        return 1;
    }
    // Exit code 1 when the damaged bytes could not be written.
    return writeAll(args[3], exe) ? 0 : 1;
}

// The first word picks the command. inspect needs at least one argument and extract exactly two,
// while build and corrupt check their own arguments.
int run(const Args& all) {
    if (all.empty()) return usage();
    const std::string& command = all[0];
    Args args(all.begin() + 1, all.end());
    if (command == "build") return build(args);
    if (command == "inspect" && !args.empty()) return inspect(args);
    if (command == "extract" && args.size() == 2) return extract(args[0], args[1]);
    if (command == "corrupt") return corrupt(args);
    if (command == "messages") {
        std::fputs(kDefaultMessages, stdout);
        return 0;
    }
    return usage();
}
}  // namespace

#ifdef _WIN32
// The command line in UTF-16, so that any file name arrives whole.
int wmain(int argc, wchar_t** argv) {
    // Each UTF-16 argument is turned into UTF-8, so everything after this works on UTF-8 strings.
    // The cast relies on wchar_t being 16-bit on Windows.
    Args args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(argv[i]))));
    return run(args);
}
#else
// Elsewhere, arguments are passed on as given and treated as UTF-8.
int main(int argc, char** argv) { return run(Args(argv + 1, argv + argc)); }
#endif
