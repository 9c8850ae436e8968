/*
 * Compares version texts by splitting each into digit runs plus the last ASCII letter met. The
 * runs are views into the caller's texts and are used only inside compareVersions. They compare as
 * digit strings without conversion, so numbers of any length work.
 */
#include "lib/version.h"

#include <string>
#include <vector>

namespace {
struct ParsedVersion {
    std::vector<std::string_view> numbers;  // digit runs without leading zeros
    unsigned char suffix = 0;
};

ParsedVersion parse(std::string_view text) {
    ParsedVersion v;
    // A leading dot adds an empty run, which compares like a zero because zeros are stripped, so
    // ".5" parses as 0, 5.
    if (!text.empty() && text[0] == '.') v.numbers.push_back({});
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            size_t start = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            std::string_view run = text.substr(start, i - start);
            while (run.size() > 0 && run[0] == '0') run.remove_prefix(1);
            v.numbers.push_back(run);
            continue;
        }
        // Any other character, such as '.' or '-', only separates runs, and a later letter
        // overwrites an earlier one.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) v.suffix = static_cast<unsigned char>(c);
        ++i;
    }
    return v;
}

// Numbers of any length compare by digit count first, then digit by digit.
int compareNumber(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    ParsedVersion va = parse(a), vb = parse(b);
    size_t n = va.numbers.size() < vb.numbers.size() ? va.numbers.size() : vb.numbers.size();
    for (size_t i = 0; i < n; ++i)
        if (int c = compareNumber(va.numbers[i], vb.numbers[i])) return c;
    if (va.numbers.size() != vb.numbers.size()) return va.numbers.size() < vb.numbers.size() ? -1 : 1;
    // Compares letter codes: no letter (0) is below any letter, so "1.0" < "1.0a", and uppercase
    // letters sort before lowercase ones.
    return int(va.suffix) - int(vb.suffix);
}
