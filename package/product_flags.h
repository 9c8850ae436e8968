#pragma once
// The bits of the two option words of a package that the engine acts on: ProductFlags
// (64 bits, settings stream) and ProductFlags2 (32 bits, package header). Bits count
// from 0, the lowest.
#include <cstdint>

enum ProductFlag : int {
    kFlagMustUninstallOlder = 0,          // with kFlagUninstallable: field 74 forces an uninstall first
    kFlagLogEveryFile = 1,                // the log names every placed file ("name >>> target")
    kFlagUninstallable = 2,               // detection, uninstaller, Uninstall entry, Uninstall.DAT
    kFlagAskBeforeFontRemoval = 4,
    kFlagCompressedBlocks = 5,
    kFlagKeepInstallLog = 6,
    kFlagChooseFolderPage = 7,
    kFlagSingleInstance = 8,
    kFlagRemoveInstallFolderTree = 10,
    kFlagReplaceAnyFileAtRestart = 11,
    kFlagEditSearchPath = 12,
    kFlagRestartAfterInstall = 14,
    kFlagBackgroundBitmap = 15,
    kFlagMasterProduct = 16,
    kFlagAskBeforeSharedRemoval = 17,
    kFlagVerifyWrittenFiles = 18,
    kFlagOverwriteProtectedFiles = 19,
    kFlagNoFinalMessage = 22,
    kFlagHidePreInstallationBatch = 23,
    kFlagHidePostInstallationBatch = 24,
    kFlagHideInstallationExitBatch = 25,
    kFlagNoExistingInstallQuestion = 28,
    kFlagNoBackgroundWindow = 29,
    kFlagConfirmFolder = 31,
    kFlagCheckStubIntegrity = 32,
    kFlagStartMenuPage = 34,
    kFlagShowErrorsWhenAutomatic = 35,
    kFlagCompareVersions = 36,
    kFlagRefuseNetworkFolders = 37,
    kFlagAskRestartWhenAutomatic = 41,
    kFlagNoWelcomePage = 43,
    kFlagAskBeforeOlderInstall = 44,
    kFlagRestartAfterUninstall = 45,
    kFlagHideFileNames = 49,
    kFlagGrantFolderRights = 50,
    kFlagKeepInstallLogAtUninstall = 54,
    kFlagRefuseRemovableDrives = 55,
    kFlagNoUninstallOnRemovable = 56,
    kFlagOfferLogView = 57,
    kFlagHideUpgradeBatch = 60,
    kFlagHideReinstallBatch = 61,
    kFlagGrantSharedFolderRights = 62,
};

constexpr uint64_t productFlagMask(ProductFlag bit) { return uint64_t(1) << bit; }

// ProductFlags2, by mask.
enum ProductFlag2 : uint32_t {
    kFlag2ReinstallBatchOnlySameVersion = 0x1,
    kFlag2RestorePoint = 0x2,
    kFlag2NoPackageInUninstaller = 0x20,
    kFlag2NamePreInstallationBatch = 0x40,
    kFlag2NamePostInstallationBatch = 0x80,
    kFlag2NameUpgradeBatch = 0x100,
    kFlag2NameReinstallBatch = 0x200,
    kFlag2NewerSystemsOnly = 0x400,
    kFlag2NoStartMenuOnRemovable = 0x800,
    kFlag2Enciphered = 0x1000,
    kFlag2RecordInstallFolderValue = 0x2000,
    kFlag2AsciiFolderOnly = 0x10000,
};
