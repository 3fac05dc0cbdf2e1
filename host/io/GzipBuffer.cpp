/*
 * Gathers written bytes in an input buffer and passes them through zlib's deflate to the target
 * stream buffer when the input fills up, on a flush and at the end. Finish has to be called before
 * destruction, since the destructor frees zlib's state without writing the rest or the trailer.
 */
#include "GzipBuffer.h"

#include <stdexcept>

namespace VelkorHost {

namespace {

constexpr std::size_t bufferSize = 1 << 16;
// zlib's window bits, plus 16 for a gzip header and trailer.
constexpr int gzipWindow = 15 + 16;

}  // namespace

GzipBuffer::GzipBuffer(std::streambuf& target_) : target(target_), input(bufferSize), output(bufferSize) {
    if (deflateInit2(&zipper, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("cannot start gzip compression");
    }
    setp(input.data(), input.data() + input.size());
}

GzipBuffer::~GzipBuffer() { deflateEnd(&zipper); }

bool GzipBuffer::Deflate(int flush) {
    zipper.next_in = reinterpret_cast<Bytef*>(pbase());
    zipper.avail_in = static_cast<uInt>(pptr() - pbase());
    int status = Z_OK;
    do {
        zipper.next_out = reinterpret_cast<Bytef*>(output.data());
        zipper.avail_out = static_cast<uInt>(output.size());
        status = deflate(&zipper, flush);
        const std::streamsize produced = static_cast<std::streamsize>(output.size() - zipper.avail_out);
        // A short write is remembered for good, so this and later calls of Deflate report failure.
        if (produced > 0 && target.sputn(output.data(), produced) != produced) {
            failed = true;
        }
    } while (zipper.avail_out == 0 || (flush == Z_FINISH && status == Z_OK));
    // The loop ends with room left in the output, which means deflate has taken in the whole
    // input, so the put area can start afresh.
    setp(input.data(), input.data() + input.size());
    return !failed && status != Z_STREAM_ERROR;
}

// The full buffer is compressed first, which makes room for the character that did not fit.
GzipBuffer::int_type GzipBuffer::overflow(int_type c) {
    if (finished || !Deflate(Z_NO_FLUSH)) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int GzipBuffer::sync() {
    if (finished) {
        return 0;
    }
    return Deflate(Z_SYNC_FLUSH) && target.pubsync() == 0 ? 0 : -1;
}

bool GzipBuffer::Finish() {
    if (finished) {
        return !failed;
    }
    // Set before the last pass, so that a second call writes no second trailer.
    finished = true;
    return Deflate(Z_FINISH);
}

}  // namespace VelkorHost
