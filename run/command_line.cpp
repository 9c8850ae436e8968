/*
 * Parses the installer's command line. argumentsAfterProgram cuts off the program's own path.
 * tokenizeArguments splits the rest on blanks while keeping quoted runs, quotes included, inside
 * one token. parseCommandLine matches each token, after its "/" or "-", against the known atoms
 * without regard to case and fills a CommandLine, stopping at the first unknown token with an
 * error text. usageText turns such a text into the help message.
 */
#include "run/command_line.h"

#include "lib/text.h"

namespace {
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Removes one pair of enclosing double quotes, only when both are there.
std::u16string unquote(std::u16string_view text) {
    // For example, "C:\x" with its quotes becomes C:\x. A single quote character has size 1 and is
    // returned unchanged.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
    return std::u16string(text);
}

std::u16string dropTrailingQuote(std::u16string_view text) {
    // Used where the opening quote has already been consumed as part of a prefix such as R:". Only
    // the last character is dropped, and only when it is a quote.
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
    return std::u16string(text);
}

// Lets a caller pass double quotes inside a quoted argument.
void backquotesToQuotes(std::u16string& text) {
    for (char16_t& c : text) if (c == u'`') c = u'"';
}

// Builds the lines for a /b1, /b2 or /b3 atom. The closing quote is removed, backquotes become
// quotes, the text is narrowed, and each "~~" becomes CRLF. For example, echo a~~echo b gives
// "echo a\r\necho b", and "~~~" gives CRLF followed by one "~".
std::string batchLines(std::u16string_view rest) {
    std::u16string text = dropTrailingQuote(rest);
    backquotesToQuotes(text);
    std::string narrow = wideToAnsi(text);
    std::string out;
    for (size_t i = 0; i < narrow.size(); ++i) {
        if (narrow[i] == '~' && i + 1 < narrow.size() && narrow[i + 1] == '~') {
            out += "\r\n";
            ++i;
        } else {
            out += narrow[i];
        }
    }
    return out;
}

// Reads one token starting at pos (after blanks); returns its end.
size_t tokenEnd(std::u16string_view text, size_t pos) {
    while (pos < text.size() && !isBlank(text[pos])) {
        // A quote jumps to its partner, so blanks inside quotes do not end the token. An unclosed
        // quote runs the token to the end of the text.
        if (text[pos] == u'"') {
            size_t close = text.find(u'"', pos + 1);
            pos = close == std::u16string_view::npos ? text.size() : close + 1;
        } else {
            ++pos;
        }
    }
    return pos;
}

size_t skipBlanks(std::u16string_view text, size_t pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos;
}
}  // namespace

// The program path is the first token, quoted or not. The result starts right after it, so any
// blanks in front of the arguments are kept.
std::u16string_view argumentsAfterProgram(std::u16string_view whole) {
    size_t start = skipBlanks(whole, 0);
    size_t end = tokenEnd(whole, start);
    return whole.substr(end);
}

std::vector<std::u16string> tokenizeArguments(std::u16string_view arguments, size_t maxTokens) {
    std::vector<std::u16string> tokens;
    size_t pos = 0;
    while (tokens.size() < maxTokens) {
        pos = skipBlanks(arguments, pos);
        size_t end = tokenEnd(arguments, pos);
        if (end == pos) break;  // an empty token ends the parsing
        tokens.emplace_back(arguments.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

CommandLineResult parseCommandLine(std::u16string_view arguments) {
    CommandLineResult result;
    CommandLine& cl = result.line;
    for (const std::u16string& token : tokenizeArguments(arguments)) {
        // tokenizeArguments yields no empty tokens, so token[0] always exists.
        if (token[0] != u'/' && token[0] != u'-') {
            result.ok = false;
            result.error = u"Unexpected command line parameter:\r\n" + token;
            return result;
        }
        std::u16string_view atom = std::u16string_view(token).substr(1);
        // A lone "/" or "-" is skipped.
        if (atom.empty()) continue;
        if (equalsIgnoreCase(atom, u"A")) {
            cl.automatic = true;
        } else if (startsWithIgnoreCase(atom, u"D:")) {
            cl.installFolderOverride = unquote(atom.substr(2));
            cl.installFolderOverride8 = narrowCopy(cl.installFolderOverride);
        } else if (startsWithIgnoreCase(atom, u"N:")) {
            cl.productNameOverride = wideToAnsi(unquote(atom.substr(2)));
            cl.productNameOverrideWide = ansiToWide(cl.productNameOverride);
        } else if (startsWithIgnoreCase(atom, u"U")) {
            cl.uninstall = true;
            std::u16string_view rest = atom.substr(1);
            if (!rest.empty() && rest[0] == u':') cl.uninstallProduct = unquote(rest.substr(1));
        } else if (startsWithIgnoreCase(atom, u"R:\"")) {
            cl.launchOnExit = dropTrailingQuote(atom.substr(3));
            backquotesToQuotes(cl.launchOnExit);
        } else if (startsWithIgnoreCase(atom, u"B1:\"")) {
            cl.batchAdditions[0] = batchLines(atom.substr(4));
        } else if (startsWithIgnoreCase(atom, u"B2:\"")) {
            cl.batchAdditions[1] = batchLines(atom.substr(4));
        } else if (startsWithIgnoreCase(atom, u"B3:\"")) {
            cl.batchAdditions[2] = batchLines(atom.substr(4));
        } else if (equalsIgnoreCase(atom, u"MIN")) {
            cl.startMinimized = true;
        } else {
            result.ok = false;
            result.error = u"Illegal command line atom:\r\n" + std::u16string(atom);
            return result;
        }
    }
    return result;
}

std::u16string usageText(std::u16string_view message, std::u16string_view programName) {
    std::u16string text(message);
    text += u"\r\n\r\nUsage:\r\n";
    text += programName;
    text +=
        u" [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"]\r\n\r\n"
        u"/a                  \tAutomatic mode.\r\n"
        u"/d:\"dir\"        \tOverride installation path.\r\n"
        u"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
        u"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
        u"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
        u"/n:\"name\"\tOverride product name.\r\n"
        u"/u:\"name\"\tUninstall product by name.\r\n"
        u"/r:\"program\"\tRun the specified program after a successful installation.";
    return text;
}
