#pragma once
// Privileges of the process's token.

// Enables the named privilege ("SeShutdownPrivilege", ...) in the process token; false
// when the token cannot be opened or the privilege is not held.
bool enablePrivilege(const char16_t* name);
