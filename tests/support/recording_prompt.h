#pragma once
// A prompt for tests: it records every question with its kind, caption and text, answers
// from a queue (then with `defaultAnswer`), and counts the summary pages it showed.
#include <deque>
#include <string>
#include <vector>

#include "lib/text.h"
#include "run/prompt.h"

class RecordingPrompt : public Prompt {
public:
    bool ask(const Question& question) override {
        asked.push_back(question);
        if (answers.empty()) return defaultAnswer;
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool showSummaryPage(bool endChoices[4]) override {
        if (!hasSummaryPage) return false;
        ++summaryPages;
        for (int i = 0; i < 4; ++i) endChoices[i] = summaryChoices[i];
        return true;
    }

    // "caption|text" of each question, UTF-8, for compact expectations.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Question& q : asked) out.push_back(utf16ToUtf8(q.caption) + "|" + utf16ToUtf8(q.text));
        return out;
    }

    std::vector<Question> asked;
    std::deque<bool> answers;
    bool defaultAnswer = false;
    bool hasSummaryPage = false;
    bool summaryChoices[4] = {};
    int summaryPages = 0;
};
