#pragma once
// Every question and box of a run goes through one prompt, chosen once when the run
// decides whether it is automatic: message boxes (later the wizard pages) in interactive
// runs, a silent prompt that gives each question its default answer in automatic runs.
#include <string>

// MustUninstall: the offer to start the installed version's uninstaller first (accept or cancel).
enum class QuestionKind { Error, Warning, Information, YesNo, OkCancel, RetryCancel, MustUninstall };

struct Question {
    QuestionKind kind = QuestionKind::Information;
    std::u16string text;
    std::u16string caption;
    // What an unattended run answers: Yes, OK or Retry when true.
    bool defaultAnswer = true;
    // The package asks for this one even in automatic mode (the restart question with
    // ProductFlags bit 41).
    bool askWhenAutomatic = false;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    // Shows the question and returns true for Yes, OK or Retry (true for a plain box).
    virtual bool ask(const Question& question) = 0;
    // The summary page with its four end-of-run choices (open document, start program,
    // view log, second document), which it sets. False when this prompt has no such page.
    virtual bool showSummaryPage(bool endChoices[4]) {
        (void)endChoices;
        return false;
    }
};

// Automatic runs: nothing is shown, every question takes its default answer; errors go to
// `visible` only when the package wants them shown (ProductFlags bit 35), and so do the
// questions the package asks for in automatic mode.
class SilentPrompt : public Prompt {
public:
    SilentPrompt(Prompt* visible, bool showErrors) : visible_(visible), showErrors_(showErrors) {}
    bool ask(const Question& question) override {
        bool show = question.askWhenAutomatic || (question.kind == QuestionKind::Error && showErrors_);
        if (show && visible_) return visible_->ask(question);
        return question.defaultAnswer;
    }

private:
    Prompt* visible_;
    bool showErrors_;
};
