#include "MoleculeWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/MolWriters.h>

#include "OutputFields.h"
#include "PendingFiles.h"

namespace VelkorHost {

namespace {

MoleculeWriter::Format OutputFormatOf(const std::string& path) {
    std::string name = path;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto endsWith = [&name](const std::string& suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".sdf") || endsWith(".sd") || endsWith(".mol")) {
        return MoleculeWriter::Format::Sdf;
    }
    if (endsWith(".pdb")) {
        return MoleculeWriter::Format::Pdb;
    }
    throw OutputError(path + ": unknown output format (expected .sdf, .sd, .mol or .pdb)");
}

// The permissions a new file gets from the process's umask (mkstemp gives 0600).
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// What is already under the name must be a file this process may replace.
void CheckExisting(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return;  // a new file; whether its folder takes it shows below
    }
    if (S_ISDIR(status.st_mode)) {
        throw OutputError(path + ": cannot write the output file: it is a directory");
    }
    if (access(path.c_str(), W_OK) != 0) {
        throw OutputError(path + ": cannot write the output file: " + std::strerror(errno));
    }
}

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool HasFiniteCoordinates(const RDKit::ROMol& molecule) {
    if (molecule.getNumConformers() == 0) {
        return true;
    }
    for (const RDGeom::Point3D& point : molecule.getConformer().getPositions()) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
            return false;
        }
    }
    return true;
}

MoleculeWriter::MoleculeWriter(const std::string& path_) : path(path_), format(OutputFormatOf(path_)) {
    CheckExisting(path);
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".velkor-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw OutputError(path + ": cannot create the output file: " + std::strerror(errno));
    }
    temporaryPath = name.data();
    pendingSlot = RememberPendingFile(temporaryPath);
    fchmod(descriptor, NewFileMode());
    buffer = std::make_unique<DescriptorBuffer>(descriptor);
    stream = std::make_unique<std::ostream>(buffer.get());
    if (format == Format::Sdf) {
        auto sd = std::make_unique<RDKit::SDWriter>(stream.get(), false);
        sdWriter = sd.get();
        writer = std::move(sd);
    } else {
        const unsigned int modelRecords = 1;  // MODEL/ENDMDL around each molecule
        writer = std::make_unique<RDKit::PDBWriter>(stream.get(), false, modelRecords);
    }
}

MoleculeWriter::~MoleculeWriter() {
    if (!committed) {
        writer.reset();
        stream.reset();
        buffer.reset();
        std::remove(temporaryPath.c_str());
        ForgetPendingFile(pendingSlot);
    }
}

std::string MoleculeWriter::Refusal(const RDKit::ROMol& molecule) const {
    if (!HasFiniteCoordinates(molecule)) {
        return "a coordinate is not a finite number; the molecule is not written";
    }
    const bool positioned = molecule.getNumConformers() > 0;
    if (format == Format::Pdb && positioned && !FitsPdbFields(molecule.getConformer())) {
        return "a coordinate lies outside what the PDB format's 8-column fields hold (-999.999 to 9999.999 "
               "Angstrom); the molecule is not written";
    }
    if (format == Format::Sdf) {
        const std::string problem = SdTextProblem(molecule);
        if (!problem.empty()) {
            return problem + "; the molecule is not written";
        }
    }
    return std::string();
}

void MoleculeWriter::Write(const RDKit::ROMol& molecule) {
    const std::string refusal = Refusal(molecule);
    if (!refusal.empty()) {
        throw std::invalid_argument(refusal);
    }
    if (sdWriter != nullptr) {
        // V3000 for a record whose coordinates V2000's fields cannot hold.
        sdWriter->setForceV3000(molecule.getNumConformers() > 0 && !FitsMdlV2000Fields(molecule.getConformer()));
    }
    writer->write(molecule);
    if (buffer->Error() != 0) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
}

void MoleculeWriter::WriteRecordText(const std::string& text) {
    if (dynamic_cast<RDKit::SDWriter*>(writer.get()) == nullptr) {
        throw OutputError(path + ": records as text go to SD files only");
    }
    writer->flush();
    *stream << text << (text.empty() || text.back() == '\n' ? "" : "\n") << "$$$$\n";
    if (buffer->Error() != 0) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
}

void MoleculeWriter::Commit() {
    writer->close();
    stream->flush();
    if (!buffer->Close()) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        throw OutputError(path + ": cannot give the output file its name: " + std::strerror(errno));
    }
    committed = true;
    ForgetPendingFile(pendingSlot);
}

}  // namespace VelkorHost
