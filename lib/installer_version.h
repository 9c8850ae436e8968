#pragma once
// The engine's version: a package names it in its header, Install.log and the version
// resource show it. Plain macros so that the resource compiler reads the same numbers.
#define VENTROLO_VERSION_TEXT "33.0.3"
#define VENTROLO_VERSION_NUMBERS 33, 0, 3, 0

#ifndef RC_INVOKED
constexpr const char* kInstallerVersion = VENTROLO_VERSION_TEXT;
constexpr const char16_t* kInstallerVersionWide = u"" VENTROLO_VERSION_TEXT;
#endif
