#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace shell {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Columns a UTF-8 text takes, counting every character as one.
size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (unsigned char c : text)
        columns += (c & 0xC0) != 0x80;
    return columns;
}

// The last `columns` characters of text, after "…" when something was cut.
std::string FitName(const std::string& name, size_t columns) {
    if (Columns(name) <= columns)
        return name;
    if (columns <= 1)
        return columns == 1 ? "…" : "";
    size_t keep = columns - 1, start = name.size();
    while (start > 0 && keep > 0) {
        --start;
        if ((static_cast<unsigned char>(name[start]) & 0xC0) != 0x80)
            --keep;
    }
    return "…" + name.substr(start);
}

size_t TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string FormatDuration(double seconds) {
    if (seconds < 0 || seconds > 359999)
        return "--:--";
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::string ProgressLine(const std::string& name, int percent, uint64_t size, uint64_t resumed,
                         double seconds, size_t width) {
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    uint64_t done = size / 100 * static_cast<uint64_t>(percent) +
                    size % 100 * static_cast<uint64_t>(percent) / 100;
    double moved = done > resumed ? static_cast<double>(done - resumed) : 0;
    double rate = seconds > 0 ? moved / seconds : 0;
    std::string left = rate > 0 ? FormatDuration(static_cast<double>(size - done) / rate) : "--:--";
    char head[16];
    std::snprintf(head, sizeof head, "%3d%%", percent);
    std::string tail = std::string("  ") + head + "  " + FormatSize(done) + " / " +
                       FormatSize(size) + "  " + FormatSize(static_cast<uint64_t>(rate)) + "/s  " +
                       left + " left";
    size_t tailColumns = Columns(tail);
    size_t nameColumns = width > tailColumns + 1 ? width - tailColumns - 1 : 0;
    return FitName(name, nameColumns) + tail;
}

std::string SummaryLine(const std::string& name, uint64_t size, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string line = name + "  " + FormatSize(size) + "  " + time;
    if (seconds > 0.05)
        line +=
            "  " + FormatSize(static_cast<uint64_t>(static_cast<double>(size) / seconds)) + "/s";
    return line;
}

void TransferDisplay::Begin(const std::string& name, uint64_t size, uint64_t resumed) {
    active_ = true;
    terminal_ = isatty(STDERR_FILENO) != 0;
    drawn_ = false;
    name_ = name;
    size_ = size;
    resumed_ = resumed < size ? resumed : size;
    percent_ = 0;
    start_ = std::chrono::steady_clock::now();
    lastDraw_ = start_ - kRedrawInterval;
}

void TransferDisplay::Update(int percent) {
    if (!active_)
        return;
    percent_ = percent;
    if (!terminal_)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval)
        return;
    lastDraw_ = now;
    Draw();
}

void TransferDisplay::Draw() {
    std::string line =
        ProgressLine(name_, percent_, size_, resumed_,
                     Seconds(std::chrono::steady_clock::now() - start_), TerminalWidth() - 1);
    std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TransferDisplay::Clear() {
    if (drawn_) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

void TransferDisplay::End(bool done) {
    if (!active_)
        return;
    active_ = false;
    Clear();
    if (done) {
        std::printf("%s\n", SummaryLine(name_, size_ - resumed_,
                                        Seconds(std::chrono::steady_clock::now() - start_))
                                .c_str());
        std::fflush(stdout);
    }
}

}  // namespace shell
