// The progress of one file: a line redrawn in place on a terminal, a summary line when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace shell {

std::string FormatSize(uint64_t bytes);
std::string FormatDuration(double seconds);
// name, percent, bytes done of size, rate and time left, fitted into width columns.
// The rate counts what moved since the start, after the `resumed` bytes that were there.
std::string ProgressLine(const std::string& name, int percent, uint64_t size, uint64_t resumed,
                         double seconds, size_t width);
std::string SummaryLine(const std::string& name, uint64_t size, double seconds);

class TransferDisplay {
  public:
    // Bars are drawn only when the standard error is a terminal.
    void Begin(const std::string& name, uint64_t size, uint64_t resumed = 0);
    // From the progress callback; redraws at most four times a second.
    void Update(int percent);
    // Takes the bar off the screen for a message or a question; the next update draws it
    // again.
    void Clear();
    // Clears the bar; with done, the summary line goes to the standard output.
    void End(bool done);

  private:
    void Draw();
    bool active_ = false;
    bool terminal_ = false;  // the standard error is a terminal (asked once per transfer)
    bool drawn_ = false;
    std::string name_;
    uint64_t size_ = 0;
    uint64_t resumed_ = 0;
    int percent_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace shell
