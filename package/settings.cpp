/*
 * Decodes the settings stream into Settings through a ByteReader, in one fixed field order that
 * must not change. The first six fields are read, handed to an optional hook and then checked
 * against the header's check word over the whole stream. Counts and sizes are range-checked, and
 * each failure returns its own code. Names left empty take defaults derived from the product name.
 * Counted and terminated lists come next, then the language-by-text string table and the end mark.
 * messageText and the placeholder functions work on the result.
 */
#include "package/settings.h"

#include "lib/checksum.h"
#include "lib/text.h"
#include "package/byte_reader.h"

namespace {
constexpr int kMaxListRecords = 1000;

bool isBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

void readCopyright(ByteReader& in, Settings& s) {
    // The colour, size, text and font are present only when the position is nonzero.
    s.CopyrightPos = in.u8();
    if (s.CopyrightPos == 0) return;
    s.CopyrightColor = in.u32();
    s.CopyrightSize = in.f64();
    s.CopyrightText = in.text16();
    s.CopyrightFont = in.text8();
}

std::vector<std::string> readBytes32List(ByteReader& in, int32_t count) {
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) list.push_back(in.bytes32());
    return list;
}

// Field 79: records until the name "~~THE END~~"; more than 1,000 is code 38.
int readConditionalList(ByteReader& in, std::vector<ConditionalRecord>& list) {
    for (;;) {
        std::string name = in.text8();
        // The terminator is checked before the limit, so 1,000 records followed by the end are
        // accepted; a 1,001st name returns the code.
        if (name == kConditionalListEnd) return 0;
        // Past the end every record is empty and the terminator never comes.
        if (int(list.size()) == kMaxListRecords || in.overrun()) return 38;
        ConditionalRecord r;
        r.name = std::move(name);
        r.type = in.u8();
        r.value = in.text8();
        r.flags = in.u8();
        list.push_back(std::move(r));
    }
}

// Field 89: records until the first text "~~THE~END~~"; more than 1,000 is code 41.
int readAutoCloseList(ByteReader& in, std::vector<AutoCloseApp>& list) {
    for (;;) {
        std::string windowClass = in.text8();
        if (windowClass == kAutoCloseListEnd) return 0;
        if (int(list.size()) == kMaxListRecords || in.overrun()) return 41;
        AutoCloseApp a;
        a.windowClass = std::move(windowClass);
        a.windowTitle = in.text8();
        a.displayName = in.text8();
        a.mode = in.u8();
        a.flags = in.u8();
        list.push_back(std::move(a));
    }
}

bool inRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }
}  // namespace

int readSettings(const std::string& stream, uint32_t checkWord, const SettingsReadOptions& options,
                 Settings& s) {
    s = Settings{};
    s.osName = options.osName;
    ByteReader in(stream.data(), stream.size());

    s.ProductFlags = in.u64();
    s.automaticModeOverride = in.u8();
    s.TaskbarText = in.bytesV();
    s.DisplayTitle = in.bytesV();
    s.TitleSize = in.f64();
    s.pageOption = in.u32();
    // The hook sees the first six fields before the check word is compared, so it runs even for a
    // stream that fails with 25.
    if (options.afterField6) options.afterField6(s, options.context);
    // The check word covers the whole stream, not only the bytes read so far.
    if (packageChecksum(stream.data(), stream.size()) != checkWord) return 25;

    s.minimumProgressTime = in.u16();
    if (s.minimumProgressTime > 9999) return 19;
    s.ShortcutMode = in.u8();
    s.uninstallerDate = in.date();
    s.Publisher = in.bytesV();
    std::string storedName = in.bytesV();
    // A nonempty override replaces the stored name, and every later default is derived from it.
    s.productName = options.productNameOverride.empty() ? storedName : options.productNameOverride;
    s.productNameWide = ansiToWide(s.productName);
    s.productDescription = in.bytesV();
    if (s.productDescription.empty()) {
        s.productDescription = s.productName;
        s.productDescriptionWide = s.productNameWide;
    } else {
        s.productDescriptionWide = wideCopy(s.productDescription);
    }
    s.Bitness = in.u8();
    s.sharedFolderRoot = in.u8();
    s.SharedPath = in.bytesV();
    // A Publisher of only spaces, tabs, CR or LF counts as absent, so the product name is used
    // instead.
    if (s.SharedPath.empty()) s.SharedPath = isBlank(s.Publisher) ? s.productName : s.Publisher;
    s.portableSharedSubfolder = in.bytesV();
    s.ProductStartMenu = in.text16();
    if (s.ProductStartMenu.empty()) s.ProductStartMenu = s.productNameWide;
    s.DisplayVersion = in.text8();
    s.DisplayVersionWide = wideCopy(s.DisplayVersion);
    s.defaultInstallFolder = in.text16();
    if (s.defaultInstallFolder.empty()) s.defaultInstallFolder = s.productNameWide;
    s.ProductRegistry = in.text16();
    s.registryList = in.text8();
    s.BitmapSize = in.i32();
    if (!inRange(s.BitmapSize, 0, 100)) return 39;
    s.StretchMode = in.u32();
    s.pageText = in.bytes16();

    int32_t licenceCount = in.i32();
    if (!inRange(licenceCount, 0, 20)) return 24;
    s.licences = readBytes32List(in, licenceCount);
    int32_t readmeCount = in.i32();
    if (!inRange(readmeCount, 0, 20)) return 26;
    s.readmes = readBytes32List(in, readmeCount);

    s.UninstallSubdir = in.bytesV();
    s.infText = in.text8();
    s.productKeyName = in.bytesV();
    if (isBlank(s.productKeyName)) s.productKeyName = s.productName;
    s.installFolderRegistryValue = in.text8();
    s.welcomeText = in.text16();
    s.pagePictureFrame = in.u8();
    s.TitleColor = in.u32();
    s.TitleShadow = in.u8();
    s.TitlePosition = in.u8();
    s.TitleFont = in.text8();
    s.TopColor = in.u32();
    s.BottomColor = in.u32();
    s.MonoColor = s.BottomColor == s.TopColor;
    s.bitmapLength = in.i32();
    // A length of zero or less skips both the bitmap and its BitmapTPI field.
    if (s.bitmapLength > 0) {
        s.bitmap = in.bytes(size_t(s.bitmapLength));
        s.BitmapTPI = in.u32();
    }
    readCopyright(in, s);
    // Bit 16 is kFlagMasterProduct; the four master-product fields exist only with it set.
    if (s.productFlag(16)) {
        s.masterProductKey = in.bytesV();
        s.masterProductName = in.bytesV();
        s.masterProductNameWide =
            s.masterProductName.empty() ? s.productNameWide : wideCopy(s.masterProductName);
        s.masterMinimumVersion = in.bytesV();
    }
    s.uninstallKeyRemark = in.bytesV();
    s.desktopIcon = in.bytes32();
    s.preInstallationBatch = in.text8();
    s.postInstallationBatch = in.text8();
    s.installationExitBatch = in.text8();
    s.UninstallBatch1 = in.text8();
    s.UninstallBatch2 = in.text8();
    s.upgradeBatch = in.text8();
    s.reinstallBatch = in.text8();
    s.dateRecord = in.bytes(20);
    s.excludedSystems = in.u32();
    s.readArchiveFromFile = in.u8();
    s.openAtEndDocument = in.text8();
    s.launchAtEndProgram = in.text8();
    s.secondOpenAtEndDocument = in.text8();
    s.newInstallNotifyURL = in.text8();
    s.upgradeNotifyURL = in.text8();
    s.downgradeNotifyURL = in.text8();
    s.reinstallNotifyURL = in.text8();
    s.NotifyURL = in.text8();
    s.downgradeQuestionVersion = in.text8();
    s.NoDowngradeBelow = in.bytes8();
    s.installationPassword = in.text8();
    s.mustUninstallBelowVersion = in.text8();
    s.firewallList = in.text8();
    s.extraDiskSpace = in.i64();
    for (auto& style : s.pageStyles) style = in.u32();
    // Bit 2 is kFlagUninstallable.
    if (s.productFlag(2)) s.extraUninstallRecord = in.bytes32();

    if (int code = readConditionalList(in, s.conditionalList)) return code;

    int32_t associationCount = in.i32();
    if (!inRange(associationCount, 0, kMaxListRecords)) return 36;
    for (int32_t i = 0; i < associationCount; ++i) {
        FileAssociation a;
        a.mode = in.u32();
        a.extension = in.text8();
        a.fileType = in.text8();
        a.description = in.text8();
        a.verb = in.text8();
        a.verbCaption = in.text8();
        a.command = in.text8();
        a.language = in.text16();
        a.icon = in.text8();
        s.associations.push_back(std::move(a));
    }

    int32_t shortcutCount = in.i32();
    if (!inRange(shortcutCount, 0, kMaxListRecords)) return 48;
    for (int32_t i = 0; i < shortcutCount; ++i) {
        ShortcutRequest r;
        r.target = in.text8();
        r.caption = in.text8();
        r.icon = in.text8();
        r.arguments = in.bytesV();
        r.workingFolder = in.text8();
        r.desktop = in.u8();
        r.startMenu = in.u8();
        r.startup = in.u8();
        r.folder = in.text8();
        r.showMode = in.u8();
        r.permanent = in.u8();
        s.shortcuts.push_back(std::move(r));
    }
    s.desktopFolderName = in.text16();
    s.rootShortcutCommand = in.text8();
    s.rootShortcutCaption = in.text16();
    s.taskbarPinCommand = in.text16();

    int32_t valueCount = in.i32();
    if (!inRange(valueCount, 0, kMaxListRecords)) return 37;
    for (int32_t i = 0; i < valueCount; ++i) {
        ExtraUninstallValue v;
        v.name = in.text8();
        v.type = in.u8();
        v.text = in.bytesV();
        s.extraUninstallValues.push_back(std::move(v));
    }
    s.SupportOffer = in.bytes16();
    s.productIcon = in.bytes32();
    if (int code = readAutoCloseList(in, s.autoCloseList)) return code;

    // English, when it appears, becomes the current language; the last match wins.
    int languageCount = in.u8();
    if (!inRange(languageCount, 1, 200)) return 30;
    s.stringCount = in.i32();
    if (!inRange(s.stringCount, 1, 10000)) return 31;
    for (int i = 0; i < languageCount; ++i) {
        s.languages.push_back(in.text16());
        if (s.languages.back() == u"English") s.currentLanguage = i;
    }
    // At most 10,000 × 200 = 2,000,000 texts. They are stored text by text, each text's languages
    // side by side.
    size_t texts = size_t(s.stringCount) * size_t(languageCount);
    // A table cut short leaves empty texts and then no end mark: skip filling them.
    for (size_t i = 0; i < texts && !in.atEnd(); ++i) s.strings.push_back(in.text16());
    // An empty table makes every messageText return empty; the end-mark check after it then
    // settles whether the stream is accepted.
    s.strings.resize(in.atEnd() ? 0 : texts);
    s.endMark = in.u32();
    if (s.endMark != kSettingsEndMark) return 32;

    // Of the fields read, only the welcome text has its placeholders expanded here.
    ExpandProductPlaceholders(s.welcomeText, s);
    return 0;
}

std::u16string Settings::messageText(int n) const {
    if (n < 0 || n >= stringCount || currentLanguage < 0 || currentLanguage >= int(languages.size()))
        return {};
    // With three languages, language 1 and n 2, the index is 2 × 3 + 1 = 7.
    size_t index = size_t(n) * languages.size() + size_t(currentLanguage);
    return index < strings.size() ? strings[index] : std::u16string();
}

void ExpandProductPlaceholders(std::u16string& text, const Settings& s) {
    replaceToken(text, u"<product>", s.productNameWide);
    replaceToken(text, u"<description>", s.productDescriptionWide);
    replaceToken(text, u"<os>", s.osName);
}

// The narrow form replaces the same three tokens in UTF-8 text, using the narrow names and a
// narrowed OS name.
void ExpandProductPlaceholders(std::string& text, const Settings& s) {
    replaceToken(text, u"<product>", s.productName);
    replaceToken(text, u"<description>", s.productDescription);
    replaceToken(text, u"<os>", narrowCopy(s.osName));
}


std::u16string productKeyName(const Settings& s) {
    std::u16string name = wideCopy(s.productKeyName);
    // A stored key name without visible text falls back to the product name.
    if (hasVisibleText(name)) return name;
    // Before the reader derives the wide name (the builder's settings), as it would.
    return s.productNameWide.empty() ? ansiToWide(s.productName) : s.productNameWide;
}
