// file_record.cpp - the record of the file a batch's thread converts (see
// file_record.h).
#include "tools/file_record.h"

namespace vorn::cli {
namespace {

thread_local FileRecord* current = nullptr;

}  // namespace

FileRecord::FileRecord() : outer_(current) { current = this; }

FileRecord::~FileRecord() { current = outer_; }

void recordMessage(std::string_view message) {
  if (current != nullptr) current->lastMessage_.assign(message);
}

void recordPixels(uint32_t width, uint32_t height) {
  if (current != nullptr) current->pixels_ += uint64_t(width) * height;
}

}  // namespace vorn::cli
