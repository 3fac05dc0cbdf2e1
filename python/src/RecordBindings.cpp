// The command's own cuts of a molecule file into records, and its escaping
// of text for a terminal, for the batch runner: a batch cuts its input
// exactly where the command reading the whole file would.
#include <exception>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>

#include "Bindings.h"
#include "MoleculeFormat.h"
#include "RecordSplitter.h"
#include "TextUtilities.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

// The bytes that a Python object's read(n) hands out, as a stream buffer.
// An exception of read() ends the stream; it is kept for the caller, since
// an exception must not pass through std::istream.
class PythonReadBuffer : public std::streambuf {
public:
    explicit PythonReadBuffer(py::object read_) : read(std::move(read_)) {}

    std::exception_ptr Error() const { return error; }
    // The bytes of the stream read so far, less those not yet taken.
    long long Consumed() const { return handedIn - static_cast<long long>(egptr() - gptr()); }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (error || ended) {
            return traits_type::eof();
        }
        try {
            block = read(kBlockSize).cast<std::string>();
        } catch (const py::error_already_set&) {
            error = std::current_exception();
            return traits_type::eof();
        } catch (const py::cast_error&) {
            error = std::make_exception_ptr(py::type_error("read() must return bytes"));
            return traits_type::eof();
        }
        if (block.empty()) {
            ended = true;
            return traits_type::eof();
        }
        handedIn += static_cast<long long>(block.size());
        setg(block.data(), block.data(), block.data() + block.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr int kBlockSize = 1 << 16;
    py::object read;
    std::string block;
    std::exception_ptr error;
    bool ended = false;
    long long handedIn = 0;
};

// Iterates over (text, title, first line) of the records of a binary
// stream. A record that the stream's read() broke off is not handed out:
// its exception is raised instead.
class RecordStream {
public:
    RecordStream(py::object stream, VelkorHost::MoleculeFormat format)
        : buffer(stream.attr("read")), input(&buffer), splitter(input, format) {}

    py::tuple Next() {
        const bool more = splitter.Next(record);
        if (buffer.Error()) {
            std::rethrow_exception(buffer.Error());
        }
        if (!more) {
            throw py::stop_iteration();
        }
        return py::make_tuple(py::bytes(record.text), py::bytes(record.title), record.firstLine);
    }

    long long Consumed() const { return buffer.Consumed(); }

private:
    PythonReadBuffer buffer;
    std::istream input;
    VelkorHost::RecordSplitter splitter;
    VelkorHost::RecordText record;
};

// The format a file name announces, as the command reads it: its name and
// whether it is gzipped; None when the name announces none.
py::object FormatOfFile(const std::string& path) {
    const auto format = VelkorHost::FormatFromFileName(path);
    if (!format) {
        return py::none();
    }
    return py::make_tuple(VelkorHost::FormatName(format->format), format->gzipped);
}

VelkorHost::MoleculeFormat FormatNamed(const std::string& name) {
    for (auto format :
         {VelkorHost::MoleculeFormat::Sdf, VelkorHost::MoleculeFormat::Mol2, VelkorHost::MoleculeFormat::Pdb,
          VelkorHost::MoleculeFormat::Pdbqt, VelkorHost::MoleculeFormat::Smiles}) {
        if (name == VelkorHost::FormatName(format)) {
            return format;
        }
    }
    throw py::value_error("no molecule format " + name);
}

}  // namespace

void AddRecords(py::module_& module) {
    py::class_<RecordStream>(module, "_RecordStream")
        .def(py::init([](py::object stream, const std::string& format) {
                 return new RecordStream(std::move(stream), FormatNamed(format));
             }),
             py::arg("stream"), py::arg("format"), py::keep_alive<1, 2>())
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RecordStream::Next)
        .def_property_readonly("consumed", &RecordStream::Consumed);
    module.def("_file_format", &FormatOfFile, py::arg("path"));
    module.def(
        "_escape_for_terminal",
        [](const py::bytes& text) { return py::bytes(VelkorHost::EscapeForTerminal(std::string(text))); },
        py::arg("text"));
}

}  // namespace VelkorPython
