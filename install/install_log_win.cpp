/*
 * Runs the Windows side of the run's log. AddFailure adds entries to the failure summary, keeping
 * the thread's last error. At the end of the run, FinishInstallLog asks the end-of-run questions
 * when it may. It appends one block to Install.log only when logs are kept or there were failures,
 * and it opens that log only if the block was written. The collection is closed last, whether or
 * not anything was written.
 */
#include "install/install_log.h"

#include <windows.h>
#include <shellapi.h>

#include "install/folder_variables.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/process.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "lib/windows_version.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {

// The message with its one "%s" filled; other '%' characters of a package's text are
// left alone rather than read as format codes.
std::u16string fillPlaceholder(std::u16string text, const std::u16string& value) {
    // Only the first "%s" is replaced; a text without one is returned as it came.
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

// The summary page offers something: one of its optional texts or the log.
bool summaryPageHasOffer(const Settings& s) {
    return !s.openAtEndDocument.empty() || !s.launchAtEndProgram.empty() || !s.secondOpenAtEndDocument.empty() ||
           s.productFlag(kFlagOfferLogView);
}

bool writeLogBlock(const RunContext& run, const std::u16string& path, const std::string& summary, bool reinstall) {
    File log;
    // kOpenAlways creates the log when missing, so size 0 marks a new file.
    if (log.open(path.c_str(), kOpenAlways | kOpenShareRead) != kFileOk) return false;
    int64_t size = log.size();
    if (size < 0) return false;
    if (size > 0) {
        // A log kept by an older installer in code page 1252 becomes UTF-8, once.
        char head[3] = {};
        log.seek(0);
        // A file shorter than three bytes can never count as marked, so it is converted too.
        bool marked = size >= 3 && log.readExact(head, 3) && std::string_view(head, 3) == kUtf8Mark;
        if (!marked) {
            String old;
            log.seek(0);
            if (!log.readWhole(old)) return false;
            std::string converted = upgradeOldLog(old.narrow());
            // The converted text goes back through writeWhole before anything is appended, so the
            // file holds only UTF-8 from here on.
            if (!log.writeWhole(converted.data(), int32_t(converted.size()))) return false;
        }
    }
    if (log.seekFromEnd(0) < 0) return false;
    // The size was taken before the conversion. A new file therefore opens with the mark, and
    // every later block is preceded by the separator.
    std::string_view start = size == 0 ? kUtf8Mark : kLogBlockSeparator;
    bool ok = log.write(start.data(), int32_t(start.size()));

    const RunFolders& folders = run.folders;
    InstallLogHeader header;
    header.productName = folders.productName;
    header.installDate = currentLocalDateTime().format(kInstallLogDatePattern);
    header.registersUninstaller = run.productFlag(kFlagUninstallable);
    header.reinstall = reinstall;
    header.installFolder = folders.installFolder;
    header.productVersion = folders.productVersion;
    header.oldVersion = folders.oldVersion;
    header.operatingSystem = windowsDisplayName();
    std::string text = installLogHeaderText(header);
    ok = ok && log.write(text.data(), int32_t(text.size()));
    // The ok chain short-circuits: after one failed write no later part is written. The file is
    // still closed and false is returned.
    ok = ok && run.log.readCollected([&](const char* data, size_t n) { return log.write(data, int32_t(n)); });

    text = "\r\n";
    // With no failures the block closes with the success caption. Otherwise the ANSI summary is
    // widened and then stored as UTF-8 under the heading.
    if (summary.empty()) {
        text += utf16ToUtf8(run.message(kMessageSuccessCaption)) + "\r\n";
    } else {
        text += kFailureSummaryHeading;
        text += utf16ToUtf8(ansiToWide(summary));
    }
    ok = ok && log.write(text.data(), int32_t(text.size()));
    log.close();
    return ok;
}

}  // namespace

void AddFailure(RunContext& run, std::u16string_view object) {
    LastErrorKeeper keep;
    // The error is read before the message is built, because building it could change the last
    // error.
    DWORD error = GetLastError();
    run.log.addFailureText(run.message(kMessageCannotWrite) + u" " + std::u16string(object) + u"\r\n" +
                           systemErrorMessage(error) + u"\r\n\r\n");
}

void AddFailure(RunContext& run, std::string_view object) {
    LastErrorKeeper keep;
    std::u16string wide = wideCopy(object);
    // wideCopy may overwrite the last error, so it is restored before the wide form reads it.
    SetLastError(keep.error());
    AddFailure(run, std::u16string_view(wide));
}

std::u16string installLogPath(const RunContext& run) {
    std::u16string folder = run.folders.uninstallFolder;
    // With no uninstall folder, the UninstallSubdir setting under the install folder is used, so
    // the path is the same one the block was written to.
    if (folder.empty()) folder = joinFolder(run.folders.installFolder, wideCopy(run.settings.UninstallSubdir));
    return joinFolder(folder, u"Install.log");
}

void FinishInstallLog(RunContext& run, const std::string& summary, bool reinstall, bool interactive) {
    std::u16string path = installLogPath(run);
    bool failures = !summary.empty();
    bool viewAfterwards = false;
    Settings& s = run.settings;
    // No question is asked when the run is automatic. With failures, the yes/no question shows the
    // log's path in place of its "%s".
    if (interactive && !run.automatic) {
        if (failures) {
            std::u16string text = fillPlaceholder(run.message(kMessageViewLogQuestion), path);
            viewAfterwards = askYesNo(run, text, run.message(kMessageViewLogCaption), false);
        } else if (!s.productFlag(kFlagNoFinalMessage)) {
            // This changes ProductFlags itself: when no log will be kept, the summary page cannot
            // offer to view one.
            if (!s.productFlag(kFlagKeepInstallLog)) s.ProductFlags &= ~productFlagMask(kFlagOfferLogView);
            // The summary page is tried only when it has something to offer and no restart
            // follows. When it is not shown, or showSummaryPage returns false, the plain success
            // message takes its place.
            bool page = summaryPageHasOffer(s) && !s.productFlag(kFlagRestartAfterInstall) &&
                        run.prompt->showSummaryPage(run.state.endChoices);
            if (!page) {
                Question q;
                q.kind = QuestionKind::Information;
                q.text = run.message(kMessageSuccess);
                q.caption = run.message(kMessageSuccessCaption);
                run.prompt->ask(q);
            }
        }
    }
    bool written = false;
    if (s.productFlag(kFlagKeepInstallLog) || failures) written = writeLogBlock(run, path, summary, reinstall);
    // The log is opened only when this run's block was written, so a failed write never leads to
    // showing a missing or older log.
    if (viewAfterwards && written) ViewInstallLog(run);
    run.log.CloseCollection();
}

void ViewInstallLog(const RunContext& run) {
    std::u16string path = installLogPath(run);
    std::u16string folder = installerFolder();
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(static_cast<HWND>(run.windows.backgroundWindow), nullptr,
                                                          wc(path), nullptr, folder.empty() ? nullptr : wc(folder),
                                                          SW_SHOWNORMAL));
    // ShellExecuteW reports success with values above 32; anything else falls back to notepad with
    // the path in quotes.
    if (result > 32) return;
    launchProcess(u"notepad.exe \"" + path + u"\"", 0);
}
