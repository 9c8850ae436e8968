/*
 * Runs the package's conditional deletions before placement: each rule flagged 0x4 has its folder
 * variables expanded, its specification turned into files under the installation folder, and each
 * file that meets the rule's condition deleted now, now-or-at-restart or at restart, with the
 * outcome logged.
 */
#include "install/file_deletions.h"

#include "install/file_placement.h"
#include "install/file_specifications.h"
#include "install/folder_variables.h"
#include "install/reboot_operations.h"
#include "lib/text.h"
#include "run/run_context.h"

void deleteFilesBeforeInstalling(RunContext& run) {
    for (const ConditionalRecord& rule : run.settings.conditionalList) {
        if (!(rule.flags & 0x4)) continue;
        std::u16string specification = wideCopy(rule.name);
        ExpandFolderVariables(specification, run.folders);
        Array<FileInformation> files;
        FileSpecificationRequest request;
        request.text = specification;
        request.result = &files;
        request.defaultPath = run.folders.installFolder;
        request.flags = 0x80000000u;
        expandFileSpecifications(request);
        for (int32_t i = 0; i < files.count(); ++i) {
            const FileInformation& file = files[i];
            if (file.isFolder()) continue;
            // Only kinds 1 to 3 compare versions, so only they read the version resource; other
            // kinds pass an empty string.
            std::u16string version = rule.type >= 1 && rule.type <= 3 ? fileVersionString(file.path) : std::u16string();
            // The type is narrowed through int8_t, so a type of 200 arrives as -56, a kind of 0 or
            // less, whose condition holds.
            if (!deletionConditionHolds(int(int8_t(rule.type)), rule.value, version, file.size)) continue;
            // Flag 0x2 wins over 0x1: with both set, the deletion waits for the restart.
            DeleteMode mode = (rule.flags & 0x2) ? DeleteMode::AtRestart
                              : (rule.flags & 0x1) ? DeleteMode::NowOrAtRestart : DeleteMode::Now;
            bool deferred = false;
            // Nothing is logged when deleteFile reports failure.
            if (deleteFile(run, file.path, mode, &deferred)) {
                if (deferred) run.log.LogFormatWide(u"Deleted file: %s (at the next restart)\r\n", file.path.c_str());
                else run.log.LogFormatWide(u"Deleted file: %s\r\n", file.path.c_str());
            }
        }
    }
}
