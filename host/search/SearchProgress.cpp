#include "SearchProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace VelkorHost {

namespace {

// How often the bar is redrawn, and how often a plain line is printed.
constexpr std::chrono::milliseconds barInterval(100);
constexpr std::chrono::seconds lineInterval(5);
constexpr int barWidth = 30;

}  // namespace

SearchProgress::Style SearchProgress::StyleForStandardError(bool quiet) {
    if (quiet) {
        return Style::Silent;
    }
    return isatty(STDERR_FILENO) ? Style::Bar : Style::Lines;
}

SearchProgress::SearchProgress(Style style_) : style(style_), lastShown(Clock::now()) {}

SearchProgress::~SearchProgress() { Clear(); }

void SearchProgress::Update(const std::string& label, int done, int total, std::size_t kept) {
    if (style == Style::Silent) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    const Clock::time_point now = Clock::now();
    const bool finished = total > 0 && done >= total;
    if (style == Style::Lines) {
        if (now - lastShown < lineInterval) {
            return;
        }
        lastShown = now;
        std::cerr << "velkor: " << label << ": " << done << " of " << total << " conformers, " << kept << " kept"
                  << std::endl;
        return;
    }
    if (now - lastShown < barInterval && !finished) {
        return;
    }
    lastShown = now;
    const double fraction = total > 0 ? std::min(1.0, std::max(0.0, static_cast<double>(done) / total)) : 0.0;
    const int filled = static_cast<int>(fraction * barWidth + 0.5);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(barWidth - filled), '-');
    char figures[96];
    std::snprintf(figures, sizeof figures, "] %3d%% %d/%d, %zu kept", static_cast<int>(fraction * 100.0), done, total,
                  kept);
    // \r and "erase line" redraw the bar in place.
    std::cerr << "\r\033[K" << label << " [" << bar << figures << std::flush;
    barShown = true;
}

void SearchProgress::Message(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex);
    ClearLocked();
    std::cerr << line << std::endl;
}

void SearchProgress::Clear() {
    const std::lock_guard<std::mutex> lock(mutex);
    ClearLocked();
}

void SearchProgress::WithoutBar(const std::function<void()>& write) {
    const std::lock_guard<std::mutex> lock(mutex);
    ClearLocked();
    write();
}

void SearchProgress::ClearLocked() {
    if (barShown) {
        std::cerr << "\r\033[K" << std::flush;
        barShown = false;
    }
}

}  // namespace VelkorHost
