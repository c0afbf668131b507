// output_target.cpp - planning and writing the output of a conversion
// (see output_target.h).
#include "tools/output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

// For "-" the open descriptor 0 is examined, since there is no name to look up. stat() follows
// symbolic links, so `st` describes the file the data really comes from, which is what sameFile()
// has to compare.
bool statInput(const std::string& in, struct stat& st) {
  return in == "-" ? ::fstat(0, &st) == 0 : ::stat(in.c_str(), &st) == 0;
}

// The canonical name of the existing file `path` leads to.
bool resolvedPath(const std::string& path, std::string& resolved) {
  // Given a null buffer, realpath() allocates the result with malloc, so it is copied and then
  // released with free.
  char* full = ::realpath(path.c_str(), nullptr);
  if (full == nullptr) return false;
  resolved = full;
  std::free(full);
  return true;
}

}  // namespace

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string sameFileMessage(const std::string& in, const std::string& out) {
  return "'" + displayName(in, false) + "' and '" + displayName(out, true) +
         "' are the same file";
}

bool planOutput(const std::string& in, const std::string& out,
                OutputPlan& plan) {
  // Starting from a fresh plan drops whatever the caller's object held. The defaults already
  // describe a new regular file, so the early return for an unknown name needs nothing more.
  plan = OutputPlan{};
  plan.name = out;
  plan.path = out;
  struct stat input;
  // An input that cannot be examined is not refused here: the same-file test then answers no, and
  // inputIsFile stays false, so commit() copies no times.
  const bool inputKnown = statInput(in, input);
  if (inputKnown) {
    plan.input = input;
    plan.inputIsFile = S_ISREG(input.st_mode);
  }
  // A character device may well be both (/dev/null); writing one does not
  // destroy what is read from it.
  auto isTheInput = [&](const struct stat& st) {
    return inputKnown && !S_ISCHR(st.st_mode) && sameFile(st, input);
  };

  if (out == "-") {
    plan.kind = OutputKind::kStandardOutput;
    if (::isatty(1)) {
      reportError(
          "refusing to write binary data to a terminal; redirect it or use "
          "-o");
      return false;
    }
    struct stat st;
    // A shell can redirect both standard streams to one file, so descriptor 1 is compared too.
    if (::fstat(1, &st) == 0 && isTheInput(st)) {
      reportError(sameFileMessage(in, out));
      return false;
    }
    return true;
  }

  struct stat st;
  // lstat() looks at the link itself. With stat(), a dangling link would look like a name that
  // does not exist yet.
  if (::lstat(out.c_str(), &st) != 0) {
    // A new name; whatever else is wrong with it shows when the temporary
    // file beside it is made.
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    // This overwrites `st` with the link's target, so the checks further down judge the file that
    // would be written.
    if (::stat(out.c_str(), &st) != 0) {
      reportFileError(out, errno == ENOENT
                               ? "not writing through a dangling symbolic link"
                               : errnoText(errno));
      return false;
    }
    // Renaming onto the link's own name would replace the link, so a regular target is planned
    // under its canonical name. A stream is opened through the name as given and needs no such
    // step.
    if (S_ISREG(st.st_mode) && !resolvedPath(out, plan.path)) {
      reportFileError(out, errnoText(errno));
      return false;
    }
  }
  if (isTheInput(st)) {
    reportError(sameFileMessage(in, out));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    reportFileError(out, errnoText(EISDIR));
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    reportFileError(out, "is a block device; not writing to it");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    plan.replaces = true;
    plan.existing = st;
  } else {
    plan.kind = OutputKind::kStream;
    plan.path = out;
  }
  return true;
}

OutputTarget::~OutputTarget() {
  // Standard output is borrowed and stays open; a descriptor that open() obtained itself is closed
  // here.
  if (ownsDestination_) ::close(destination_);
}

bool OutputTarget::fail(const std::string& reason) {
  error_ = reason;
  return false;
}

bool OutputTarget::open(const OutputPlan& plan, OutputAccess access) {
  // The copy is kept because commit() needs the kind and the input's times later.
  plan_ = plan;
  if (plan.kind == OutputKind::kFile) {
    if (!pending_.create(plan.path)) return fail(pending_.error());
    if (plan.replaces) pending_.keepModeAndOwnerOf(plan.existing);
    return true;
  }
  if (plan.kind == OutputKind::kStream) {
    // Never O_CREAT or O_TRUNC: the device or FIFO is written, not made.
    // A FIFO waits here for its reader.
    int fd;
    do {
      // O_NOCTTY keeps a terminal opened as output from becoming the process's controlling
      // terminal.
      fd = ::open(plan.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail("cannot open it: " + errnoText(errno));
    // Recorded before the check that follows, so the destructor closes the descriptor even when
    // open() fails there.
    destination_ = fd;
    ownsDestination_ = true;
    struct stat st;
    // The plan judged the name earlier, and the name may lead elsewhere by now. Checking the open
    // descriptor keeps a regular file from being written in place as if it were a stream.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      return fail("changed while it was being opened");
    }
  } else {
    destination_ = 1;
  }
  if (access == OutputAccess::kSequential) {
    direct_ = true;
    return true;
  }
  // Spooled: complete in $TMPDIR, then copied.
  if (!pending_.create("-")) return fail(pending_.error());
  return true;
}

int OutputTarget::descriptor() const {
  return direct_ ? destination_ : pending_.descriptor();
}

bool OutputTarget::commit(bool keepInputTimes) {
  if (direct_) return true;
  if (plan_.kind != OutputKind::kFile) {
    // The outcome is saved first, because the temporary file is discarded whether or not the copy
    // succeeded.
    const bool ok = pending_.copyTo(destination_);
    pending_.discard();
    return ok || fail(pending_.error());
  }
  // The times are handed over before the commit that renames the file. Without a regular input,
  // plan_.input may be all zeros, which would date the output to 1970.
  if (keepInputTimes && plan_.inputIsFile) {
    pending_.keepTimes(plan_.input.st_atim, plan_.input.st_mtim);
  }
  return pending_.commit() || fail(pending_.error());
}

}  // namespace vorn::cli
