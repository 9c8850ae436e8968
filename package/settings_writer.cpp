// The builder's side of the settings stream, field for field the order readSettings reads.
#include "package/byte_reader.h"
#include "package/settings.h"

std::string writeSettings(const Settings& s) {
    ByteWriter out;
    out.u64(s.ProductFlags);
    out.u8(s.automaticModeOverride);
    out.bytesV(s.TaskbarText);
    out.bytesV(s.DisplayTitle);
    out.f64(s.TitleSize);
    out.u32(s.pageOption);
    out.u16(s.minimumProgressTime);
    out.u8(s.ShortcutMode);
    out.date(s.uninstallerDate);
    out.bytesV(s.Publisher);
    out.bytesV(s.productName);
    out.bytesV(s.productDescription);
    out.u8(s.Bitness);
    out.u8(s.sharedFolderRoot);
    out.bytesV(s.SharedPath);
    out.bytesV(s.portableSharedSubfolder);
    out.text16(s.ProductStartMenu);
    out.text8(s.DisplayVersion);
    out.text16(s.defaultInstallFolder);
    out.text16(s.ProductRegistry);
    out.text8(s.registryList);
    out.i32(s.BitmapSize);
    out.u32(s.StretchMode);
    out.bytes16(s.pageText);
    // Licences and readmes are each preceded by their count, so an empty vector writes only a
    // zero.
    out.i32(int32_t(s.licences.size()));
    for (const auto& text : s.licences) out.bytes32(text);
    out.i32(int32_t(s.readmes.size()));
    for (const auto& text : s.readmes) out.bytes32(text);
    out.bytesV(s.UninstallSubdir);
    out.text8(s.infText);
    out.bytesV(s.productKeyName);
    out.text8(s.installFolderRegistryValue);
    out.text16(s.welcomeText);
    out.u8(s.pagePictureFrame);
    out.u32(s.TitleColor);
    out.u8(s.TitleShadow);
    out.u8(s.TitlePosition);
    out.text8(s.TitleFont);
    out.u32(s.TopColor);
    out.u32(s.BottomColor);
    // The length comes from the bitmap itself. When it is zero, neither the image bytes nor
    // BitmapTPI follow.
    out.i32(int32_t(s.bitmap.size()));
    if (!s.bitmap.empty()) {
        out.raw(s.bitmap);
        out.u32(s.BitmapTPI);
    }
    out.u8(s.CopyrightPos);
    if (s.CopyrightPos != 0) {
        out.u32(s.CopyrightColor);
        out.f64(s.CopyrightSize);
        out.text16(s.CopyrightText);
        out.text8(s.CopyrightFont);
    }
    // Bits 16 and 2 of ProductFlags gate optional fields. ProductFlags is written first, so the
    // reader knows the bits before it reaches these fields.
    if (s.productFlag(16)) {
        out.bytesV(s.masterProductKey);
        out.bytesV(s.masterProductName);
        out.bytesV(s.masterMinimumVersion);
    }
    out.bytesV(s.uninstallKeyRemark);
    out.bytes32(s.desktopIcon);
    for (const std::string* batch : {&s.preInstallationBatch, &s.postInstallationBatch,
                                     &s.installationExitBatch, &s.UninstallBatch1, &s.UninstallBatch2,
                                     &s.upgradeBatch, &s.reinstallBatch})
        out.text8(*batch);
    // Field 60 has a fixed width of 20 bytes. resize pads a shorter record with zero bytes or cuts
    // a longer one, so the fields after it keep their position.
    std::string dateRecord = s.dateRecord;
    dateRecord.resize(20);
    out.raw(dateRecord);
    out.u32(s.excludedSystems);
    out.u8(s.readArchiveFromFile);
    for (const std::string* text : {&s.openAtEndDocument, &s.launchAtEndProgram, &s.secondOpenAtEndDocument,
                                    &s.newInstallNotifyURL, &s.upgradeNotifyURL, &s.downgradeNotifyURL,
                                    &s.reinstallNotifyURL, &s.NotifyURL, &s.downgradeQuestionVersion})
        out.text8(*text);
    out.bytes8(s.NoDowngradeBelow);
    out.text8(s.installationPassword);
    out.text8(s.mustUninstallBelowVersion);
    out.text8(s.firewallList);
    // The cast keeps the bit pattern, so a negative value such as -1 is written as all ones.
    out.u64(uint64_t(s.extraDiskSpace));
    for (uint32_t style : s.pageStyles) out.u32(style);
    if (s.productFlag(2)) out.bytes32(s.extraUninstallRecord);

    // The conditional list carries no count. The reader stops at the record whose name is the end
    // text written below.
    for (const auto& r : s.conditionalList) {
        out.text8(r.name);
        out.u8(r.type);
        out.text8(r.value);
        out.u8(r.flags);
    }
    out.text8(kConditionalListEnd);

    out.i32(int32_t(s.associations.size()));
    for (const auto& a : s.associations) {
        out.u32(a.mode);
        for (const std::string* t : {&a.extension, &a.fileType, &a.description, &a.verb, &a.verbCaption, &a.command})
            out.text8(*t);
        out.text16(a.language);
        out.text8(a.icon);
    }
    out.i32(int32_t(s.shortcuts.size()));
    // expandTarget and quiet are not part of the stream.
    for (const auto& r : s.shortcuts) {
        out.text8(r.target);
        out.text8(r.caption);
        out.text8(r.icon);
        out.bytesV(r.arguments);
        out.text8(r.workingFolder);
        out.u8(r.desktop);
        out.u8(r.startMenu);
        out.u8(r.startup);
        out.text8(r.folder);
        out.u8(r.showMode);
        out.u8(r.permanent);
    }
    out.text16(s.desktopFolderName);
    out.text8(s.rootShortcutCommand);
    out.text16(s.rootShortcutCaption);
    out.text16(s.taskbarPinCommand);
    out.i32(int32_t(s.extraUninstallValues.size()));
    for (const auto& v : s.extraUninstallValues) {
        out.text8(v.name);
        out.u8(v.type);
        out.bytesV(v.text);
    }
    out.bytes16(s.SupportOffer);
    out.bytes32(s.productIcon);
    // The auto-close list has no count either and ends with its own end text, which differs from
    // the conditional list's.
    for (const auto& a : s.autoCloseList) {
        out.text8(a.windowClass);
        out.text8(a.windowTitle);
        out.text8(a.displayName);
        out.u8(a.mode);
        out.u8(a.flags);
    }
    out.text8(kAutoCloseListEnd);

    // The language count is written as one byte, followed by the number of strings per language.
    out.u8(uint8_t(s.languages.size()));
    out.i32(s.stringCount);
    for (const auto& name : s.languages) out.text16(name);
    // Exactly stringCount times the number of languages strings are written, with empty ones
    // padding any shortfall. For example, 3 strings and 2 languages write 6 entries; if strings
    // holds 4, the last 2 are empty.
    for (size_t i = 0; i < size_t(s.stringCount) * s.languages.size(); ++i)
        out.text16(i < s.strings.size() ? s.strings[i] : std::u16string());
    // An end mark of 0 is replaced by kSettingsEndMark, so a default-constructed Settings still
    // ends with the expected mark.
    out.u32(s.endMark ? s.endMark : kSettingsEndMark);
    return out.buffer();
}
