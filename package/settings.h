#pragma once
// The run's settings: everything a package says about its product other than its files,
// read field by field from the inflated settings stream. Names in capitals are the
// registry value names under which an installation records them.
#include <cstdint>
#include <string>
#include <vector>

#include "package/package_types.h"

// A record of the conditional list (its uninstall-data use is flag bit 3).
struct ConditionalRecord {
    std::string name;
    uint8_t type = 0;
    std::string value;
    uint8_t flags = 0;
};

struct FileAssociation {
    uint32_t mode = 0;
    std::string extension, fileType, description, verb, verbCaption, command;
    std::u16string language;
    std::string icon;
};

struct ShortcutRequest {
    std::string target;
    std::string caption;          // UTF-8
    std::string icon;
    std::string arguments;
    std::string workingFolder;
    uint8_t desktop = 0, startMenu = 0, startup = 0;
    std::string folder;
    uint8_t showMode = 0;
    uint8_t permanent = 0;
    bool expandTarget = true;     // package shortcuts always expand their target
    bool quiet = false;
};

// A value written beside the uninstall registration: type 1 string, 2 expandable, 4 number.
struct ExtraUninstallValue {
    std::string name;
    uint8_t type = 0;
    std::string text;
};

// An application to close before installing: mode 0 close, 1 quit, 2 ask, 3 terminate;
// flags bit 0 during installation, bit 1 during uninstallation.
struct AutoCloseApp {
    std::string windowClass, windowTitle, displayName;
    uint8_t mode = 0;
    uint8_t flags = 0;
};

constexpr const char* kConditionalListEnd = "~~THE END~~";
constexpr const char* kAutoCloseListEnd = "~~THE~END~~";
constexpr uint32_t kSettingsEndMark = 0xD3E82B97u;

struct Settings {
    uint64_t ProductFlags = 0;                      // 1: low 32-bit word first
    uint8_t automaticModeOverride = 0;              // 2: 1 on, 2 off, other keep
    std::string TaskbarText;                        // 3
    std::string DisplayTitle;                       // 4
    double TitleSize = 0;                           // 5
    uint32_t pageOption = 0;                        // 6
    uint16_t minimumProgressTime = 0;               // 7: milliseconds
    uint8_t ShortcutMode = 0;                       // 8
    DateTime uninstallerDate;                    // 9
    std::string Publisher;                          // 10
    std::string productName;                        // 11 (DisplayName), or the /n: override
    std::u16string productNameWide;
    std::string productDescription;                 // 12
    std::u16string productDescriptionWide;
    uint8_t Bitness = 0;                            // 13: 0 any, 1 64-bit, 2 32-bit only
    uint8_t sharedFolderRoot = 0;                   // 14
    std::string SharedPath;                         // 15
    std::string portableSharedSubfolder;            // 16
    std::u16string ProductStartMenu;                // 17
    std::string DisplayVersion;                     // 18
    std::u16string DisplayVersionWide;
    std::u16string defaultInstallFolder;            // 19: as stored; the run expands it
    std::u16string ProductRegistry;                 // 20
    std::string registryList;                       // 21
    int32_t BitmapSize = 0;                         // 22
    uint32_t StretchMode = 0;                       // 23
    std::string pageText;                           // 24
    std::vector<std::string> licences;              // 25, 26
    std::vector<std::string> readmes;               // 27, 28
    std::string UninstallSubdir;                    // 29
    std::string infText;                            // 30
    std::string productKeyName;                     // 31
    std::string installFolderRegistryValue;         // 32
    std::u16string welcomeText;                     // 33: placeholders replaced
    uint8_t pagePictureFrame = 0;                   // 34
    uint32_t TitleColor = 0;                        // 35
    uint8_t TitleShadow = 0;                        // 36
    uint8_t TitlePosition = 0;                      // 37
    std::string TitleFont;                          // 38
    uint32_t TopColor = 0;                          // 39
    uint32_t BottomColor = 0;                       // 40
    bool MonoColor = false;
    int32_t bitmapLength = 0;                       // 41
    std::string bitmap;                             // 42
    uint32_t BitmapTPI = 0;
    uint8_t CopyrightPos = 0;                       // 43
    uint32_t CopyrightColor = 0;                    // 44
    double CopyrightSize = 0;                       // 45
    std::u16string CopyrightText;                   // 46
    std::string CopyrightFont;                      // 47
    std::string masterProductKey;                   // 48
    std::string masterProductName;                  // 49
    std::u16string masterProductNameWide;           //    empty: the wide product name
    std::string masterMinimumVersion;               // 50
    std::string uninstallKeyRemark;                 // 51
    std::string desktopIcon;                        // 52: `Desktop Icon.ico`
    std::string preInstallationBatch;               // 53
    std::string postInstallationBatch;              // 54
    std::string installationExitBatch;              // 55
    std::string UninstallBatch1;                    // 56
    std::string UninstallBatch2;                    // 57
    std::string upgradeBatch;                       // 58
    std::string reinstallBatch;                     // 59
    std::string dateRecord;                         // 60: 20 bytes, not acted on
    uint32_t excludedSystems = 0;                   // 61
    uint8_t readArchiveFromFile = 0;                // 62
    std::string openAtEndDocument;                  // 63
    std::string launchAtEndProgram;                 // 64
    std::string secondOpenAtEndDocument;            // 65
    std::string newInstallNotifyURL;                // 66
    std::string upgradeNotifyURL;                   // 67
    std::string downgradeNotifyURL;                 // 68
    std::string reinstallNotifyURL;                 // 69
    std::string NotifyURL;                          // 70
    std::string downgradeQuestionVersion;           // 71
    std::string NoDowngradeBelow;                   // 72
    std::string installationPassword;               // 73
    std::string mustUninstallBelowVersion;          // 74
    std::string firewallList;                       // 75
    int64_t extraDiskSpace = 0;                     // 76
    // 77: welcome, language, licence, readme, choose folder, start menu, progress, summary
    uint32_t pageStyles[8] = {};
    std::string extraUninstallRecord;               // 78
    std::vector<ConditionalRecord> conditionalList; // 79
    std::vector<FileAssociation> associations;      // 80, 81
    std::vector<ShortcutRequest> shortcuts;         // 82, 83
    std::u16string desktopFolderName;               // 84
    std::string rootShortcutCommand;
    std::u16string rootShortcutCaption;
    std::u16string taskbarPinCommand;
    std::vector<ExtraUninstallValue> extraUninstallValues;  // 85, 86
    std::string SupportOffer;                       // 87
    std::string productIcon;                        // 88: product.ico
    std::vector<AutoCloseApp> autoCloseList;        // 89
    std::vector<std::u16string> languages;          // 90, 92
    int32_t stringCount = 0;                        // 91
    std::vector<std::u16string> strings;            // 93: string by string, one per language
    uint32_t endMark = 0;                           // 94
    int currentLanguage = 0;
    std::u16string osName;                          // the running system, for "<os>"

    bool productFlag(int bit) const { return (ProductFlags >> bit & 1) != 0; }
    // Message n in the current language; empty when n or the language is out of range.
    std::u16string messageText(int n) const;
};

// What the run hands the reader besides the stream.
struct SettingsReadOptions {
    std::string productNameOverride;         // from /n:
    std::u16string osName;                   // replaces "<os>"
    // Called after field 6, before the checksum test (the background window).
    void (*afterField6)(const Settings& settings, void* context) = nullptr;
    void* context = nullptr;
};

// Reads fields 1 to 94 with their defaults and conditions. Returns 0 or the code of the
// first failed check: 25 (checksum against `checkWord`), 19, 39, 24, 26, 38, 36, 48, 37,
// 41, 30, 31, 32.
int readSettings(const std::string& stream, uint32_t checkWord, const SettingsReadOptions& options,
                 Settings& out);

// Writes the fields (the builder's side) exactly as readSettings reads them. Derived
// fields (wide copies, MonoColor, defaults) are not written; the counts are taken from
// the vectors and `bitmapLength` from the bitmap.
std::string writeSettings(const Settings& settings);

// Replaces every "<product>", "<description>" and "<os>" (the running system's name, as
// settings.osName holds it), in that order and without regard to case. Folder variables
// are not expanded; callers that need both call this first.
void ExpandProductPlaceholders(std::u16string& text, const Settings& settings);

// The name of the product's Uninstall entry: the package's key name, or the product name
// when that is blank.
std::u16string productKeyName(const Settings& settings);
void ExpandProductPlaceholders(std::string& text, const Settings& settings);

