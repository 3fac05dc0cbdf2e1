/*
 * Writes an HTML report on conformer ensembles to a stream, piece by piece. The constructor emits
 * the head with styles and viewer library, Add computes and writes one section per molecule, and
 * Finish writes the index and the page script, so the calls must come in that order. Add obtains
 * the RMS matrix, clusters it, and derives the heatmap, labels, plots and table from the result.
 * Conformers are identified by their position in the molecule throughout, which links the matrix,
 * energies, items and coordinates. The growing index supplies the section anchors that Finish
 * links to.
 */
#include "EnsembleReport.h"

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/PeriodicTable.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>

#include "MoleculeAligner.h"
#include "MoleculeConversion.h"
#include "ReportPlots.h"
#include "RmsMatrix.h"
#include <velkor/CFindTorsions.h>

namespace VelkorHost {

// The viewer library (3Dmol.js) and the page's own script and styles,
// compiled in from their files.
extern const char viewerLibrary[];
extern const char reportScript[];
extern const char reportStyles[];

namespace {

std::string Fixed(double value, int decimals) {
    // Text beyond 31 characters is cut off by snprintf, which still terminates it.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each started group of three bytes becomes four characters, so 4 bytes need 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        const unsigned int a = bytes[k];
        const unsigned int b = k + 1 < bytes.size() ? bytes[k + 1] : 0;
        const unsigned int c = k + 2 < bytes.size() ? bytes[k + 2] : 0;
        // Missing bytes at the end count as zero here, and padding replaces their characters
        // below. The single byte 255 gives the six-bit values 63 and 48 and thus "/w==".
        const unsigned int triple = (a << 16) | (b << 8) | c;
        text += alphabet[(triple >> 18) & 63];
        text += alphabet[(triple >> 12) & 63];
        text += k + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=';
        text += k + 2 < bytes.size() ? alphabet[triple & 63] : '=';
    }
    return text;
}

// JSON inside a <script> element: "</" would end the element.
std::string ScriptJson(const nlohmann::json& value) {
    std::string text = value.dump();
    // A backslash goes before the slash, an escape that JSON reads back as a plain slash, so the
    // data is unchanged. The replacement is three characters long, hence the search resumes three
    // further on.
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3)) {
        text.replace(at, 2, "<\\/");
    }
    return text;
}

// Signed dihedral angle about the b-c axis, in degrees from -180 to 180. It is the angle between
// the normals of the planes a-b-c and b-c-d, with the sign taken along the axis.
double Dihedral(const RDGeom::Point3D& a, const RDGeom::Point3D& b, const RDGeom::Point3D& c,
                const RDGeom::Point3D& d) {
    const RDGeom::Point3D b1 = b - a, b2 = c - b, b3 = d - c;
    const RDGeom::Point3D n1 = b1.crossProduct(b2), n2 = b2.crossProduct(b3);
    const double x = n1.dotProduct(n2);
    // The division by the axis length puts y on the same scale as x: they are the sine and cosine
    // times the same product of normal lengths. For a = (1,0,0), b = (0,0,0), c = (0,0,1), d =
    // (0,1,1), x is 0 and y is 1, which gives 90 degrees.
    const double y = n1.crossProduct(n2).dotProduct(b2) / b2.length();
    return std::atan2(y, x) * 180.0 / M_PI;
}

struct Torsion {
    std::string label;
    std::vector<double> angles;
};

// The rotatable torsions (as velkor torsions finds them) at every conformer.
std::vector<Torsion> Torsions(const RDKit::ROMol& molecule) {
    // The torsions are looked for once, in the first conformer, and then measured in all of them,
    // so every Torsion has one angle per conformer in the same order. The molecule must have at
    // least one conformer, which Add checks beforehand.
    Miravel::ConformerStructure structure =
        ToStructure(molecule, static_cast<int>((*molecule.beginConformers())->getId()));
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    std::vector<Torsion> torsions;
    const RDKit::PeriodicTable& table = *RDKit::PeriodicTable::getTable();
    for (const Miravel::ConformerTorsion& found : structure.Torsions()) {
        // These atom ids start at 1 while RDKit indices start at 0, hence the subtractions below.
        // The label keeps the 1-based ids: a chain of four carbons with ids 1 to 4 reads
        // "C1-C2-C3-C4".
        const int ids[4] = {found.Atom1(), found.Atom2(), found.Atom3(), found.Atom4()};
        Torsion torsion;
        for (int k = 0; k < 4; ++k) {
            const unsigned int index = static_cast<unsigned int>(ids[k] - 1);
            torsion.label += (k ? "-" : "") + table.getElementSymbol(molecule.getAtomWithIdx(index)->getAtomicNum()) +
                             std::to_string(ids[k]);
        }
        for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
            const auto position = [&](int k) {
                return (*conformer)->getAtomPos(static_cast<unsigned int>(ids[k] - 1));
            };
            torsion.angles.push_back(Dihedral(position(0), position(1), position(2), position(3)));
        }
        torsions.push_back(std::move(torsion));
    }
    return torsions;
}

// Every conformer superposed onto the first over the heavy atoms, for the
// viewer: x, y, z of every atom.
std::vector<std::vector<double>> ViewerCoordinates(const RDKit::ROMol& molecule, std::vector<std::string>& printed) {
    // The superposition works on a copy, so the caller's molecule keeps its coordinates.
    RDKit::ROMol moved(molecule);
    AlignOptions options;
    options.heavyOnly = true;
    std::unique_ptr<MoleculeAligner> aligner;
    // A lone conformer has nothing to be superposed onto. The aligner then stays null, as it does
    // after a failed construction, and the loop below takes the positions as they are.
    if (moved.getNumConformers() > 1) {
        try {
            aligner = std::make_unique<MoleculeAligner>(moved, options,
                                                        static_cast<int>((*moved.beginConformers())->getId()), printed);
        } catch (const std::exception&) {
            // Too few atoms to superpose (water): shown where they stand.
        }
    }
    std::vector<std::vector<double>> coordinates;
    for (auto conformer = moved.beginConformers(); conformer != moved.endConformers(); ++conformer) {
        const int id = static_cast<int>((*conformer)->getId());
        // The probe is the same molecule as the reference, so the reference's own atoms serve as
        // the match and no matching is needed. This must precede the reading of the positions
        // below.
        if (aligner) aligner->AlignMatched(moved, aligner->ReferenceAtoms(), id, true, printed);
        std::vector<double> xyz;
        for (const RDGeom::Point3D& p : (*conformer)->getPositions()) {
            // Three decimals keep the JSON in the page short: 1.23456 becomes 1.235.
            for (const double v : {p.x, p.y, p.z}) xyz.push_back(std::round(v * 1000.0) / 1000.0);
        }
        coordinates.push_back(std::move(xyz));
    }
    return coordinates;
}

}  // namespace

ReportWriter::ReportWriter(std::ostream& out_, const std::string& heading, const ReportSettings& settings_)
    : out(out_), settings(settings_) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << EscapeHtml(heading)
        << "</title>\n<style>\n"
        << reportStyles << "</style>\n<script>\n"
        << viewerLibrary << "\n</script>\n</head>\n<body>\n<header class=\"report\"><h1>" << EscapeHtml(heading)
        << "</h1></header>\n";
}

// The matrix, clusters, coordinates and torsions are computed before the first output, so an
// exception from any of them leaves no half-written section. Energies, if given, must have one
// entry per conformer, since they are indexed by conformer position.
void ReportWriter::Add(const ReportEnsemble& ensemble, std::vector<std::string>& printed) {
    const RDKit::ROMol& molecule = *ensemble.molecule;
    const std::size_t n = molecule.getNumConformers();
    if (n == 0) {
        throw std::runtime_error("the molecule has no conformers");
    }
    // Conformer ids need not be 0 to n - 1. The list maps a matrix index to its id, and its order
    // is the one all later loops over k rely on.
    std::vector<int> ids;
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        ids.push_back(static_cast<int>((*conformer)->getId()));
    }
    AlignOptions options;
    options.heavyOnly = true;
    const RmsMatrix matrix = ConformerRmsMatrix(molecule, ids, options, settings.threads, printed);
    Clusters clusters = ClusterConformers(matrix, settings.threshold, settings.linkage);
    // Must come before the cluster order is read off below, because it rearranges members within
    // the clusters.
    if (!ensemble.energies.empty()) {
        PutLowestEnergyFirst(clusters, ensemble.energies);
    }
    // Two views of the clustering: `order` lists the conformers cluster by cluster, and
    // `clusterOf` gives the cluster of a conformer. Clusters {2, 0} and {1} give the order 2, 0,
    // 1, the lookup 0, 1, 0 and the sizes 2, 1.
    std::vector<std::size_t> clusterOf(n), order;
    std::vector<std::size_t> sizes;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        for (const std::size_t member : clusters[c]) {
            clusterOf[member] = c;
            order.push_back(member);
        }
        sizes.push_back(clusters[c].size());
    }
    const std::vector<std::vector<double>> coordinates = ViewerCoordinates(molecule, printed);
    const std::vector<Torsion> torsions = Torsions(molecule);

    // The heatmap's values in cluster order, scaled to a byte each.
    double largest = 0.0;
    for (const double value : matrix.Condensed()) largest = std::max(largest, value);
    std::vector<unsigned char> bytes;
    bytes.reserve(matrix.Condensed().size());
    // Lower triangle without the diagonal, row by row: (1,0), (2,0), (2,1) and so on, n(n-1)/2
    // bytes in all. The page script's reading of the values depends on this order.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const double value = matrix.At(order[i], order[j]);
            // With a largest value of 2.0, an RMS of 0.5 becomes 64. The test avoids dividing by
            // zero when all conformers coincide or there is only one. The scale is the molecule's
            // own, so shades of different molecules are not comparable.
            bytes.push_back(static_cast<unsigned char>(largest > 0.0 ? std::lround(255.0 * value / largest) : 0));
        }
    }

    // The 0.0 is never shown: both uses of `lowest` are guarded by the same test for energies.
    const double lowest =
        ensemble.energies.empty() ? 0.0 : *std::min_element(ensemble.energies.begin(), ensemble.energies.end());
    nlohmann::json labels = nlohmann::json::array();
    for (std::size_t k = 0; k < n; ++k) {
        std::string label = "conformer " + std::to_string(k + 1) + " of " + std::to_string(n);
        if (!ensemble.energies.empty()) {
            label += ", " + Fixed(ensemble.energies[k] - lowest, 2) + " kcal/mol above the lowest";
        }
        labels.push_back(label + ", cluster " + std::to_string(clusterOf[k] + 1));
    }
    const unsigned int firstId = static_cast<unsigned int>(ids.front());
    // The mol block supplies atoms and bonds, while the superposed positions travel separately in
    // `coordinates`. It takes a conformer id, not a position; the last argument keeps aromatic
    // bonds from being kekulized.
    std::string molfile = RDKit::MolToMolBlock(molecule, true, static_cast<int>(firstId), false);
    const nlohmann::json data = {{"atoms", molecule.getNumAtoms()},
                                 {"molfile", molfile},
                                 {"coordinates", coordinates},
                                 {"labels", labels},
                                 {"heatmap", {{"size", n}, {"values", Base64(bytes)}, {"clusters", sizes}}}};

    // Numbered from the index size before the new entry is added, so the first is "molecule-1" and
    // anchors stay distinct even when titles repeat.
    const std::string anchor = "molecule-" + std::to_string(index.size() + 1);
    const std::string title = ensemble.title.empty() ? "molecule " + std::to_string(index.size() + 1) : ensemble.title;
    index.push_back({anchor, title, n});

    out << "<section class=\"molecule\" id=\"" << anchor << "\">\n<h2>" << EscapeHtml(title) << "</h2>\n";
    out << "<p class=\"summary\">" << n << (n == 1 ? " conformer" : " conformers") << ", " << molecule.getNumAtoms()
        << " atoms, " << torsions.size() << " rotatable torsions, " << clusters.size()
        << (clusters.size() == 1 ? " cluster" : " clusters") << " at " << Fixed(settings.threshold, 2)
        << " &#8491; (heavy atoms, over the symmetry)";
    if (!ensemble.energies.empty()) {
        const double highest = *std::max_element(ensemble.energies.begin(), ensemble.energies.end());
        out << ", energies " << Fixed(lowest, 2) << " to " << Fixed(highest, 2) << " kcal/mol";
    }
    out << "</p>\n<div class=\"panels\">\n";
    // The slider runs over conformer positions from 0; n - 1 cannot wrap around, as n = 0 was
    // refused at the start.
    out << "<div class=\"panel\"><h3>Conformers</h3><div class=\"viewer\"></div><div class=\"controls\">"
        << "<input type=\"range\" class=\"conformer\" min=\"0\" max=\"" << n - 1
        << "\" value=\"0\" aria-label=\"conformer\"> <label><input type=\"checkbox\" class=\"overlay\"> all "
           "overlaid</label><div class=\"conformer-label\"></div></div></div>\n";
    out << "<div class=\"panel\"><h3>Energy ladder</h3>";
    if (ensemble.energies.empty()) {
        out << "<p class=\"note\">The records carry no velkor_energy.</p>";
    } else {
        out << EnergyLadderSvg(ensemble.energies, clusterOf);
    }
    out << "</div>\n<div class=\"panel\"><h3>RMS deviation, clusters in order</h3><canvas class=\"heatmap\"></canvas>"
        << "<div class=\"legend\">pale: 0 &#8491;, dark: " << Fixed(largest, 2)
        << " &#8491;; red squares: clusters</div></div>\n</div>\n";
    out << "<div class=\"panel\"><h3>Rotatable torsions (degrees)</h3>";
    if (torsions.empty()) {
        out << "<p class=\"note\">No rotatable torsions.</p>";
    } else {
        out << "<div class=\"torsions\">";
        for (const Torsion& torsion : torsions) {
            out << "<figure>" << TorsionHistogramSvg(torsion.angles) << "<figcaption>" << EscapeHtml(torsion.label)
                << "</figcaption></figure>";
        }
        out << "</div>";
    }
    out << "</div>\n<div class=\"panel\"><h3>Data items</h3><div class=\"items-box\"><table class=\"items\">"
        << "<thead><tr><th>conformer</th><th>cluster</th>";
    for (const std::string& name : ensemble.itemNames) out << "<th>" << EscapeHtml(name) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (std::size_t k = 0; k < n; ++k) {
        out << "<tr><td>" << k + 1 << "</td><td>" << clusterOf[k] + 1 << "</td>";
        for (std::size_t item = 0; item < ensemble.itemNames.size(); ++item) {
            // Conformers without a row in `items` get blank cells. A row that exists must hold a
            // value for every item name, as only the row number is checked.
            out << "<td>" << (k < ensemble.items.size() ? EscapeHtml(ensemble.items[k][item]) : "") << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div></div>\n<script type=\"application/json\" class=\"ensemble\">" << ScriptJson(data)
        << "</script>\n</section>\n";
}

// To be called once, after the last Add: it closes the document. The script comes last so that the
// sections it works on have already been parsed when it runs.
void ReportWriter::Finish() {
    out << "<nav class=\"index\"><strong>" << index.size() << (index.size() == 1 ? " molecule" : " molecules")
        << "</strong>\n";
    for (const IndexEntry& entry : index) {
        out << "<a href=\"#" << entry.anchor << "\">" << EscapeHtml(entry.title) << " <span class=\"count\">("
            << entry.conformers << ")</span></a>\n";
    }
    out << "</nav>\n<script>\n" << reportScript << "\n</script>\n</body>\n</html>\n";
}

}  // namespace VelkorHost
