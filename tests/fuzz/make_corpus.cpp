// Writes the fuzz seed corpus: installers made by the builder's code from small products,
// in each mode (plain, enciphered, compressed, without the package in the uninstaller).
#include <cstdio>
#include <fstream>
#include <string>

#include "package/package_writer.h"
#include "package/pe_section.h"
#include "../unit/package_test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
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
    return 0;
}
