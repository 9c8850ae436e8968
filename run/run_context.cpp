/*
 * Carries out the run-mode decision and the question helpers declared with RunContext.
 * chooseRunMode fixes automatic mode and points the prompt at the silent or the visible prompt.
 * The helpers build a Question and send it through that prompt, so callers never check automatic
 * mode themselves.
 */
#include "run/run_context.h"

#include "package/messages.h"
#include "package/product_flags.h"

std::u16string RunContext::message(int n) const { return packageMessage(settings, n); }

std::u16string RunContext::messageOr(int n, const std::u16string& fallback) const {
    return packageMessageOr(settings, n, fallback);
}

int RunContext::restartFlagBit() const {
    return uninstalling ? kFlagRestartAfterUninstall : kFlagRestartAfterInstall;
}

// The shift is done on a 64-bit value because the uninstall restart bit, 45, lies beyond 32 bits.
void RunContext::setRestartFlag() { settings.ProductFlags |= uint64_t(1) << restartFlagBit(); }

bool RunContext::restartFlagSet() const { return settings.productFlag(restartFlagBit()); }

void chooseRunMode(RunContext& run, Prompt& visible) {
    // Override 1 forces automatic mode and 2 forces interactive mode; any other value leaves the
    // command line's /a to decide.
    if (run.settings.automaticModeOverride == 1) run.automatic = true;
    else if (run.settings.automaticModeOverride == 2) run.automatic = false;
    else run.automatic = run.commandLine.automatic;
    run.quiet = SilentPrompt(&visible, run.productFlag(kFlagShowErrorsWhenAutomatic));
    run.visiblePrompt = &visible;
    // The silent prompt is the context's own member, so this pointer stays valid for the whole
    // run.
    run.prompt = run.automatic ? static_cast<Prompt*>(&run.quiet) : &visible;
}

void leaveAutomaticMode(RunContext& run) {
    run.automatic = false;
    // Before chooseRunMode has run, no visible prompt is known, so the prompt is left as it is.
    if (run.visiblePrompt) run.prompt = run.visiblePrompt;
}

void showError(RunContext& run, const std::u16string& text, const std::u16string& caption) {
    Question q;
    q.kind = QuestionKind::Error;
    q.text = text;
    q.caption = caption.empty() ? run.messageOr(21, u"Error") : caption;
    run.prompt->ask(q);
}

bool askYesNo(RunContext& run, const std::u16string& text, const std::u16string& caption, bool defaultAnswer) {
    Question q;
    q.kind = QuestionKind::YesNo;
    q.text = text;
    q.caption = caption;
    q.defaultAnswer = defaultAnswer;
    return run.prompt->ask(q);
}

bool askOkCancel(RunContext& run, const std::u16string& text, const std::u16string& caption, bool defaultAnswer) {
    Question q;
    q.kind = QuestionKind::OkCancel;
    q.text = text;
    q.caption = caption;
    q.defaultAnswer = defaultAnswer;
    return run.prompt->ask(q);
}
