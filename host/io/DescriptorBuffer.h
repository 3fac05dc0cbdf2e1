// A stream buffer over a file descriptor that keeps the system's reason when
// a write fails (a full disk, a file size limit), which std::ofstream loses.
#pragma once

#include <streambuf>
#include <vector>

namespace VelkorHost {

class DescriptorBuffer : public std::streambuf {
public:
    // Takes over the descriptor; closes it when destroyed unless Close did.
    explicit DescriptorBuffer(int descriptor);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    ~DescriptorBuffer() override;

    // Writes out what is buffered, makes it durable (fsync) and closes the
    // descriptor. False on failure; Error() then says why.
    bool Close();
    // The errno of the first failed write, or 0.
    int Error() const { return error; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Drain();

    int descriptor;
    std::vector<char> buffer;
    int error = 0;
};

}  // namespace VelkorHost
