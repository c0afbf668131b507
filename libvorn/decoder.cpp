// decoder.cpp - vorn_decoder: a file's rows, pulled or all at once.
//
// Stages: a source is set; the header is read and checked against the
// limits; at the first row call the codec is set up in the context's arena
// (coder, two transition lists, one run-length row) and started; then every
// row call decodes one stored row with the fast row decoder and hands it
// out in the caller's format. A bottom-up file read top-down is decoded
// whole into a packed image first, and handed out from there.
#include "coder/decoder.h"

#include <cstring>
#include <new>

#include "bilevel/fast_line_decoder.h"
#include "bilevel/line_decoder.h"
#include "bilevel/paint_runs.h"
#include "bilevel/row_width.h"
#include "coder/coder_state.h"
#include "format/header.h"
#include "libvorn/allocator.h"
#include "libvorn/byte_source.h"
#include "libvorn/codec_host.h"
#include "libvorn/header_fields.h"
#include "libvorn/row_formats.h"
#include "libvorn/vorn.h"

namespace {

using namespace vorn;
using namespace vorn::api;

// The read buffer: big enough that a page costs a handful of reads.
constexpr uint32_t kReadCapacity = 65536;

enum class Stage : uint8_t {
  kNoSource,  // nothing set yet
  kSource,    // a source, header not read
  kInfo,      // header read and within the limits
  kRows,      // rows being delivered
  kFailed,    // `failure` for every later call
};

}  // namespace

struct vorn_decoder {
  Allocator allocator{};
  ByteSource source;
  CodecHost host;
  Stage stage = Stage::kNoSource;
  int failure = VORN_SUCCESS;
  uint32_t maxWidth = UINT32_MAX;
  uint32_t maxHeight = UINT32_MAX;
  uint64_t maxPixels = VORN_DEFAULT_MAX_PIXELS;
  bool topDown = false;
  vorn_info info{};

  CoderState* coder = nullptr;
  RunLengthRow* row = nullptr;      // the last stored row decoded, as runs
  uint64_t* painted = nullptr;      // or packed (paintedRowWords words)
  FastLineDecoder* rows = nullptr;  // in `rowsStorage` once built
  uint32_t rowsDecoded = 0;         // stored rows decoded
  uint32_t rowsDelivered = 0;       // rows handed out, in delivery order

  // A bottom-up image read top-down: every row, packed, top row first,
  // and the runs of the row being handed out.
  uint8_t* held = nullptr;
  uint32_t* heldRuns = nullptr;

  alignas(FastLineDecoder) unsigned char rowsStorage[sizeof(FastLineDecoder)];
};

namespace {

bool heldUpright(const vorn_decoder& d) {
  return d.topDown && d.info.orientation == VORN_BOTTOM_UP;
}

int fail(vorn_decoder* d, int status) {
  d->stage = Stage::kFailed;
  d->failure = status;
  return status;
}

// What a decoding status of the codec means here: damaged (or cut short)
// data, unless the source itself failed.
int codecFailure(vorn_decoder* d, int32_t status) {
  if (status == VORN_ERR_MEMORY) return fail(d, VORN_E_MEMORY);
  return fail(d, d->source.failed ? VORN_E_READ : VORN_E_DAMAGED);
}

int setSource(vorn_decoder* d) {
  if (d->stage != Stage::kNoSource) return VORN_E_ORDER;
  d->stage = Stage::kSource;
  return VORN_SUCCESS;
}

int readInfo(vorn_decoder* d) {
  if (d->stage == Stage::kFailed) return d->failure;
  if (d->stage == Stage::kNoSource) return VORN_E_ORDER;
  if (d->stage != Stage::kSource) return VORN_SUCCESS;

  ByteSource& s = d->source;
  size_t got = readFully(s, s.header, kShortHeaderSize);
  if (got >= 4 && loadLE32(s.header) == kLongMagic) {
    got += readFully(s, s.header + got, kLongHeaderSize - got);
  }
  uint64_t start = 0;
  int status = readHeaderFields(s.header, got, &d->info, &start);
  if (status != VORN_SUCCESS) {
    return fail(d, s.failed ? VORN_E_READ : status);
  }
  // The coded data: some of the header's own bytes again, or what
  // follows after a gap.
  if (start < got) {
    s.replayFrom = size_t(start);
    s.replayEnd = got;
  } else if (start > got) {
    (void)skipBytes(s, start - got);  // a gap past the end leaves no data
  }

  const vorn_info& i = d->info;
  if (i.width > VORN_MAX_WIDTH) return fail(d, VORN_E_SIZE);
  if (i.width > d->maxWidth || i.height > d->maxHeight ||
      uint64_t{i.width} * i.height > d->maxPixels) {
    return fail(d, VORN_E_LIMIT);
  }
  d->stage = Stage::kInfo;
  return VORN_SUCCESS;
}

// Sets the codec up and starts it; an image without pixels needs none.
int startRows(vorn_decoder* d) {
  const int32_t width = int32_t(d->info.width);
  d->stage = Stage::kRows;
  if (width == 0 || d->info.height == 0) return VORN_SUCCESS;

  uint32_t capacity = kReadCapacity;
  if (d->source.kind == SourceKind::kMemory) {
    // No bigger than what is there to read.
    const size_t left = d->source.size - d->source.position +
                        (d->source.replayEnd - d->source.replayFrom);
    if (left < capacity) capacity = left < 64 ? 64 : uint32_t(left);
  }
  const size_t extra = heldUpright(*d) ? 4 * (size_t{d->info.width} + 1) : 0;
  const size_t paintedBytes = 8 * size_t{paintedRowWords(d->info.width)};
  // Both blocks as carved, each rounded up to 16 bytes.
  const auto carved = [](size_t bytes) { return (bytes + 15) / 16 * 16; };
  if (!openArena(d->host,
                 coderArenaBytes(width, capacity, true,
                                 carved(extra) + carved(paintedBytes)))) {
    return fail(d, VORN_E_MEMORY);
  }
  if (createContextCoder(d->host, &d->coder, width, capacity) != VORN_OK) {
    return fail(d, VORN_E_MEMORY);
  }
  CoderState* coder = d->coder;
  const uint32_t entries = neededListEntries(width);
  coder->listCapacity = entries;
  coder->referenceList =
      static_cast<int32_t*>(carve(d->host, 4 * size_t{entries}));
  coder->currentList =
      static_cast<int32_t*>(carve(d->host, 4 * size_t{entries}));
  d->row = static_cast<RunLengthRow*>(carve(d->host, 2 * size_t(width) + 8));
  d->painted = static_cast<uint64_t*>(carve(d->host, paintedBytes));
  if (extra != 0) d->heldRuns = static_cast<uint32_t*>(carve(d->host, extra));
  if (coder->referenceList == nullptr || coder->currentList == nullptr ||
      d->row == nullptr || d->painted == nullptr ||
      (extra != 0 && d->heldRuns == nullptr)) {
    return fail(d, VORN_E_MEMORY);
  }
  // The first row is decoded against an all-0 row.
  int32_t* ref = coder->referenceList;
  ref[0] = kListStartMarker;
  ref[1] = ref[2] = ref[3] = kListEndSentinel;
  const int32_t status = startDecoding(coder);
  if (status != VORN_OK) return codecFailure(d, status);
  d->rows = new (d->rowsStorage) FastLineDecoder(coder);
  return VORN_SUCCESS;
}

// The next stored row into d->row, or with `packed` into d->painted (and
// d->row left as it was, or not, see decodeRowPainted).
int decodeStoredRow(vorn_decoder* d, bool packed = false) {
  const int32_t status = packed ? d->rows->decodeRowPainted(d->painted, d->row)
                                : d->rows->decodeRow(d->row);
  if (status != VORN_OK) return codecFailure(d, status);
  CoderState* coder = d->coder;
  int32_t* done = coder->currentList;
  coder->currentList = coder->referenceList;
  coder->referenceList = done;
  d->rowsDecoded += 1;
  return VORN_SUCCESS;
}

// The next stored row in `format` into `out`: packed rows are painted as
// they are decoded, into d->painted, and copied, since a caller's row has
// no spare bytes for whole words; the other formats are filled from runs.
int decodeStoredRowInto(vorn_decoder* d, int format, const RowColours& colours,
                        uint8_t* out) {
  const bool packed = format == VORN_FORMAT_PACKED;
  const int status = decodeStoredRow(d, packed);
  if (status != VORN_SUCCESS) return status;
  if (packed) {
    std::memcpy(out, d->painted, codedRowBytes(d->info.width));
  } else {
    fillFromRuns(vornRuns(d->row), size_t(d->row->runCount), d->info.width,
                 format, colours, out);
  }
  return VORN_SUCCESS;
}

// Decodes the whole bottom-up image into `held`, top row first.
int holdUpright(vorn_decoder* d) {
  const uint32_t height = d->info.height;
  const size_t stride = codedRowBytes(d->info.width);
  if (stride != 0 && height > SIZE_MAX / stride) return fail(d, VORN_E_MEMORY);
  d->held = static_cast<uint8_t*>(allocate(d->allocator, stride * height));
  if (d->held == nullptr) return fail(d, VORN_E_MEMORY);
  if (stride == 0) return VORN_SUCCESS;
  const RowColours none{};
  for (uint32_t i = 0; i < height; ++i) {
    const int status = decodeStoredRowInto(
        d, VORN_FORMAT_PACKED, none, d->held + size_t{height - 1 - i} * stride);
    if (status != VORN_SUCCESS) return status;
  }
  return VORN_SUCCESS;
}

// Brings the decoder to its rows: VORN_SUCCESS, VORN_END when every row is
// out, or the failure.
int readyForRows(vorn_decoder* d) {
  if (d->stage == Stage::kFailed) return d->failure;
  if (d->stage == Stage::kNoSource) return VORN_E_ORDER;
  if (d->stage != Stage::kRows) {
    int status = readInfo(d);
    if (status != VORN_SUCCESS) return status;
    status = startRows(d);
    if (status != VORN_SUCCESS) return status;
    if (heldUpright(*d) && d->info.width != 0 && d->info.height != 0) {
      status = holdUpright(d);
      if (status != VORN_SUCCESS) return status;
    }
  }
  return d->rowsDelivered < d->info.height ? VORN_SUCCESS : VORN_END;
}

// The next row in `format` (RUNS: into `runs`, *count set) into `out`.
int deliverRow(vorn_decoder* d, int format, uint8_t* out, uint32_t* runs,
               size_t* count) {
  const uint32_t width = d->info.width;
  const RowColours colours = rowColoursOf(d->info, format);
  if (width == 0) {
    if (format == VORN_FORMAT_RUNS) {
      runs[0] = 0;
      *count = 1;
    }
    d->rowsDelivered += 1;
    d->rowsDecoded += 1;
    return VORN_SUCCESS;
  }
  if (d->held != nullptr) {
    const uint8_t* packed =
        d->held + size_t{d->rowsDelivered} * codedRowBytes(width);
    if (format == VORN_FORMAT_PACKED) {
      std::memcpy(out, packed, codedRowBytes(width));
    } else if (format == VORN_FORMAT_RUNS) {
      *count = runsOfPacked(packed, width, runs);
    } else {
      const size_t n = runsOfPacked(packed, width, d->heldRuns);
      fillFromRuns(d->heldRuns, n, width, format, colours, out);
    }
    d->rowsDelivered += 1;
    return VORN_SUCCESS;
  }
  if (format == VORN_FORMAT_RUNS) {
    const int status = decodeStoredRow(d);
    if (status != VORN_SUCCESS) return status;
    *count = joinRuns(vornRuns(d->row), size_t(d->row->runCount), width, runs);
  } else {
    const int status = decodeStoredRowInto(d, format, colours, out);
    if (status != VORN_SUCCESS) return status;
  }
  d->rowsDelivered += 1;
  return VORN_SUCCESS;
}

// Rows [first, end) of the caller's image (row k at out + k * stride) set
// to value 0 in `format`.
void clearRows(const vorn_info& info, int format, uint8_t* out, size_t stride,
               uint32_t first, uint32_t end) {
  const RowColours colours = rowColoursOf(info, format);
  for (uint32_t k = first; k < end; ++k) {
    uint8_t* row = out + size_t{k} * stride;
    if (format == VORN_FORMAT_PACKED) {
      std::memset(row, 0, codedRowBytes(info.width));
    } else {
      fillFromRuns(static_cast<const uint32_t*>(nullptr), 0, info.width, format,
                   colours, row);
    }
  }
}

// A bottom-up image top-down, straight into the caller's rows.
int decodeUprightInto(vorn_decoder* d, int format, uint8_t* pixels,
                      size_t stride) {
  const uint32_t height = d->info.height;
  const uint32_t width = d->info.width;
  const RowColours colours = rowColoursOf(d->info, format);
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* out = pixels + size_t{height - 1 - i} * stride;
    int status = VORN_SUCCESS;
    if (width == 0) {
      d->rowsDecoded += 1;
    } else {
      status = decodeStoredRowInto(d, format, colours, out);
    }
    if (status != VORN_SUCCESS) {
      // Stored rows i.. are the picture's rows up to height - 1 - i.
      clearRows(d->info, format, pixels, stride, 0, height - i);
      return status;
    }
  }
  d->rowsDelivered = height;
  return VORN_SUCCESS;
}

}  // namespace

extern "C" {

VORN_API vorn_decoder* vorn_decoder_new(const vorn_alloc* alloc) {
  Allocator allocator;
  if (!makeAllocator(alloc, &allocator)) return nullptr;
  void* block =
      allocateAligned(allocator, sizeof(vorn_decoder), alignof(vorn_decoder));
  if (block == nullptr) return nullptr;
  auto* d = new (block) vorn_decoder;  // the row decoder's room left as is
  d->allocator = allocator;
  bindCodecHost(d->host, &d->allocator, &d->source, nullptr);
  return d;
}

VORN_API void vorn_decoder_free(vorn_decoder* d) {
  if (d == nullptr) return;
  closeSource(d->source);
  closeArena(d->host);
  release(d->allocator, d->held);
  const Allocator allocator = d->allocator;
  d->~vorn_decoder();
  releaseAligned(allocator, d);
}

VORN_API int vorn_decoder_set_buffer(vorn_decoder* d, const void* data,
                                     size_t size) {
  if (d == nullptr || (data == nullptr && size != 0)) return VORN_E_ARGUMENT;
  const int status = setSource(d);
  if (status != VORN_SUCCESS) return status;
  d->source.kind = SourceKind::kMemory;
  d->source.data = static_cast<const uint8_t*>(data);
  d->source.size = size;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_set_stream(vorn_decoder* d, vorn_read_fn read,
                                     void* user) {
  if (d == nullptr || read == nullptr) return VORN_E_ARGUMENT;
  const int status = setSource(d);
  if (status != VORN_SUCCESS) return status;
  d->source.kind = SourceKind::kCallback;
  d->source.read = read;
  d->source.user = user;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_set_file(vorn_decoder* d, FILE* file) {
  if (d == nullptr || file == nullptr) return VORN_E_ARGUMENT;
  const int status = setSource(d);
  if (status != VORN_SUCCESS) return status;
  d->source.kind = SourceKind::kFile;
  d->source.file = file;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_set_path(vorn_decoder* d, const char* path) {
  if (d == nullptr || path == nullptr) return VORN_E_ARGUMENT;
  if (d->stage != Stage::kNoSource) return VORN_E_ORDER;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return VORN_E_OPEN;
  d->stage = Stage::kSource;
  d->source.kind = SourceKind::kFile;
  d->source.file = file;
  d->source.ownsFile = true;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_set_limits(vorn_decoder* d, uint32_t max_width,
                                     uint32_t max_height, uint64_t max_pixels) {
  if (d == nullptr) return VORN_E_ARGUMENT;
  if (d->stage != Stage::kNoSource && d->stage != Stage::kSource) {
    return VORN_E_ORDER;
  }
  d->maxWidth = max_width;
  d->maxHeight = max_height;
  d->maxPixels = max_pixels;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_set_top_down(vorn_decoder* d, int top_down) {
  if (d == nullptr) return VORN_E_ARGUMENT;
  if (d->stage == Stage::kRows || d->stage == Stage::kFailed) {
    return VORN_E_ORDER;
  }
  d->topDown = top_down != 0;
  return VORN_SUCCESS;
}

VORN_API int vorn_decoder_read_info(vorn_decoder* d, vorn_info* info) {
  if (d == nullptr) return VORN_E_ARGUMENT;
  const int status = readInfo(d);
  if (status == VORN_SUCCESS && info != nullptr) *info = d->info;
  return status;
}

VORN_API int vorn_decode_row(vorn_decoder* d, int format, void* row,
                             size_t size) {
  if (d == nullptr || row == nullptr) return VORN_E_ARGUMENT;
  if (!decodesTo(format)) return VORN_E_FORMAT;
  const int status = readyForRows(d);
  if (status != VORN_SUCCESS) return status;
  size_t bytes = 0;
  if (!rowBytesOf(d->info.width, format, &bytes) || size < bytes) {
    return VORN_E_BUFFER;
  }
  return deliverRow(d, format, static_cast<uint8_t*>(row), nullptr, nullptr);
}

VORN_API int vorn_decode_runs(vorn_decoder* d, uint32_t* runs, size_t capacity,
                              size_t* count) {
  if (d == nullptr || runs == nullptr || count == nullptr) {
    return VORN_E_ARGUMENT;
  }
  const int status = readyForRows(d);
  if (status != VORN_SUCCESS) return status;
  if (capacity < size_t{d->info.width} + 1 || capacity == 0) {
    return VORN_E_BUFFER;
  }
  return deliverRow(d, VORN_FORMAT_RUNS, nullptr, runs, count);
}

VORN_API int vorn_decode_image(vorn_decoder* d, int format, void* pixels,
                               size_t size, size_t stride) {
  if (d == nullptr || pixels == nullptr) return VORN_E_ARGUMENT;
  if (!decodesTo(format)) return VORN_E_FORMAT;
  // The header first: the size check needs the image's.
  const int infoStatus = readInfo(d);
  if (infoStatus != VORN_SUCCESS) return infoStatus;
  size_t bytes = 0;
  if (!rowBytesOf(d->info.width, format, &bytes)) return VORN_E_BUFFER;
  if (stride == 0) stride = bytes;
  if (stride < bytes) return VORN_E_ARGUMENT;
  const uint32_t height = d->info.height;
  // Rows of 0 bytes (a width of 0) need no room at all.
  if (height != 0 && stride != 0 &&
      (height - 1 > (SIZE_MAX - bytes) / stride ||
       size < size_t{height - 1} * stride + bytes)) {
    return VORN_E_BUFFER;
  }
  auto* out = static_cast<uint8_t*>(pixels);

  // A bottom-up file read top-down needs no copy of its own here.
  if (heldUpright(*d) && d->stage != Stage::kRows) {
    const int status = startRows(d);
    if (status != VORN_SUCCESS) {
      // Data too short to start decoding: no row decoded, every row 0.
      clearRows(d->info, format, out, stride, 0, height);
      return status;
    }
    return decodeUprightInto(d, format, out, stride);
  }
  for (;;) {
    int status = readyForRows(d);
    if (status == VORN_END) return VORN_SUCCESS;
    uint8_t* row = out + size_t{d->rowsDelivered} * stride;
    if (status == VORN_SUCCESS) {
      status = deliverRow(d, format, row, nullptr, nullptr);
    }
    if (status != VORN_SUCCESS) {
      if (d->stage == Stage::kRows || d->stage == Stage::kFailed) {
        clearRows(d->info, format, out, stride, d->rowsDelivered, height);
      }
      return status;
    }
  }
}

VORN_API uint32_t vorn_decoder_rows_decoded(const vorn_decoder* d) {
  return d == nullptr ? 0 : d->rowsDecoded;
}

}  // extern "C"
