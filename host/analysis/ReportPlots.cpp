/*
 * Builds the plots as SVG strings on fixed canvases. The ladder rounds its energy range up to a
 * whole number of tick steps and maps it to vertical positions; the histogram counts angles into
 * 36 bins and scales its bars to the fullest one. Both format their coordinates through one
 * helper, and the ladder takes its level colours from the cluster palette.
 */
#include "ReportPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VelkorHost {

namespace {

std::string Number(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that gives about five ticks.
double TickStep(double range) {
    // The range must be positive for the logarithm. A range of 12 gives raw 2.4 and power 1; 1 and
    // 2 are too small, so the step is 5.
    const double raw = range / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    // Reached when raw lies above 5 times the power: a range of 30 gives raw 6 and a step of 10.
    return 10.0 * power;
}

}  // namespace

const char* ClusterColor(std::size_t cluster) {
    static const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                          "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    // Colours repeat after ten clusters: cluster 10 looks like cluster 0.
    return palette[cluster % (sizeof palette / sizeof palette[0])];
}

// One pass over the input, so the ampersands of the entities it inserts are not escaped again.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string EnergyLadderSvg(const std::vector<double>& energies, const std::vector<std::size_t>& clusterOf) {
    const double width = 240, height = 300, left = 48, right = 12, top = 12, bottom = 28;
    // Needs at least one energy, as the extremes are dereferenced, and a clusterOf entry for each
    // conformer.
    const double lowest = *std::min_element(energies.begin(), energies.end());
    const double highest = *std::max_element(energies.begin(), energies.end());
    // At least 1 kcal/mol, so that equal energies still give a positive range for TickStep and for
    // the division by span.
    const double range = std::max(highest - lowest, 1.0);
    const double step = TickStep(range);
    const double span = std::ceil(range / step) * step;
    // SVG y grows downwards: the lowest energy lands at 272 and the full span at 12.
    auto y = [&](double relative) { return top + (height - top - bottom) * (1.0 - relative / span); };

    std::string svg = "<svg class=\"ladder\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width, 0) +
                      "\" height=\"" + Number(height, 0) + "\" viewBox=\"0 0 " + Number(width, 0) + " " +
                      Number(height, 0) + "\">";
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(top) + "\" x2=\"" + Number(left) + "\" y2=\"" +
           Number(y(0)) + "\" stroke=\"#444\"/>";
    // The small slack keeps the top tick when repeated addition of a fractional step drifts
    // slightly past span.
    for (double tick = 0.0; tick <= span + 1e-9; tick += step) {
        svg += "<line x1=\"" + Number(left - 4) + "\" y1=\"" + Number(y(tick)) + "\" x2=\"" + Number(left) +
               "\" y2=\"" + Number(y(tick)) + "\" stroke=\"#444\"/><text x=\"" + Number(left - 6) + "\" y=\"" +
               Number(y(tick) + 4) + "\" font-size=\"11\" text-anchor=\"end\">" + Number(tick, step < 1 ? 1 : 0) +
               "</text>";
    }
    svg += "<text x=\"" + Number(left + (width - left - right) / 2) + "\" y=\"" + Number(height - 6) +
           "\" font-size=\"11\" text-anchor=\"middle\">kcal/mol above the lowest</text>";
    for (std::size_t k = 0; k < energies.size(); ++k) {
        const std::string level = Number(y(energies[k] - lowest), 2);
        // Conformers and clusters are 0-based here but counted from 1 in the tooltip.
        svg += "<line class=\"level\" x1=\"" + Number(left + 10) + "\" y1=\"" + level + "\" x2=\"" +
               Number(width - right) + "\" y2=\"" + level + "\" stroke=\"" + ClusterColor(clusterOf[k]) +
               "\" stroke-width=\"1.5\"><title>conformer " + std::to_string(k + 1) + ": " +
               Number(energies[k] - lowest, 2) + " kcal/mol, cluster " + std::to_string(clusterOf[k] + 1) +
               "</title></line>";
    }
    return svg + "</svg>";
}

std::string TorsionHistogramSvg(const std::vector<double>& angles) {
    const int bins = 36;
    std::vector<int> counts(bins, 0);
    for (const double angle : angles) {
        // An angle of -180 falls in bin 0; 180 would give 36 and is clamped into the last bin, 35.
        const int bin = static_cast<int>(std::floor((angle + 180.0) / 10.0));
        ++counts[static_cast<std::size_t>(std::clamp(bin, 0, bins - 1))];
    }
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const double width = 180, base = 56, barWidth = width / bins;
    std::string svg =
        "<svg class=\"torsion\" xmlns=\"http://www.w3.org/2000/svg\" width=\"180\" height=\"70\" "
        "viewBox=\"0 0 180 70\">";
    for (int k = 0; k < bins; ++k) {
        if (counts[static_cast<std::size_t>(k)] == 0) continue;
        // The fullest bin is 54 units tall, just below the top edge; when it holds 8 angles, a bin
        // of 4 gets 27.
        const double h = (base - 2) * counts[static_cast<std::size_t>(k)] / most;
        svg += "<rect x=\"" + Number(k * barWidth, 2) + "\" y=\"" + Number(base - h, 2) + "\" width=\"" +
               Number(barWidth - 0.5, 2) + "\" height=\"" + Number(h, 2) + "\" fill=\"#2c7fb8\"><title>" +
               std::to_string(k * 10 - 180) + " to " + std::to_string(k * 10 - 170) +
               " degrees: " + std::to_string(counts[static_cast<std::size_t>(k)]) + "</title></rect>";
    }
    svg += "<line x1=\"0\" y1=\"" + Number(base) + "\" x2=\"" + Number(width) + "\" y2=\"" + Number(base) +
           "\" stroke=\"#444\"/>";
    for (const int mark : {-180, -90, 0, 90, 180}) {
        const double x = (mark + 180) / 360.0 * width;
        // The outer labels are anchored inwards, since centred on x 0 and 180 they would be cut
        // off by the view box.
        const char* anchor = mark == -180 ? "start" : mark == 180 ? "end" : "middle";
        svg += "<text x=\"" + Number(x) + "\" y=\"68\" font-size=\"9\" text-anchor=\"" + anchor + "\">" +
               std::to_string(mark) + "</text>";
    }
    return svg + "</svg>";
}

}  // namespace VelkorHost
