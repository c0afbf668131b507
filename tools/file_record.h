// file_record.h - what a conversion tells a batch about the file it
// converts, besides whether it succeeded: the pixels it converted and the
// last message it reported, for the batch's manifest (manifest.h).
//
// A batch puts a FileRecord on the worker's thread around each call of its
// conversion; while it lives, every message that thread reports
// (reportError, cli_common.h) is kept in it as the last one, and
// recordPixels adds an image's size. With no FileRecord on the thread
// both do nothing, so single conversions are untouched by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::cli {

class FileRecord {
 public:
  FileRecord();
  ~FileRecord();
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  // The last message reported, without the "vorn: " prefix ("" if none).
  const std::string& lastMessage() const { return lastMessage_; }
  // Width x height of the images converted, summed over pages.
  uint64_t pixels() const { return pixels_; }

 private:
  friend void recordMessage(std::string_view message);
  friend void recordPixels(uint32_t width, uint32_t height);

  FileRecord* outer_;
  std::string lastMessage_;
  uint64_t pixels_ = 0;
};

// Keeps `message` (as reported, after "vorn: ") in the thread's record.
void recordMessage(std::string_view message);
// Adds an image of width x height to the thread's record.
void recordPixels(uint32_t width, uint32_t height);

}  // namespace vorn::cli
