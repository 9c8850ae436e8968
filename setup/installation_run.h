#pragma once
// One installation: opens the package and performs the run's steps in their order.
void runInstallation();
