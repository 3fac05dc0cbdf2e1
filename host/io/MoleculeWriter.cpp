/*
 * Writes molecules through a stack of sinks: the format's writer prints to a stream, which feeds a
 * gzip buffer for .gz names, which feeds a buffer over a file descriptor. Commit finishes the
 * stack from the top down and then renames the temporary file; without it the destructor takes the
 * stack down in the same order and drops the file. Write asks Refusal before it passes anything
 * on, and afterwards looks at the descriptor buffer for a system error.
 */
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

#include "GzipBuffer.h"
#include "Mol2Writer.h"
#include "OutputFields.h"

namespace VelkorHost {

namespace {

std::string Lower(std::string name) {
    // Goes through unsigned char because tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool IsGzipped(const std::string& path) {
    const std::string name = Lower(path);
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

MoleculeWriter::Format OutputFormatOf(const std::string& path) {
    if (path == standardOutputPath) {
        return MoleculeWriter::Format::Sdf;
    }
    std::string name = Lower(path);
    if (IsGzipped(name)) {
        // "lig.SDF.gz" has become "lig.sdf.gz" and is now cut to "lig.sdf", so the tests below see
        // the inner extension.
        name.resize(name.size() - 3);
    }
    const auto endsWith = [&name](const std::string& suffix) {
        // The strict comparison asks for something before the extension: a path that is just
        // ".sdf" is refused.
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".sdf") || endsWith(".sd") || endsWith(".mol")) {
        return MoleculeWriter::Format::Sdf;
    }
    if (endsWith(".pdb")) {
        return MoleculeWriter::Format::Pdb;
    }
    if (endsWith(".mol2")) {
        return MoleculeWriter::Format::Mol2;
    }
    throw OutputError(path +
                      ": unknown output format (expected .sdf, .sd, .mol, .pdb or .mol2, each also .gz, or - for "
                      "standard output)");
}

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    // Device and inode number together identify a file, however its path is spelled. If either
    // path cannot be examined, the answer is false.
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

const char* const standardOutputPath = "-";

// The format is settled before anything is created, so an unknown extension throws without leaving
// a temporary file.
MoleculeWriter::MoleculeWriter(const std::string& path_) : path(path_), format(OutputFormatOf(path_)) {
    if (ToStandardOutput()) {
        // Nothing to rename: each molecule goes out once it is written.
        const int descriptor = dup(STDOUT_FILENO);
        if (descriptor < 0) {
            throw OutputError(std::string("cannot write to standard output: ") + std::strerror(errno));
        }
        buffer = std::make_unique<DescriptorBuffer>(descriptor);
        Open();
        return;
    }
    file = std::make_unique<TemporaryFile>(path, "output file");
    buffer = std::make_unique<DescriptorBuffer>(file->Descriptor());
    Open();
}

void MoleculeWriter::Open() {
    if (IsGzipped(path)) {
        gzip = std::make_unique<GzipBuffer>(*buffer);
        stream = std::make_unique<std::ostream>(gzip.get());
    } else {
        stream = std::make_unique<std::ostream>(buffer.get());
    }
    if (format == Format::Sdf) {
        // False leaves the stream owned by this class, which has to flush it after the writer is
        // closed.
        auto sd = std::make_unique<RDKit::SDWriter>(stream.get(), false);
        sdWriter = sd.get();
        writer = std::move(sd);
    } else if (format == Format::Pdb) {
        const unsigned int modelRecords = 1;  // MODEL/ENDMDL around each molecule
        writer = std::make_unique<RDKit::PDBWriter>(stream.get(), false, modelRecords);
    }
}

bool MoleculeWriter::ToStandardOutput() const { return path == standardOutputPath; }

MoleculeWriter::~MoleculeWriter() {
    if (!committed) {
        // Each layer may still pass data to the one below while it is destroyed, so the upper one
        // has to go first.
        writer.reset();
        stream.reset();
        gzip.reset();
        buffer.reset();
        file.reset();
    }
}

std::string MoleculeWriter::Refusal(const RDKit::ROMol& molecule) const {
    // Comes first because a NaN or an infinity would also fail the PDB range test and get the
    // wrong reason there.
    if (!HasFiniteCoordinates(molecule)) {
        return "a coordinate is not a finite number; the molecule is not written";
    }
    // getConformer throws for a molecule without conformers, so the field test is made only where
    // there is one.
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
    if (writer) {
        writer->write(molecule);
    } else {
        WriteMol2(*stream, molecule);
    }
    if (ToStandardOutput()) {
        stream->flush();
    }
    // Data still held in a buffer have not met the system yet, so their error may surface only in
    // a later call or in Commit.
    if (buffer->Error() != 0) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
}

void MoleculeWriter::WriteRecordText(const std::string& text) {
    // The cast gives null both for a PDB writer and for MOL2, which has no writer object.
    if (dynamic_cast<RDKit::SDWriter*>(writer.get()) == nullptr) {
        throw OutputError(path + ": records as text go to SD files only");
    }
    // Brings out the molecules written before, so that the records keep their order. The text then
    // gets a line break only if it lacks one, as "$$$$" must stand on a line of its own.
    writer->flush();
    *stream << text << (text.empty() || text.back() == '\n' ? "" : "\n") << "$$$$\n";
    if (buffer->Error() != 0) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
}

void MoleculeWriter::Commit() {
    if (writer) {
        writer->close();
    }
    stream->flush();
    // Reports a failure of the compression itself. If the buffer already holds a system error,
    // this is passed over and left to the Close check below, which can name the reason.
    if (gzip && !gzip->Finish() && buffer->Error() == 0) {
        throw OutputError(path + ": writing the output file failed: cannot compress it");
    }
    if (!buffer->Close()) {
        throw OutputError(path + ": writing the output file failed: " + Reason(buffer->Error()));
    }
    // Renamed only after everything is written and closed. `committed` is set last, so a throw at
    // any step still lets the destructor remove the temporary file.
    if (file) {
        file->Rename();
    }
    committed = true;
}

}  // namespace VelkorHost
