/*
 * Shows the progress of searches on standard error, as a bar redrawn in place or as occasional
 * plain lines. The update methods turn their figures into a fraction and two texts, and Show picks
 * the text for the style and drops updates that come too soon. One mutex guards the output, the
 * time of the last display and the flag for a visible bar, so that messages can clear the bar
 * before they write.
 */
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

// Quiet takes precedence; otherwise a terminal gets the bar, and a pipe or file gets lines without
// control codes.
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
    // Show needs a fraction from 0 to 1, or the bar's fill would leave its width. The percentage
    // is cut, not rounded: 199 of 200 shows 99%.
    const double fraction = total > 0 ? std::min(1.0, std::max(0.0, static_cast<double>(done) / total)) : 0.0;
    char figures[96];
    std::snprintf(figures, sizeof figures, "] %3d%% %d/%d, %zu kept", static_cast<int>(fraction * 100.0), done, total,
                  kept);
    const std::string line =
        std::to_string(done) + " of " + std::to_string(total) + " conformers, " + std::to_string(kept) + " kept";
    Show(label, fraction, figures, line, total > 0 && done >= total);
}

void SearchProgress::UpdateMinimization(const std::string& label, unsigned int done, unsigned int most) {
    if (style == Style::Silent) {
        return;
    }
    const double fraction = most > 0 ? std::min(1.0, static_cast<double>(done) / most) : 0.0;
    const std::string figures = "] minimising the input, " + std::to_string(done) + " iterations";
    const std::string line =
        "minimising the input, " + std::to_string(done) + " of at most " + std::to_string(most) + " iterations";
    // Never reported as finished, since `most` is only an upper limit on the iterations.
    Show(label, fraction, figures, line, false);
}

void SearchProgress::Show(const std::string& label, double fraction, const std::string& figures,
                          const std::string& line, bool finished) {
    const std::lock_guard<std::mutex> lock(mutex);
    const Clock::time_point now = Clock::now();
    if (style == Style::Lines) {
        if (now - lastShown < lineInterval) {
            return;
        }
        lastShown = now;
        std::cerr << "velkor: " << label << ": " << line << std::endl;
        return;
    }
    // The last update of a count skips the interval, so the bar does not stop short of 100%.
    if (now - lastShown < barInterval && !finished) {
        return;
    }
    lastShown = now;
    // Rounds to the nearest cell: 45 of 60 gives 0.75 * 30 + 0.5 = 23, hence 23 '#' and 7 '-'.
    const int filled = static_cast<int>(fraction * barWidth + 0.5);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(barWidth - filled), '-');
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

// `write` runs with the mutex held, so it must not call back into this object's locking methods:
// that would deadlock.
void SearchProgress::WithoutBar(const std::function<void()>& write) {
    const std::lock_guard<std::mutex> lock(mutex);
    ClearLocked();
    write();
}

// The caller must hold the mutex. Without a bar on screen nothing is written, which keeps escape
// codes out of the other styles.
void SearchProgress::ClearLocked() {
    if (barShown) {
        std::cerr << "\r\033[K" << std::flush;
        barShown = false;
    }
}

}  // namespace VelkorHost
