/*
 * One shared RunFolders, built on the first call.
 */
#include "install/run_folders.h"

RunFolders& runFolders() {
    static RunFolders folders;
    return folders;
}
