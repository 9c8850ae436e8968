#include "install/file_deletions.h"

#include "install/file_placement.h"
#include "install/file_specifications.h"
#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "install/run_folders.h"
#include "lib/text.h"
#include "package/settings.h"

void deleteFilesBeforeInstalling() {
    for (const ConditionalRecord& rule : settings().conditionalList) {
        if (!(rule.flags & 0x4)) continue;
        std::u16string specification = wideCopy(rule.name);
        ExpandFolderVariables(specification);
        Array<FileInformation> files;
        FileSpecificationRequest request;
        request.text = specification;
        request.result = &files;
        request.defaultPath = runFolders().installFolder;
        request.flags = 0x80000000u;
        expandFileSpecifications(request);
        for (int32_t i = 0; i < files.count(); ++i) {
            const FileInformation& file = files[i];
            if (file.isFolder()) continue;
            std::u16string version = rule.type >= 1 && rule.type <= 3 ? fileVersionString(file.path) : std::u16string();
            if (!deletionConditionHolds(int(int8_t(rule.type)), rule.value, version, file.size)) continue;
            DeleteMode mode = (rule.flags & 0x2) ? DeleteMode::AtRestart
                              : (rule.flags & 0x1) ? DeleteMode::NowOrAtRestart : DeleteMode::Now;
            bool deferred = false;
            if (deleteFile(file.path, mode, &deferred)) {
                if (deferred) LogFormatWide(u"Deleted file: %s (at the next restart)\r\n", file.path.c_str());
                else LogFormatWide(u"Deleted file: %s\r\n", file.path.c_str());
            }
        }
    }
}
