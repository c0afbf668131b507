// tree_inputs.cpp - inputs told from other files by content (see
// tree_inputs.h).
#include "tools/tree_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "libvorn/vorn.h"
#include "tools/image_kind.h"

namespace vorn::cli {

// Reads as much of the file's head as the larger of the two tests needs, closes the file, and lets
// vorn_probe or detectImage judge those bytes.
bool isTreeInput(const std::string& path, TreeInputs kind) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  uint8_t head[std::max<size_t>(VORN_PROBE_BYTES, kDetectBytes)];
  size_t filled = 0;
  while (filled < sizeof head) {
    const ssize_t n = ::read(fd, head + filled, sizeof head - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return true;
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  ::close(fd);
  if (filled == 0) return false;
  if (kind == TreeInputs::kVornFiles) {
    vorn_info info;
    return vorn_probe(head, filled, &info) != VORN_E_NOT_VORN;
  }
  // The buffer is sized for the longer test, so what detectImage sees is cut to kDetectBytes.
  return detectImage(head, std::min(filled, kDetectBytes)) !=
         ImageKind::kUnknown;
}

}  // namespace vorn::cli
