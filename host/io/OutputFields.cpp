#include "OutputFields.h"

#include <algorithm>

#include <GraphMol/Conformer.h>

#include "TextUtilities.h"

namespace VelkorHost {

namespace {

// Bounds a little inside what rounds to the field's width, so that no
// rounding of the last digit can widen a value.
bool AllWithin(const RDKit::Conformer& conformer, double lowest, double highest) {
    for (const RDGeom::Point3D& point : conformer.getPositions()) {
        for (const double value : {point.x, point.y, point.z}) {
            if (!(value >= lowest && value <= highest)) {
                return false;
            }
        }
    }
    return true;
}

// A line that a reader takes for the end of a record: "$$$$" with blanks
// around it for the host's reader, any line beginning so for RDKit's
// indexing SD reader.
bool EndsRecord(const std::string& line) { return line.compare(0, 4, "$$$$") == 0 || TrimmedEquals(line, "$$$$"); }

// What is wrong with a data value for the SD format, or null.
const char* ValueProblem(const std::string& value) {
    std::size_t start = 0;
    bool blankBefore = false;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find('\n', start), value.size());
        const std::string line = value.substr(start, end - start);
        if (EndsRecord(line)) {
            return "has a line \"$$$$\", which would end the record";
        }
        const bool blank = IsBlank(line);
        if (blankBefore && !blank) {
            return "has a blank line, which would end the value early";
        }
        blankBefore = blankBefore || blank;
        start = end + 1;
    }
    return nullptr;
}

}  // namespace

bool FitsMdlV2000Fields(const RDKit::Conformer& conformer) { return AllWithin(conformer, -9999.9999, 99999.9999); }

bool FitsPdbFields(const RDKit::Conformer& conformer) { return AllWithin(conformer, -999.999, 9999.999); }

std::string SdTextProblem(const RDKit::ROMol& molecule) {
    std::string title;
    molecule.getPropIfPresent(RDKit::common_properties::_Name, title);
    if (title.find_first_of("\r\n") != std::string::npos) {
        return "the title has a line break";
    }
    // The host's reader and RDKit's forward one read a title "$$$$" before a
    // counts line; RDKit's indexing reader ends the record there.
    if (title.compare(0, 4, "$$$$") == 0) {
        return "the title begins with \"$$$$\", which RDKit's SD reader takes for the end of a record";
    }
    // The items RDKit's SD writer writes: all but the computed ones and
    // those of the header.
    for (const std::string& name : molecule.getPropList(true, false)) {
        if (name == RDKit::common_properties::_Name || name == "_MolFileInfo" || name == "_MolFileComments" ||
            name == RDKit::common_properties::_MolFileChiralFlag) {
            continue;
        }
        if (name.find_first_of("\r\n") != std::string::npos) {
            return "the name of a data item has a line break";
        }
        std::string value;
        try {
            value = molecule.getProp<std::string>(name);
        } catch (const std::exception&) {
            continue;  // a value that is no text is not written as one
        }
        if (const char* problem = ValueProblem(value)) {
            return "the data item \"" + ShortForMessage(name) + "\" " + problem;
        }
    }
    return std::string();
}

}  // namespace VelkorHost
