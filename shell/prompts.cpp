#include "prompts.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "interrupts.h"
#include "text.h"

namespace shell {

namespace {

AnswerSource source = AnswerSource::None;
std::istream* script = nullptr;

// Reads a line from the terminal, one byte at a time so that nothing after the line is
// taken from the input. False on end of input or Ctrl-C.
bool ReadTerminalLine(std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (Interrupts() > 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

// Echo is off until the scope ends, whatever way it ends.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

bool ReadAnswer(bool secret, std::string& line) {
    if (source == AnswerSource::Terminal) {
        bool ok;
        if (secret) {
            EchoOff quiet;
            ok = ReadTerminalLine(line);
        } else {
            ok = ReadTerminalLine(line);
        }
        if (!ok)
            std::fputc('\n', stderr);
        return ok;
    }
    if (source == AnswerSource::Script && script != nullptr && std::getline(*script, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::fputc('\n', stderr);
        return true;
    }
    std::fputs("(cancelled: no answer)\n", stderr);
    return false;
}

char KeyOf(const std::string& choice) {
    size_t open = choice.find('[');
    return open != std::string::npos && open + 1 < choice.size() ? choice[open + 1] : 0;
}

}  // namespace

void SetAnswerSource(AnswerSource newSource, std::istream* newScript) {
    source = newSource;
    script = newScript;
}

AnswerSource CurrentAnswerSource() {
    return source;
}

bool AskLine(const std::string& prompt, const std::string& fallback, bool secret,
             std::string& answer) {
    std::string shown = prompt;
    if (!fallback.empty() && !secret)
        shown += " [" + Printable(fallback) + "]";
    // The plugin's prompts end in ": " already.
    bool punctuated = !shown.empty() && (shown.back() == ':' || shown.back() == '?');
    std::fprintf(stderr, "%s%s ", shown.c_str(), punctuated ? "" : ":");
    std::fflush(stderr);
    if (!ReadAnswer(secret, answer))
        return false;
    if (answer.empty() && source == AnswerSource::Terminal)
        answer = fallback;
    return true;
}

int AskChoice(const std::string& question, const std::vector<std::string>& choices) {
    std::string keys;
    for (const std::string& choice : choices) {
        keys += keys.empty() ? "" : ", ";
        keys += choice;
    }
    for (;;) {
        std::fprintf(stderr, "%s %s? ", question.c_str(), keys.c_str());
        std::fflush(stderr);
        std::string line;
        if (!ReadAnswer(false, line))
            return -1;
        size_t start = line.find_first_not_of(" \t");
        char key = start != std::string::npos ? line[start] : 0;
        if (key >= 'A' && key <= 'Z')
            key = static_cast<char>(key - 'A' + 'a');
        for (size_t i = 0; i < choices.size(); ++i) {
            if (key != 0 && KeyOf(choices[i]) == key)
                return static_cast<int>(i);
        }
        if (source != AnswerSource::Terminal)
            return -1;
    }
}

void ShowNotice(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s%s%s\n", title.c_str(), title.empty() ? "" : ": ", text.c_str());
    if (source == AnswerSource::Terminal) {
        std::fputs("(press Enter) ", stderr);
        std::fflush(stderr);
        std::string ignored;
        ReadTerminalLine(ignored);
    }
}

}  // namespace shell
