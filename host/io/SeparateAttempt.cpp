/*
 * Forks the process so that one embedding runs in the child while the parent waits on a pipe. The
 * child works on its own copy of the molecule, so the result comes back as raw coordinates, which
 * the parent collects until the pipe closes and then turns into a conformer. The child reports no
 * failure as such: the parent knows it by a byte count that does not match the atoms. The parent's
 * molecule changes only after that check, so a stopped or failed attempt leaves its conformers as
 * they were.
 */
#include "SeparateAttempt.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Diagnostics.h"
#include "Embedding.h"

namespace VelkorHost {

namespace {

constexpr int pollMilliseconds = 50;

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd_ = -1) : fd(fd_) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        // Marks the descriptor as closed, so that the destructor does not later close a number the
        // process may have given to another file.
        fd = -1;
    }
    int Get() const { return fd; }

private:
    int fd;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A pipe may take fewer bytes than offered; the rest goes in further rounds.
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The child: the embedding, then the positions (x, y, z by atom) as raw
// doubles; nothing at all when it fails.
[[noreturn]] void RunChild(RDKit::RWMol& molecule, const RDKit::DGeomHelpers::EmbedParameters& parameters, int output) {
    // The parent answers the signals; Ctrl-C at a terminal reaches the
    // child too, and ends it as it ends any program.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(number, SIG_DFL);
    RDKitLogCapture dropped;
    if (RDKit::DGeomHelpers::EmbedMolecule(molecule, parameters) >= 0) {
        std::vector<double> positions;
        for (const RDGeom::Point3D& p : molecule.getConformer().getPositions()) {
            positions.insert(positions.end(), {p.x, p.y, p.z});
        }
        WriteAll(output, reinterpret_cast<const char*>(positions.data()), positions.size() * sizeof(double));
    }
    // _exit skips the exit handlers and the stdio flush, which would act on state copied from the
    // parent.
    _exit(0);
}

void EndChild(pid_t child, bool kill) {
    if (kill) ::kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

int EmbedSeparately(RDKit::RWMol& molecule, const RDKit::DGeomHelpers::EmbedParameters& parameters,
                    const StopReason& stopReason) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        reading.Close();
        RunChild(molecule, parameters, writing.Get());
    }
    // The loop below sees the end of the pipe only when no write end is open, so the parent gives
    // up its own first.
    writing.Close();
    std::vector<char> received;
    char chunk[65536];
    for (;;) {
        pollfd ready{reading.Get(), POLLIN, 0};
        const int polled = poll(&ready, 1, pollMilliseconds);
        if (polled > 0) {
            const ssize_t count = read(reading.Get(), chunk, sizeof chunk);
            if (count == 0) break;
            if (count > 0) {
                received.insert(received.end(), chunk, chunk + count);
            } else if (errno != EINTR) {
                break;
            }
        } else if (polled < 0 && errno != EINTR) {
            break;
        }
        const std::string reason = stopReason();
        if (!reason.empty()) {
            EndChild(child, true);
            throw EmbeddingStopped(reason);
        }
    }
    EndChild(child, false);
    const std::size_t atoms = molecule.getNumAtoms();
    // With 8-byte doubles, 10 atoms need exactly 240 bytes; a failed embedding sends none.
    if (received.size() != 3 * atoms * sizeof(double)) return -1;
    auto conformer = new RDKit::Conformer(static_cast<unsigned int>(atoms));
    for (std::size_t i = 0; i < atoms; ++i) {
        double xyz[3];
        std::memcpy(xyz, received.data() + 3 * i * sizeof(double), sizeof xyz);
        conformer->setAtomPos(static_cast<unsigned int>(i), RDGeom::Point3D(xyz[0], xyz[1], xyz[2]));
    }
    conformer->set3D(true);
    // With the old conformers gone the new one gets id 0; the molecule takes ownership of the
    // pointer.
    molecule.clearConformers();
    return static_cast<int>(molecule.addConformer(conformer, true));
}

}  // namespace VelkorHost
