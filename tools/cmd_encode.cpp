// cmd_encode.cpp - `vorn encode [--dpi X[,Y]] [--orientation 1|4] IN OUT`:
// a PBM image into a VORN file.
//
// vorn is the host of the save: it fills a SaveRequest for a bitmap of the
// PBM's size and lets fltSave pull the rows through its callbacks. The
// prepare callback hands out one row buffer and the palette block (entry 0
// white, entry 1 black, so a PBM 1 is pixel value 1); the get-row callback
// reads the next row of the PBM straight into that buffer, so the image is
// streamed and never held whole; the finish callback frees the buffer. A
// PBM that turns out bad halfway stops the save through the get-row
// callback's status, and the reader's reason is what the user sees.
//
// fltSave writes to a temporary file beside OUT (see pending_file.h),
// which replaces OUT only once the save succeeded; for OUT "-" the
// finished file is copied to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "filter/vornflt.h"
#include "tools/cli_common.h"
#include "tools/commands.h"
#include "tools/load_host.h"
#include "tools/pbm.h"
#include "tools/pending_file.h"

namespace vorn::cli {
namespace {

constexpr uint32_t kDefaultResolution = 300;
constexpr uint32_t kMaxResolution = 65535;  // 16 bits in the short header

// Palette block: bytes 0 to 7 unused, entry 0 at byte 8, entry 1 at 12.
constexpr uint8_t kPaletteBlock[16] = {0,    0,    0,    0, 0, 0, 0, 0,
                                       0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};

// Everything the callbacks share, reached through passThrough1.
struct SaveHost {
  PbmReader* reader = nullptr;
  size_t rowBytes = 0;
  uint8_t* rowBuffer = nullptr;  // acquired by prepare, freed by finish
  uint8_t palette[16] = {};
  uint32_t nextRow = 0;
  std::string inputError;  // why the PBM could not be read, if it could not
};

SaveHost* hostOf(uintptr_t passThrough1) {
  return reinterpret_cast<SaveHost*>(passThrough1);
}

int32_t VORN_CALL prepare(BitmapDescriptor*, uintptr_t* contextPlace, int32_t,
                          uintptr_t* passThrough1, uint8_t** rowBufferPlace,
                          int32_t, uintptr_t, uintptr_t,
                          uint8_t** paletteBlockPlace) {
  SaveHost* host = hostOf(*passThrough1);
  host->rowBuffer = new (std::nothrow) uint8_t[host->rowBytes];
  if (host->rowBuffer == nullptr) return VORN_ERR_MEMORY;
  std::memcpy(host->palette, kPaletteBlock, sizeof host->palette);
  *contextPlace = *passThrough1;
  *rowBufferPlace = host->rowBuffer;
  *paletteBlockPlace = host->palette;
  return VORN_OK;
}

int32_t VORN_CALL getRow(BitmapDescriptor*, uintptr_t context,
                         uint8_t* rowBuffer, uint32_t rowIndex, int32_t,
                         uintptr_t, uintptr_t, uintptr_t, uint8_t*) {
  SaveHost* host = hostOf(context);
  try {
    if (rowIndex != host->nextRow || rowBuffer != host->rowBuffer) {
      host->inputError = "rows asked for out of order";
      return kHostStopped;
    }
    if (!host->reader->readRow(rowBuffer)) {
      host->inputError = host->reader->error();
      return kHostStopped;
    }
  } catch (...) {
    // Nothing may unwind through the filter; only memory can run out here.
    return VORN_ERR_MEMORY;
  }
  ++host->nextRow;
  return VORN_OK;
}

// Called on every path after the file was opened, also when prepare
// failed: it goes by the host's own record of what prepare acquired.
int32_t VORN_CALL finish(BitmapDescriptor*, uintptr_t* contextPlace,
                         uintptr_t* passThrough1, uint8_t** rowBufferPlace,
                         uint8_t** paletteBlockPlace) {
  SaveHost* host = hostOf(*passThrough1);
  delete[] host->rowBuffer;
  host->rowBuffer = nullptr;
  *contextPlace = 0;
  *rowBufferPlace = nullptr;
  *paletteBlockPlace = nullptr;
  return VORN_OK;
}

// A resolution in dots per inch: 1 to kMaxResolution.
bool parseResolution(std::string_view text, uint32_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 1 &&
         value <= kMaxResolution;
}

struct Options {
  uint32_t xResolution = kDefaultResolution;
  uint32_t yResolution = kDefaultResolution;
  int32_t orientation = 1;
  std::string in, out;
};

// Parses the command line; returns kExitOk or the usage error's status.
int parseOptions(const Command& self, const Args& args, Options& options) {
  Args files;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    const size_t equals = arg.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name != "--dpi" && name != "--orientation") {
      return commandUsageError(self, "unknown option '" + arg + "'");
    }
    if (!inlineValue) {
      if (i + 1 == args.size()) {
        return commandUsageError(self, name + " needs a value");
      }
      value = args[++i];
    }
    if (name == "--dpi") {
      const size_t comma = value.find(',');
      const std::string x = value.substr(0, comma);
      const std::string y =
          comma == std::string::npos ? x : value.substr(comma + 1);
      if (!parseResolution(x, options.xResolution) ||
          !parseResolution(y, options.yResolution)) {
        return commandUsageError(self, "bad --dpi '" + value +
                                           "': X or X,Y, each 1 to " +
                                           std::to_string(kMaxResolution));
      }
    } else if (value == "1" || value == "4") {
      options.orientation = value[0] - '0';
    } else {
      return commandUsageError(self,
                               "bad --orientation '" + value + "': 1 or 4");
    }
  }
  if (files.size() != 2) {
    return commandUsageError(
        self, files.size() < 2 ? "needs IN and OUT" : "too many arguments");
  }
  options.in = files[0];
  options.out = files[1];
  return kExitOk;
}

// Opens the input for reading: standard input for "-".
int openInput(const std::string& path, std::string& reason) {
  if (path == "-") return 0;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = errnoText(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    reason = errnoText(EISDIR);
    return -1;
  }
  return fd;
}

int encode(const Options& options) {
  const std::string inName = displayName(options.in, false);
  const std::string outName = displayName(options.out, true);
  std::string reason;
  const int fd = openInput(options.in, reason);
  if (fd < 0) {
    reportFileError(inName, reason);
    return kExitFailure;
  }
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd > 0) ::close(fd);
    }
  } closeInput{fd};

  FdSource source(fd);
  PbmReader reader(source);
  if (!reader.readHeader()) {
    reportFileError(inName, reader.error());
    return kExitFailure;
  }

  PendingFile output;
  if (!output.create(options.out)) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  // fltSave creates the file by name itself.
  output.closeDescriptor();

  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(reader.width());
  bitmap.height = reader.height();
  bitmap.orientation = options.orientation;
  bitmap.xResolution = options.xResolution;
  bitmap.yResolution = options.yResolution;

  SaveHost host;
  host.reader = &reader;
  host.rowBytes = pbmRowBytes(reader.width());

  SaveRequest request{};
  request.fileName = output.tempPath().c_str();
  request.bitmap = &bitmap;
  request.bitsPerPixel = 1;
  request.passThrough1 = reinterpret_cast<uintptr_t>(&host);
  request.prepareCallback = prepare;
  request.getRowCallback = getRow;
  request.finishCallback = finish;
  // The filter reports a failed write as status -5 only; the reason (a full
  // disk, say) is left in errno by the native host's write.
  errno = 0;
  const int32_t status = fltSave(&request);
  const int saveError = errno;

  if (status != VORN_OK) {
    if (!host.inputError.empty()) {
      reportFileError(inName, host.inputError);
    } else if (status == VORN_ERR_MEMORY) {
      reportFileError(inName, "cannot encode: status " + statusText(status));
    } else {
      std::string reason = "cannot save: status " + statusText(status);
      if (status == VORN_ERR_SHORT_WRITE && saveError != 0) {
        reason += ": " + errnoText(saveError);
      }
      reportFileError(outName, reason);
    }
    return kExitFailure;
  }
  if (!output.commit()) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int runEncode(const Args& args) {
  Options options;
  const int status = parseOptions(*findCommand("encode"), args, options);
  if (status != kExitOk) return status;
  return encode(options);
}

}  // namespace vorn::cli
