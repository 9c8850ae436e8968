#pragma once
// Damaged installers for tests: each kind of damage that a file can carry, made from a
// good installer, named by the code (or stop) the engine must answer it with.
#include <string>
#include <vector>

struct Corruption {
    const char* name;     // unique, e.g. "44-count-3"
    int code;             // expected corrupt-package code, kNoInstallationData or kVersionMismatch
    const char* what;
};

// Every damage this module can make.
const std::vector<Corruption>& corruptions();

// Applies the named damage to a good installer. False with a reason when the name is
// unknown or the installer does not suit it (for example no file entries).
bool corruptInstaller(const std::string& name, std::string& exe, std::string& error);
