#pragma once
// Registry reading and writing in the forms the installer needs: keys named by a root and
// a path, values read up to a character limit, and the 32/64-bit view chosen per call.
#include <cstdint>
#include <optional>
#include <string>

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };
enum class RegistryView { Default, Bits32, Bits64 };

// The value as text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_DWORD as a decimal number),
// cut to maxChars; nothing when the key or the value is missing.
std::optional<std::u16string> readRegistryText(RegistryRoot root, const std::u16string& key,
                                               const std::u16string& value, size_t maxChars = 4096,
                                               RegistryView view = RegistryView::Default);
bool registryKeyExists(RegistryRoot root, const std::u16string& key, RegistryView view = RegistryView::Default);

// "HKLM\Software\X\Value" → root, key "Software\X", value "Value". False for other roots.
bool splitRegistryValuePath(const std::u16string& path, RegistryRoot& root, std::u16string& key, std::u16string& value);
