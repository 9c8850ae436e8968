/*
 * Drops a trailing run of markers in any order: "C:\a.dll^ " gives "C:\a.dll".
 */
#include "install/shared_files.h"

std::u16string sharedFilePath(const std::u16string& entry) {
    size_t end = entry.size();
    while (end > 0 && (entry[end - 1] == kSharedMarkerComServer || entry[end - 1] == kSharedMarkerPermanent ||
                       entry[end - 1] == kSharedMarkerTypeLibrary))
        --end;
    return entry.substr(0, end);
}
