#pragma once
#include <string_view>

// Compares two version texts: runs of digits are numbers compared in turn (a dot at the
// very start counts as a leading 0); a list that ends first is smaller; equal lists are
// decided by the last letter met. Returns <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);
