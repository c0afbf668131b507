// cmd_encode.cpp - `vorn encode`: PBM, PNG or TIFF images into VORN files,
// one (IN OUT) or many (-o DIR FILE...).
//
// Each page is pushed row by row into a libvorn encoder: the image source
// reads the next row, packed (VORN_FORMAT_PACKED), into one row buffer and
// vorn_encode_row codes it, so the image is streamed and never held whole.
// Its size, resolution, orientation and two colours (white and black
// unless it has its own) go to vorn_encoder_set_info; the rows are given
// in the order the image stores them, which is the order the file stores
// them. An image that turns out bad halfway stops the encoding there, and
// the reader's reason is what the user sees.
//
// The input's format is found from its content (image_source.h), and its
// pages are opened through image_pages.h: the one --page names, or with
// --page all each in turn into a file of its own (encode_pages.h). A TIFF
// on standard input is copied to a temporary file first, since libtiff
// seeks.
// OUT is looked at before the input is read (output_target.h): the input
// itself, a directory or a terminal is refused; with --page all each
// page's OUT is looked at before that page is encoded. The encoder writes
// through a callback to the planned output's descriptor: a temporary file
// beside OUT, which replaces OUT only once the file is complete, or for
// standard output, a character device, a FIFO or a socket a temporary file
// in $TMPDIR whose finished content is copied there (a VORN file is small,
// and of no use until complete).
//
// An image over the pixel limit (pixel_limit.h) is refused once its header
// is read, before OUT is created; an OUT named like another image format
// (output_name.h) is refused before anything is read, unless --to vorn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libvorn/vorn.h"
#include "tools/batch.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/console.h"
#include "tools/encode_pages.h"
#include "tools/file_record.h"
#include "tools/image_pages.h"
#include "tools/image_source.h"
#include "tools/output_name.h"
#include "tools/output_target.h"
#include "tools/pending_file.h"
#include "tools/pixel_limit.h"

namespace vorn::cli {
namespace {

constexpr uint32_t kDefaultResolution = 300;
constexpr uint32_t kMaxResolution = 65535;  // 16 bits in the short header

struct Settings {
  bool dpiGiven = false;
  uint32_t xResolution = kDefaultResolution;
  uint32_t yResolution = kDefaultResolution;
  bool orientationGiven = false;
  int32_t orientation = 1;
  bool pageGiven = false;
  bool allPages = false;  // --page all
  bool toVorn = false;
  uint64_t maxPixels = VORN_DEFAULT_MAX_PIXELS;
  ImageOptions image;
  bool quiet = false;
  bool preserve = false;  // the input's times on the output
};

struct EncoderFree {
  void operator()(vorn_encoder* encoder) const { vorn_encoder_free(encoder); }
};
using Encoder = std::unique_ptr<vorn_encoder, EncoderFree>;

// The encoder's write callback on a descriptor, keeping the errno of a
// failed write.
struct DescriptorWriter {
  FdSink sink;
  int error = 0;

  static int write(void* user, const void* data, size_t size) {
    auto* writer = static_cast<DescriptorWriter*>(user);
    if (writer->sink.write(static_cast<const uint8_t*>(data), size)) return 0;
    writer->error = errno;
    return 1;
  }
};

// A number from `low` to `high`.
bool parseNumber(std::string_view text, uint32_t low, uint32_t high,
                 uint32_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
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

// Copies `head` and the rest of standard input into `spool`.
bool spoolStandardInput(const std::string& head, PendingFile& spool,
                        std::string& reason) {
  if (!spool.create("-")) {
    reason = spool.error();
    return false;
  }
  FdSink out(spool.descriptor());
  FdSource in(0);
  std::string buffer = head;
  buffer.resize(65536);
  size_t filled = head.size();
  for (;;) {
    if (!out.write(reinterpret_cast<const uint8_t*>(buffer.data()), filled)) {
      reason =
          "cannot copy it to " + spool.tempPath() + ": " + errnoText(errno);
      return false;
    }
    const long n =
        in.read(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
    if (n < 0) {
      reason = "read error: " + errnoText(errno);
      return false;
    }
    if (n == 0) return true;
    filled = size_t(n);
  }
}

bool saveImage(ImageSource& source, const std::string& inName,
               const OutputPlan& plan, const Settings& settings,
               bool showProgress, bool& resolutionAssumed,
               std::string& summary);

// Encodes `in` into `out` (with --page all, a file per page named after
// `out`), reporting any failure; on success `summary` describes what was
// written.
bool encodeFile(const std::string& in, const std::string& out,
                const Settings& settings, bool showProgress,
                std::string& summary) {
  const std::string inName = displayName(in, false);
  // With --page all, each page's output is planned before its page.
  OutputPlan plan;
  if (!settings.allPages && !planOutput(in, out, plan)) return false;
  std::string reason;
  const int fd = openInput(in, reason);
  if (fd < 0) {
    reportFileError(inName, reason);
    return false;
  }
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd > 0) ::close(fd);
    }
  } closeInput{fd};

  PendingFile spool;
  FdSource standardInput(0);
  std::unique_ptr<PrefixedSource> piped;
  std::unique_ptr<ImagePages> pages;
  if (fd == 0) {
    std::string head;
    if (!readImageHead(standardInput, head, reason)) {
      reportFileError(inName, reason);
      return false;
    }
    const ImageKind kind =
        detectImage(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (kind == ImageKind::kTiff) {
      if (!spoolStandardInput(head, spool, reason)) {
        reportFileError(inName, reason);
        return false;
      }
      pages = openImagePagesFile(spool.descriptor(), settings.image, reason);
    } else {
      piped = std::make_unique<PrefixedSource>(head, standardInput);
      pages = openImagePagesStream(*piped, settings.image, reason);
    }
  } else {
    pages = openImagePagesFile(fd, settings.image, reason);
  }
  if (pages == nullptr) {
    reportFileError(inName, reason);
    return false;
  }
  // The resolution note, once for the file.
  bool noted = false;
  const SavePage save = [&](ImageSource& source, const std::string& name,
                            const std::string& pageOut, std::string& said) {
    OutputPlan pagePlan;
    if (settings.allPages && !planOutput(in, pageOut, pagePlan)) return false;
    bool assumed = false;
    const bool ok = saveImage(source, name, settings.allPages ? pagePlan : plan,
                              settings, showProgress, assumed, said);
    if (ok && assumed && !noted && !settings.quiet) {
      noted = true;
      reportFileError(inName, resolutionNote(kDefaultResolution));
    }
    return ok;
  };
  if (settings.allPages)
    return encodeEveryPage(*pages, inName, out, save, summary);
  bool noSuchPage = false;
  const std::unique_ptr<ImageSource> source =
      pages->open(settings.image.page, reason, noSuchPage);
  if (source == nullptr) {
    reportFileError(inName, reason);
    return false;
  }
  const bool chatty = !settings.pageGiven && !settings.quiet;
  if (pages->count() > 1 && chatty) {
    reportFileError(inName, "encoding page 1 of " +
                                std::to_string(pages->count()) +
                                "; --page N chooses another");
  }
  if (!save(*source, inName, out, summary)) return false;
  if (pages->count() == 0 && chatty && pages->pageFollows(1)) {
    reportFileError(inName, kMorePagesNote);
  }
  return true;
}

// Encodes the page `source` into the planned output, reporting any failure
// under `inName`; on success `summary` describes what was written, and
// `resolutionAssumed` says whether the image had no resolution of its own.
bool saveImage(ImageSource& source, const std::string& inName,
               const OutputPlan& plan, const Settings& settings,
               bool showProgress, bool& resolutionAssumed,
               std::string& summary) {
  const std::string outName = displayName(plan.name, true);
  const ImageDescription& image = source.description();
  recordPixels(image.width, image.height);
  const std::string over =
      overPixelLimit(image.width, image.height, settings.maxPixels);
  if (!over.empty()) {
    reportFileError(inName, over);
    return false;
  }
  OutputTarget output;
  if (!output.open(plan, OutputAccess::kWhole)) {
    reportFileError(outName, output.error());
    return false;
  }

  vorn_info info;
  vorn_info_init(&info, image.width, image.height);
  info.orientation =
      settings.orientationGiven ? settings.orientation : image.orientation;
  if (settings.dpiGiven) {
    info.x_resolution = settings.xResolution;
    info.y_resolution = settings.yResolution;
  } else if (image.xResolution != 0) {
    info.x_resolution = image.xResolution;
    info.y_resolution = image.yResolution;
  } else {
    info.x_resolution = info.y_resolution = kDefaultResolution;
    resolutionAssumed = true;
  }
  for (int i = 0; i < 2; ++i) {
    info.palette[i][0] = image.palette[i].r;
    info.palette[i][1] = image.palette[i].g;
    info.palette[i][2] = image.palette[i].b;
  }

  DescriptorWriter writer{FdSink(output.descriptor())};
  const Encoder encoder(vorn_encoder_new(nullptr));
  std::unique_ptr<uint8_t[]> row(new (std::nothrow)
                                     uint8_t[pbmRowBytes(image.width)]);
  int status =
      encoder == nullptr || row == nullptr ? VORN_E_MEMORY : VORN_SUCCESS;
  if (status == VORN_SUCCESS) {
    status = vorn_encoder_set_stream(encoder.get(), DescriptorWriter::write,
                                     &writer);
  }
  if (status == VORN_SUCCESS) {
    status = vorn_encoder_set_info(encoder.get(), &info);
  }
  RowProgress progress(inName, image.height, showProgress);
  for (uint32_t y = 0; status == VORN_SUCCESS && y < image.height; ++y) {
    bool read = false;
    try {
      read = source.readRow(row.get());
    } catch (const std::bad_alloc&) {
      status = VORN_E_MEMORY;  // the readers' only exception
      break;
    }
    if (!read) {
      progress.done();
      reportFileError(inName, source.error());
      return false;
    }
    status = vorn_encode_row(encoder.get(), VORN_FORMAT_PACKED, row.get(),
                             pbmRowBytes(image.width));
    progress.update(y + 1);
  }
  if (status == VORN_SUCCESS) status = vorn_encode_finish(encoder.get());
  progress.done();

  if (status == VORN_E_MEMORY) {
    reportFileError(inName, "cannot encode: status " + statusText(status));
    return false;
  }
  if (status != VORN_SUCCESS) {
    std::string reason = "cannot save: status " + statusText(status);
    if (status == VORN_E_WRITE && writer.error != 0) {
      reason += ": " + errnoText(writer.error);
    }
    reportFileError(outName, reason);
    return false;
  }
  if (!output.commit(settings.preserve)) {
    reportFileError(outName, output.error());
    return false;
  }
  summary = std::string(image.format) + " " + std::to_string(image.width) +
            " x " + std::to_string(image.height) + ", " +
            std::to_string(info.x_resolution) + " x " +
            std::to_string(info.y_resolution) + " dpi";
  if (image.pages > 1) {
    summary += ", page " + std::to_string(image.page) + " of " +
               std::to_string(image.pages);
  }
  return true;
}

}  // namespace

int runEncode(const Args& args) {
  const Command& self = *findCommand("encode");
  std::vector<GivenOption> given;
  Args files;
  int status = splitCommandLine(self, args,
                                {{"--dpi", 0, true},
                                 {"--orientation", 0, true},
                                 {"--threshold", 0, true},
                                 {"--page", 0, true},
                                 {"--output-dir", 'o', true},
                                 {"--jobs", 'j', true},
                                 {"--recursive", 'r', false},
                                 {"--force", 0, false},
                                 {"--manifest", 0, true},
                                 {"--to", 0, true},
                                 {"--max-pixels", 0, true},
                                 {"--quiet", 'q', false},
                                 {"--preserve", 'p', false},
                                 {"--verbose", 'v', false}},
                                given, files);
  if (status != kExitOk) return status;
  Settings settings;
  BatchSettings batch;
  for (const GivenOption& option : given) {
    int optionStatus = kExitOk;
    if (takeBatchOption(self, option, batch, optionStatus)) {
      if (optionStatus != kExitOk) return optionStatus;
      continue;
    }
    if (takePixelLimitOption(self, option, settings.maxPixels, optionStatus)) {
      if (optionStatus != kExitOk) return optionStatus;
      continue;
    }
    const std::string& value = option.value;
    if (option.name == "--dpi") {
      const size_t apart = value.find_first_of(",xX");
      const std::string x = value.substr(0, apart);
      const std::string y =
          apart == std::string::npos ? x : value.substr(apart + 1);
      if (!parseNumber(x, 1, kMaxResolution, settings.xResolution) ||
          !parseNumber(y, 1, kMaxResolution, settings.yResolution)) {
        return commandUsageError(self, "bad --dpi '" + value +
                                           "': X, X,Y or XxY, each 1 to " +
                                           std::to_string(kMaxResolution));
      }
      settings.dpiGiven = true;
    } else if (option.name == "--orientation") {
      if (value != "1" && value != "4") {
        return commandUsageError(self,
                                 "bad --orientation '" + value + "': 1 or 4");
      }
      settings.orientation = value[0] - '0';
      settings.orientationGiven = true;
    } else if (option.name == "--threshold") {
      uint32_t threshold = 0;
      if (!parseNumber(value, 0, 255, threshold)) {
        return commandUsageError(self,
                                 "bad --threshold '" + value + "': 0 to 255");
      }
      settings.image.threshold = int(threshold);
    } else if (option.name == "--page") {
      settings.allPages = value == "all";
      settings.image.page = 1;
      if (!settings.allPages &&
          !parseNumber(value, 1, 65535, settings.image.page)) {
        return commandUsageError(
            self, "bad --page '" + value + "': 1 to 65535, or all");
      }
      settings.pageGiven = true;
    } else if (option.name == "--preserve") {
      settings.preserve = true;
    } else if (option.name == "--to") {
      if (!namesVorn(value)) {
        return commandUsageError(
            self,
            "bad --to '" + value + "': vorn, the only format encode writes");
      }
      settings.toVorn = true;
    }
  }
  settings.quiet = batch.quiet;
  status = checkBatchSettings(self, batch);
  if (status != kExitOk) return status;
  batch.treeInputs = TreeInputs::kImages;
  const bool batchMode = !batch.directory.empty();
  if (batchMode) {
    if (files.empty()) return commandUsageError(self, "-o DIR needs files");
    batch.extension = ".vorn";
    return runBatch(files, batch,
                    [&](const std::string& in, const std::string& out,
                        std::string& summary) {
                      return encodeFile(in, out, settings, false, summary);
                    });
  }
  if (files.size() != 2) {
    return commandUsageError(
        self, files.size() < 2 ? "needs IN and OUT" : "too many arguments");
  }
  std::string reason;
  if (!encodeMayWriteTo(files[1], settings.toVorn, reason)) {
    reportFileError(displayName(files[1], true), reason);
    return kExitUsage;
  }
  if (settings.allPages && files[1] == "-") {
    return commandUsageError(self, kAllPagesToStandardOutput);
  }
  std::string summary;
  if (!encodeFile(files[0], files[1], settings, !settings.quiet, summary)) {
    return kExitFailure;
  }
  if (batch.verbose) reportConverted(files[0], files[1], summary);
  return kExitOk;
}

}  // namespace vorn::cli
