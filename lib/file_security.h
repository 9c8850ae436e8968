#pragma once
// Access rights of the files and folders the installer makes or opens up.
#include <cstdint>
#include <memory>
#include <string>

// A security descriptor for a file only the system, administrators and the running user
// may change (everyone else may read and run it): for the files the installer hands to
// other programs to run, so that no other user can swap their content.
class RestrictedFileSecurity {
public:
    RestrictedFileSecurity();
    ~RestrictedFileSecurity();
    RestrictedFileSecurity(const RestrictedFileSecurity&) = delete;
    RestrictedFileSecurity& operator=(const RestrictedFileSecurity&) = delete;
    // A SECURITY_ATTRIBUTES for CreateFileW, or null when the descriptor could not be made
    // (the file then takes its folder's rights).
    void* attributes();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Adds to the folder's access list an entry granting Everyone GENERIC_ALL, inherited by
// subfolders and files, keeping the existing entries. Zero or the system's error; a
// missing folder is ERROR_PATH_NOT_FOUND.
uint32_t addEveryoneFullAccess(const std::u16string& folder);
