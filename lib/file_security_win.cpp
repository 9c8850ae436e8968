/*
 * Builds Windows access lists. RestrictedFileSecurity puts SIDs for the system, administrators,
 * Everyone and the token's user into a protected DACL held in its Parts, so the
 * SECURITY_ATTRIBUTES it hands out stay valid while the object lives. addEveryoneFullAccess merges
 * one inheritable grant into a folder's existing DACL.
 */
#include "lib/file_security.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "lib/handles.h"
#include "lib/win32.h"

namespace {
// Releases, with LocalFree, the buffers that GetNamedSecurityInfoW and SetEntriesInAclW allocate;
// SIDs from AllocateAndInitializeSid go through FreeSid instead.
struct LocalMemory {
    void operator()(void* p) const { LocalFree(p); }
};
struct SidMemory {
    void operator()(void* p) const { FreeSid(p); }
};
using LocalPointer = std::unique_ptr<void, LocalMemory>;
using SidPointer = std::unique_ptr<void, SidMemory>;

// Uses `count` sub-authorities and passes the rest as zero. Returns null on failure, with the
// error left in GetLastError.
SidPointer wellKnownSid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD first, DWORD second = 0) {
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid)) return nullptr;
    return SidPointer(sid);
}

// SET_ACCESS without inheritance, which suits a fresh list; a caller that merges changes the mode
// and inheritance afterwards.
EXPLICIT_ACCESSW grant(PSID sid, DWORD rights, TRUSTEE_TYPE type) {
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}
}  // namespace

// attributes points at descriptor, and descriptor points at acl. All of them live in one heap
// block whose address stays fixed while the object lives.
struct RestrictedFileSecurity::Parts {
    SidPointer system, administrators, everyone;
    std::vector<BYTE> user;       // the running user's SID, from the token
    LocalPointer acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool ready = false;
};

RestrictedFileSecurity::RestrictedFileSecurity() : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY, world = SECURITY_WORLD_SID_AUTHORITY;
    p.system = wellKnownSid(nt, 1, SECURITY_LOCAL_SYSTEM_RID);
    p.administrators = wellKnownSid(nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    p.everyone = wellKnownSid(world, 1, SECURITY_WORLD_RID);
    UniqueHandle token;
    DWORD size = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        // The first call, with no buffer, only reports the size needed.
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        p.user.resize(size);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, p.user.data(), size, &size)) p.user.clear();
    }
    // Any missing piece leaves ready false, so attributes() returns null.
    if (!p.system || !p.administrators || !p.everyone || p.user.empty()) return;
    PSID user = reinterpret_cast<TOKEN_USER*>(p.user.data())->User.Sid;
    EXPLICIT_ACCESSW entries[] = {
        grant(p.system.get(), GENERIC_ALL, TRUSTEE_IS_WELL_KNOWN_GROUP),
        grant(p.administrators.get(), GENERIC_ALL, TRUSTEE_IS_WELL_KNOWN_GROUP),
        grant(user, GENERIC_ALL, TRUSTEE_IS_USER),
        grant(p.everyone.get(), GENERIC_READ | GENERIC_EXECUTE, TRUSTEE_IS_WELL_KNOWN_GROUP),
    };
    PACL acl = nullptr;
    // With no old list, the new ACL holds exactly these four entries.
    if (SetEntriesInAclW(4, entries, nullptr, &acl) != ERROR_SUCCESS) return;
    p.acl.reset(acl);
    // Protected: the folder's inherited entries do not come back in.
    if (!InitializeSecurityDescriptor(&p.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&p.descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&p.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    p.attributes.nLength = sizeof p.attributes;
    p.attributes.lpSecurityDescriptor = &p.descriptor;
    // Set only after every step has succeeded.
    p.ready = true;
}

RestrictedFileSecurity::~RestrictedFileSecurity() = default;

void* RestrictedFileSecurity::attributes() { return parts_->ready ? &parts_->attributes : nullptr; }

uint32_t addEveryoneFullAccess(const std::u16string& folder) {
    if (!folderExists(folder)) return ERROR_PATH_NOT_FOUND;

    PACL currentAcl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(wc(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &currentAcl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    // Owns the buffer that currentAcl points into, so it must outlive the SetEntriesInAclW call
    // that reads that list.
    LocalPointer descriptorOwner(descriptor);

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    SidPointer everyone = wellKnownSid(world, 1, SECURITY_WORLD_RID);
    if (!everyone) return GetLastError();

    EXPLICIT_ACCESSW entry = grant(everyone.get(), GENERIC_ALL, TRUSTEE_IS_WELL_KNOWN_GROUP);
    // GRANT_ACCESS merges with Everyone's existing rights instead of replacing them, and the entry
    // is inherited by subfolders and files.
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;

    PACL newAcl = nullptr;
    error = SetEntriesInAclW(1, &entry, currentAcl, &newAcl);
    if (error != ERROR_SUCCESS) return error;
    LocalPointer newAclOwner(newAcl);

    std::u16string path = folder;  // the call takes a non-const name
    // Returns the call's own error code, zero on success.
    return SetNamedSecurityInfoW(wc(path.data()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl,
                                 nullptr);
}
