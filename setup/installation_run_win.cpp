#include "setup/installation_run.h"

// Opens the package: section, header, settings (package/container).
void openPackage();

void runInstallation() {
    openPackage();
}
