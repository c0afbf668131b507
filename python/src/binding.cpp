// binding.cpp - vorn._vorn, the extension module under the vorn package:
// libvorn's calls for Python, each a whole step (a whole image, a block of
// rows, a header) so that little Python runs per page.
//
// Failures come back as libvorn statuses, which the package turns into its
// exceptions (vorn/errors.py). The GIL is let go around every call that
// decodes or encodes, so threads work in parallel; a file object's read
// method, called back from inside the decoder, takes it again.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn.h"

namespace py = pybind11;

namespace {

// The kinds of source a decoder reads.
enum SourceKind { kPath = 0, kBuffer = 1, kStream = 2 };

// (width, height, (x dpi, y dpi), orientation, ((r, g, b), (r, g, b)),
// header, bits per pixel): the fields of vorn.Info, in order.
py::tuple infoTuple(const vorn_info& info) {
  const auto colour = [&](int i) {
    return py::make_tuple(info.palette[i][0], info.palette[i][1],
                          info.palette[i][2]);
  };
  return py::make_tuple(info.width, info.height,
                        py::make_tuple(info.x_resolution, info.y_resolution),
                        info.orientation, py::make_tuple(colour(0), colour(1)),
                        info.header, info.bits_per_pixel);
}

// The pixel limit from Python: an int, or None for none.
uint64_t pixelLimit(const py::object& maxPixels) {
  return maxPixels.is_none() ? UINT64_MAX : maxPixels.cast<uint64_t>();
}

class Decoder {
 public:
  Decoder(int kind, py::object source, py::object maxPixels, bool topDown)
      : dec_(vorn_decoder_new(nullptr)) {
    if (dec_ == nullptr) {
      status_ = VORN_E_MEMORY;
      return;
    }
    const uint64_t limit = pixelLimit(maxPixels);
    if (limit != VORN_DEFAULT_MAX_PIXELS) {
      status_ = vorn_decoder_set_limits(dec_, UINT32_MAX, UINT32_MAX, limit);
    }
    if (status_ == VORN_SUCCESS && topDown) {
      status_ = vorn_decoder_set_top_down(dec_, 1);
    }
    if (status_ != VORN_SUCCESS) return;
    if (kind == kPath) {
      const std::string path = source.cast<py::bytes>();
      errno = 0;
      status_ = vorn_decoder_set_path(dec_, path.c_str());
      if (status_ == VORN_E_OPEN) openErrno_ = errno;
    } else if (kind == kBuffer) {
      buffer_ = std::make_unique<py::buffer_info>(
          source.cast<py::buffer>().request());
      status_ = vorn_decoder_set_buffer(dec_, buffer_->ptr,
                                        static_cast<size_t>(buffer_->size));
    } else {
      stream_ = source;
      status_ = vorn_decoder_set_stream(dec_, &Decoder::readStream, this);
    }
  }

  ~Decoder() { close(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // What setting up the decoder gave: VORN_SUCCESS, or why it failed.
  int status() const { return status_; }

  // (status, info tuple or None).
  py::tuple readInfo() {
    if (status_ != VORN_SUCCESS) return py::make_tuple(status_, py::none());
    if (dec_ == nullptr) return py::make_tuple(VORN_E_ORDER, py::none());
    int status;
    {
      py::gil_scoped_release unlocked;
      status = vorn_decoder_read_info(dec_, &info_);
    }
    if (status != VORN_SUCCESS) return py::make_tuple(status, py::none());
    haveInfo_ = true;
    return py::make_tuple(status, infoTuple(info_));
  }

  // Every row left, into a new array: (status, array or None). `format`
  // VORN_FORMAT_INDEX8 gives (height, width) of bool (`boolean`) or
  // uint8; VORN_FORMAT_PACKED (height, ceil(width / 8)) of uint8. On
  // VORN_E_DAMAGED the array holds the rows before the damage.
  py::tuple decodeImage(int format, bool boolean) {
    if (!haveInfo_) return py::make_tuple(VORN_E_ORDER, py::none());
    size_t stride = 0;
    size_t size = 0;
    int status = vorn_image_size(&info_, format, &stride, &size);
    if (status != VORN_SUCCESS) return py::make_tuple(status, py::none());
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(info_.height),
                                         static_cast<py::ssize_t>(stride)};
    py::array image = boolean && format == VORN_FORMAT_INDEX8
                          ? py::array(py::dtype::of<bool>(), shape)
                          : py::array(py::dtype::of<uint8_t>(), shape);
    void* pixels = image.mutable_data();
    {
      py::gil_scoped_release unlocked;
      status = vorn_decode_image(dec_, format, pixels, size, 0);
    }
    if (status != VORN_SUCCESS && status != VORN_E_DAMAGED) {
      return py::make_tuple(status, py::none());
    }
    return py::make_tuple(status, image);
  }

  // The next rows in VORN_FORMAT_INDEX8 (`format`) or _PACKED into the
  // rows of `block`, a C-contiguous 2-D array of one-byte items whose rows
  // are a row's bytes: (status, rows written). Stops at the first row
  // call that does not succeed (VORN_END at the end).
  py::tuple decodeRows(int format, py::array block) {
    if (!haveInfo_) return py::make_tuple(VORN_E_ORDER, 0);
    if (block.ndim() != 2 || block.itemsize() != 1 ||
        !(block.flags() & py::array::c_style) || !block.writeable()) {
      return py::make_tuple(VORN_E_ARGUMENT, 0);
    }
    auto* out = static_cast<uint8_t*>(block.mutable_data());
    const auto rows = static_cast<size_t>(block.shape(0));
    const auto rowBytes = static_cast<size_t>(block.shape(1));
    size_t done = 0;
    int status = VORN_SUCCESS;
    {
      py::gil_scoped_release unlocked;
      while (done < rows) {
        status = vorn_decode_row(dec_, format, out + done * rowBytes, rowBytes);
        if (status != VORN_SUCCESS) break;
        ++done;
      }
    }
    return py::make_tuple(status, done);
  }

  uint32_t rowsDecoded() const {
    return dec_ == nullptr ? 0 : vorn_decoder_rows_decoded(dec_);
  }

  // errno of a path that could not be opened (VORN_E_OPEN), else 0.
  int openErrno() const { return openErrno_; }

  // The exception a file object's read raised (the decoder then failed
  // with VORN_E_READ), or None; handed over once.
  py::object takeFailure() {
    py::object failure = failure_;
    failure_ = py::none();
    return failure;
  }

  // Frees the decoder (closing a file it opened) and lets go of the source.
  void close() {
    if (dec_ != nullptr) {
      vorn_decoder_free(dec_);
      dec_ = nullptr;
    }
    buffer_.reset();
    stream_ = py::none();
  }

 private:
  // vorn_read_fn over a binary file object: readinto() where it has one,
  // else read().
  static ptrdiff_t readStream(void* user, void* destination, size_t size) {
    auto* self = static_cast<Decoder*>(user);
    py::gil_scoped_acquire locked;
    try {
      if (py::hasattr(self->stream_, "readinto")) {
        py::object count =
            self->stream_.attr("readinto")(py::memoryview::from_memory(
                destination, static_cast<py::ssize_t>(size)));
        if (count.is_none()) {
          PyErr_SetString(PyExc_BlockingIOError,
                          "vorn: the file object has no data ready "
                          "(non-blocking)");
          throw py::error_already_set();
        }
        const auto got = count.cast<py::ssize_t>();
        if (got < 0 || static_cast<size_t>(got) > size) {
          PyErr_SetString(PyExc_ValueError,
                          "vorn: readinto() gave a count out of range");
          throw py::error_already_set();
        }
        return got;
      }
      py::object data = self->stream_.attr("read")(size);
      if (!PyBytes_Check(data.ptr()) && !PyByteArray_Check(data.ptr())) {
        PyErr_Format(PyExc_TypeError, "vorn: read() gave %s, not bytes",
                     Py_TYPE(data.ptr())->tp_name);
        throw py::error_already_set();
      }
      const std::string bytes = data.cast<py::bytes>();
      const size_t got = bytes.size() < size ? bytes.size() : size;
      std::memcpy(destination, bytes.data(), got);
      return static_cast<ptrdiff_t>(got);
    } catch (py::error_already_set& e) {
      if (self->failure_.is_none()) self->failure_ = e.value();
      return -1;
    }
  }

  vorn_decoder* dec_;
  int status_ = VORN_SUCCESS;
  int openErrno_ = 0;
  bool haveInfo_ = false;
  vorn_info info_{};
  std::unique_ptr<py::buffer_info> buffer_;
  py::object stream_ = py::none();
  py::object failure_ = py::none();
};

// A whole file in one call, for vorn.read: (status, array or None, info
// tuple or None, rows decoded, errno, the source's exception or None).
py::tuple readWhole(int kind, py::object source, py::object maxPixels,
                    bool topDown, int format, bool boolean) {
  Decoder dec(kind, std::move(source), std::move(maxPixels), topDown);
  py::tuple header = dec.readInfo();
  const int status = header[0].cast<int>();
  if (status != VORN_SUCCESS) {
    return py::make_tuple(status, py::none(), py::none(), 0, dec.openErrno(),
                          dec.takeFailure());
  }
  py::tuple image = dec.decodeImage(format, boolean);
  return py::make_tuple(image[0], image[1], header[1], dec.rowsDecoded(), 0,
                        dec.takeFailure());
}

// (status, info tuple or None) for the header at the start of `data`.
py::tuple probe(const py::bytes& data) {
  char* bytes = nullptr;
  py::ssize_t size = 0;
  PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
  vorn_info info;
  const int status = vorn_probe(bytes, static_cast<size_t>(size), &info);
  if (status != VORN_SUCCESS) return py::make_tuple(status, py::none());
  return py::make_tuple(status, infoTuple(info));
}

// The bytes of a VORN file of `pixels` (rows `stride` bytes apart, in
// VORN_FORMAT_INDEX8 or _PACKED `format`): (status, bytes or None).
py::tuple encode(py::buffer pixels, uint32_t width, uint32_t height,
                 size_t stride, int format, uint32_t xResolution,
                 uint32_t yResolution, int orientation, py::tuple palette,
                 bool topDown) {
  const py::buffer_info view = pixels.request();
  vorn_info info;
  vorn_info_init(&info, width, height);
  info.x_resolution = xResolution;
  info.y_resolution = yResolution;
  info.orientation = orientation;
  for (int i = 0; i < 6; ++i) {
    info.palette[i / 3][i % 3] =
        palette[static_cast<size_t>(i)].cast<uint8_t>();
  }
  size_t rowBytes = 0;
  int status = vorn_row_bytes(width, format, &rowBytes);
  if (status != VORN_SUCCESS) return py::make_tuple(status, py::none());
  const size_t step = stride == 0 ? rowBytes : stride;
  const size_t size = height == 0 ? 0 : (height - 1) * step + rowBytes;
  static const uint8_t kNoBytes = 0;
  const void* first = view.ptr != nullptr ? view.ptr : &kNoBytes;
  void* data = nullptr;
  size_t length = 0;
  {
    py::gil_scoped_release unlocked;
    vorn_encoder* enc = vorn_encoder_new(nullptr);
    status = enc == nullptr ? VORN_E_MEMORY : vorn_encoder_set_buffer(enc);
    if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, &info);
    if (status == VORN_SUCCESS && topDown) {
      status = vorn_encoder_set_top_down(enc, 1);
    }
    if (status == VORN_SUCCESS) {
      status = vorn_encode_image(enc, format, first, size, stride);
    }
    if (status == VORN_SUCCESS) {
      status = vorn_encoder_take_buffer(enc, &data, &length);
    }
    vorn_encoder_free(enc);
  }
  if (status != VORN_SUCCESS) return py::make_tuple(status, py::none());
  py::bytes file(static_cast<const char*>(data),
                 static_cast<py::ssize_t>(length));
  std::free(data);
  return py::make_tuple(status, file);
}

}  // namespace

PYBIND11_MODULE(_vorn, m) {
  m.doc() = "libvorn's calls for the vorn package (use the package's API)";
  m.def("version", &vorn_version, "vorn_version(): MAJOR * 10000 + ...");
  m.def(
      "version_string", [] { return std::string(vorn_version_string()); },
      "vorn_version_string()");
  m.def(
      "strerror", [](int status) { return std::string(vorn_strerror(status)); },
      "vorn_strerror(status)");
  m.def("probe", &probe, "(status, info) of the header at the start of data");
  m.def("read", &readWhole,
        "(status, array, info, rows decoded, errno, failure) of a whole file");
  m.def("encode", &encode, "(status, bytes) of a VORN file of the pixels");
  py::class_<Decoder>(m, "Decoder", "a vorn_decoder bound to a source")
      .def(py::init<int, py::object, py::object, bool>())
      .def("status", &Decoder::status)
      .def("read_info", &Decoder::readInfo)
      .def("decode_image", &Decoder::decodeImage)
      .def("decode_rows", &Decoder::decodeRows)
      .def("rows_decoded", &Decoder::rowsDecoded)
      .def("open_errno", &Decoder::openErrno)
      .def("take_failure", &Decoder::takeFailure)
      .def("close", &Decoder::close);
}
