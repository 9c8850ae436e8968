#pragma once
// Command-line grammar of the installer: at most 20 tokens, each "/atom" or "-atom".
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    bool automatic = false;
    bool uninstall = false;
    bool startMinimized = false;
    std::u16string uninstallProduct;
    std::u16string installFolderOverride;
    std::string installFolderOverride8;      // narrow copy by the narrow-text convention
    std::string productNameOverride;         // ANSI code page, '?' for what it cannot hold
    std::u16string productNameOverrideWide;
    std::u16string launchOnExit;
    std::string batchAdditions[3];           // Pre-Installation, Post-Installation, Installation-Exit
};

struct CommandLineResult {
    bool ok = true;
    std::u16string error;                    // the usage message when !ok
    CommandLine line;
};

// The part of a whole process command line after the program's own path.
std::u16string_view argumentsAfterProgram(std::u16string_view whole);

// Splits into tokens; a quoted part keeps its quotes and may hold blanks.
// Stops after maxTokens or at the end of the text.
std::vector<std::u16string> tokenizeArguments(std::u16string_view arguments, size_t maxTokens = 20);

CommandLineResult parseCommandLine(std::u16string_view arguments);

// The usage text with the message and the program's file name filled in.
std::u16string usageText(std::u16string_view message, std::u16string_view programName);
