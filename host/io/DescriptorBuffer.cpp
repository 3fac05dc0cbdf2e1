/*
 * Collects output in memory and writes it to the descriptor when the buffer fills, on a flush or
 * in Close. The first error is kept and stops all later writing, so a failure in mid-stream still
 * shows at Close.
 */
#include "DescriptorBuffer.h"

#include <unistd.h>

#include <cerrno>

namespace VelkorHost {

namespace {
constexpr std::size_t bufferSize = 1 << 16;
}

DescriptorBuffer::DescriptorBuffer(int descriptor_) : descriptor(descriptor_), buffer(bufferSize) {
    setp(buffer.data(), buffer.data() + buffer.size());
}

DescriptorBuffer::~DescriptorBuffer() {
    // Writes nothing: bytes still buffered are dropped unless Close or a flush came first.
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool DescriptorBuffer::Drain() {
    const char* next = pbase();
    while (error == 0 && next < pptr()) {
        const ssize_t written = write(descriptor, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        // A write may take only part: after 40000 of 65536 bytes, the loop goes on with the
        // remaining 25536.
        next += written;
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return error == 0;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!Drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return Drain() ? 0 : -1; }

bool DescriptorBuffer::Close() {
    if (descriptor < 0) {
        return error == 0;
    }
    if (Drain() && fsync(descriptor) != 0 && errno != EINVAL) {
        error = errno;  // EINVAL: a pipe or a device, nothing to make durable
    }
    if (close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    // Keeps the destructor from closing the descriptor again.
    descriptor = -1;
    return error == 0;
}

}  // namespace VelkorHost
