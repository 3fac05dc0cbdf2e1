#include "MoleculeWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <GraphMol/FileParsers/MolWriters.h>

namespace VelkorHost {

namespace {

enum class OutputFormat { Sdf, Pdb };

OutputFormat OutputFormatOf(const std::string& path) {
    std::string name = path;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto endsWith = [&name](const std::string& suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".sdf") || endsWith(".sd") || endsWith(".mol")) {
        return OutputFormat::Sdf;
    }
    if (endsWith(".pdb")) {
        return OutputFormat::Pdb;
    }
    throw OutputError(path + ": unknown output format (expected .sdf, .sd, .mol or .pdb)");
}

// The permissions a new file gets from the process's umask (mkstemp gives 0600).
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

MoleculeWriter::MoleculeWriter(const std::string& path_) : path(path_) {
    const OutputFormat format = OutputFormatOf(path);
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".velkor-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw OutputError(path + ": cannot create the output file: " + std::strerror(errno));
    }
    temporaryPath = name.data();
    fchmod(descriptor, NewFileMode());
    close(descriptor);
    stream.open(temporaryPath, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        std::remove(temporaryPath.c_str());
        throw OutputError(path + ": cannot create the output file");
    }
    if (format == OutputFormat::Sdf) {
        writer = std::make_unique<RDKit::SDWriter>(&stream, false);
    } else {
        const unsigned int modelRecords = 1;  // MODEL/ENDMDL around each molecule
        writer = std::make_unique<RDKit::PDBWriter>(&stream, false, modelRecords);
    }
}

MoleculeWriter::~MoleculeWriter() {
    if (!committed) {
        writer.reset();
        stream.close();
        std::remove(temporaryPath.c_str());
    }
}

void MoleculeWriter::Write(const RDKit::ROMol& molecule) { writer->write(molecule); }

void MoleculeWriter::Commit() {
    writer->close();
    stream.close();
    if (stream.fail()) {
        throw OutputError(path + ": writing the output file failed");
    }
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        throw OutputError(path + ": cannot give the output file its name: " + std::strerror(errno));
    }
    committed = true;
}

}  // namespace VelkorHost
