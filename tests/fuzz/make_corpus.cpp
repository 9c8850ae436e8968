// Writes the fuzz seed corpora from the builder's own code:
//   make_fuzz_corpus <package folder> [<settings folder>]
// installers made from small products in each mode (plain, enciphered, compressed,
// without the package in the uninstaller), and settings streams with every list filled,
// each behind the mode byte the settings target reads first.
#include <cstdio>
#include <fstream>
#include <string>

#include "package/package_writer.h"
#include "package/pe_section.h"
#include "package/settings.h"
#include "../unit/package_test_support.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return 2;
    for (int mode = 0; mode < 8; ++mode) {
        PackageContent c = package_test::makeContent();
        c.fileData[0].resize(300);
        c.settings.strings.resize(size_t(c.settings.stringCount) * c.settings.languages.size());
        if (mode & 1) c.productFlags2 |= 0x1000;
        if (mode & 2) c.settings.ProductFlags |= 0x20;
        if (mode & 4) c.productFlags2 |= 0x20;
        c.blockSize = 64 + 100 * size_t(mode);
        std::string exe = package_test::buildOrDie(c);
        std::ofstream(std::string(argv[1]) + "/installer" + std::to_string(mode), std::ios::binary) << exe;
    }
    if (argc == 3) {
        for (int variant = 0; variant < 4; ++variant) {
            Settings s = package_test::makeContent().settings;
            if (variant & 1) s.ProductFlags |= uint64_t(1) << 16;   // the master product fields
            if (variant & 2) s.CopyrightPos = 0;                    // no copyright fields
            s.masterProductKey = "Base";
            s.masterMinimumVersion = "2.0";
            s.firewallList = "TCP,8080,Demo\r\nC:\\Demo\\demo.exe,Demo";
            s.registryList = "\\HKLM\\Software\\Demo,Value,1,Text,0,1";
            std::ofstream(std::string(argv[2]) + "/settings" + std::to_string(variant), std::ios::binary)
                << char(variant) << writeSettings(s);
        }
    }
    return 0;
}
