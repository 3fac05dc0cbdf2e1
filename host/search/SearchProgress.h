// Progress of the searches on standard error: a bar redrawn in place on a
// terminal, a plain line now and then otherwise, or nothing. Shared by the
// searches of all threads; messages go through it so that they do not tear
// the bar.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace VelkorHost {

class SearchProgress {
public:
    enum class Style { Silent, Bar, Lines };
    // Bar when standard error is a terminal, Lines otherwise; Silent if quiet.
    static Style StyleForStandardError(bool quiet);

    explicit SearchProgress(Style style);
    SearchProgress(const SearchProgress&) = delete;
    SearchProgress& operator=(const SearchProgress&) = delete;
    ~SearchProgress();

    // The search of the molecule `label` is at `done` of `total` with `kept`
    // conformers in its ensemble.
    void Update(const std::string& label, int done, int total, std::size_t kept);
    // The molecule's input is being minimised, `done` of at most `most`
    // iterations (a large molecule takes a while before its search starts).
    void UpdateMinimization(const std::string& label, unsigned int done, unsigned int most);
    // A whole line for standard error, in any style.
    void Message(const std::string& line);
    // Takes the bar off the screen.
    void Clear();
    // Runs `write` (output for the terminal the bar may be on) with the bar
    // off the screen; the next update draws it again.
    void WithoutBar(const std::function<void()>& write);

private:
    using Clock = std::chrono::steady_clock;
    void ClearLocked();
    // A bar or a line: `figures` follow the bar, `line` is the plain text.
    void Show(const std::string& label, double fraction, const std::string& figures, const std::string& line,
              bool finished);

    Style style;
    std::mutex mutex;
    bool barShown = false;
    Clock::time_point lastShown;
};

}  // namespace VelkorHost
