#include "uninstall/uninstaller.h"

#include "lib/wide_format.h"
#include "run/run_context.h"

// Uninstallation is not built yet. It must never look like success: say so and report
// the uninstallation as not completed.
bool runUninstaller(RunContext& run, const std::u16string& product) {
    run.uninstalling = true;
    Question q;
    q.kind = QuestionKind::Error;
    q.text = formatWide(u"Uninstalling \"%s\" is not supported by this version of Ventrolo Setup.\r\nNothing was removed.",
                        product.c_str());
    q.caption = u"Error";
    run.prompt->ask(q);
    return false;
}

void uninstallCompleted(RunContext&, const std::u16string&) {}
