// A stream buffer that gzip-compresses what is written to it into another
// stream buffer (a file's), for .gz outputs.
#pragma once

#include <streambuf>
#include <vector>

#include <zlib.h>

namespace VelkorHost {

class GzipBuffer : public std::streambuf {
public:
    // `target` must outlive this buffer.
    explicit GzipBuffer(std::streambuf& target);
    GzipBuffer(const GzipBuffer&) = delete;
    GzipBuffer& operator=(const GzipBuffer&) = delete;
    ~GzipBuffer() override;

    // Compresses what is left and writes the gzip trailer; nothing may be
    // written after. False when the target refused a write.
    bool Finish();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Compresses the pending input with `flush` (Z_NO_FLUSH, Z_SYNC_FLUSH
    // or Z_FINISH) and hands the output to the target.
    bool Deflate(int flush);

    std::streambuf& target;
    z_stream zipper{};
    std::vector<char> input;
    std::vector<char> output;
    bool finished = false;
    bool failed = false;
};

}  // namespace VelkorHost
