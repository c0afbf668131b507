// batch.cpp - parallel conversion of many files (see batch.h).
#include "tools/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <thread>
#include <utility>

#include "tools/cli_common.h"
#include "tools/console.h"
#include "tools/output_target.h"
#include "tools/pending_file.h"

namespace vorn::cli {
namespace {

// Each job has one temporary output at a time.
constexpr unsigned kMaxJobs = unsigned(kMaxPendingPerRun);

std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool ensureDirectory(const std::string& directory, std::string& reason) {
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    reason = errnoText(ENOTDIR);
    return false;
  }
  if (errno == ENOENT && ::mkdir(directory.c_str(), 0777) == 0) return true;
  reason = (errno == ENOENT ? "cannot create it: " : "") + errnoText(errno);
  return false;
}

}  // namespace

unsigned maxJobs() { return kMaxJobs; }

bool parseJobs(const std::string& text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && ptr == end && jobs >= 1 && jobs <= kMaxJobs;
}

std::string batchOutputName(const std::string& in, const std::string& directory,
                            const std::string& extension) {
  std::string stem = baseName(in);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  return out + stem + extension;
}

bool takeBatchOption(const Command& command, const GivenOption& option,
                     BatchSettings& settings, int& status) {
  status = kExitOk;
  if (option.name == "--output-dir") {
    if (option.value.empty()) {
      status = commandUsageError(command, "-o needs a directory");
    }
    settings.directory = option.value;
  } else if (option.name == "--jobs") {
    if (!parseJobs(option.value, settings.jobs)) {
      status =
          commandUsageError(command, "bad -j '" + option.value + "': 1 to " +
                                         std::to_string(maxJobs()));
    }
  } else if (option.name == "--quiet") {
    settings.quiet = true;
  } else if (option.name == "--verbose") {
    settings.verbose = true;
  } else {
    return false;
  }
  return true;
}

void reportConverted(const std::string& in, const std::string& out,
                     const std::string& summary) {
  consoleLine(displayName(in, false) + " -> " + displayName(out, true) +
              (summary.empty() ? "" : " (" + summary + ")"));
}

int runBatch(const std::vector<std::string>& inputs,
             const BatchSettings& settings, const ConvertOne& convert) {
  std::string reason;
  if (!ensureDirectory(settings.directory, reason)) {
    reportFileError(settings.directory, reason);
    return kExitFailure;
  }

  // The inputs as files: an output that is one of them is refused (the
  // conversion itself refuses its own input; this is for the others).
  std::map<std::pair<dev_t, ino_t>, size_t> inputWith;
  for (size_t i = 0; i < inputs.size(); ++i) {
    struct stat st;
    if (inputs[i] != "-" && ::stat(inputs[i].c_str(), &st) == 0 &&
        !S_ISCHR(st.st_mode)) {
      inputWith.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
  }

  // Outputs first: a name two inputs share is refused for the later ones.
  std::vector<std::string> outputs(inputs.size());
  std::vector<bool> runnable(inputs.size(), true);
  std::map<std::string, size_t> firstWith;
  size_t refused = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == "-") {
      reportFileError("standard input", "cannot be converted in a batch");
      runnable[i] = false;
      ++refused;
      continue;
    }
    outputs[i] =
        batchOutputName(inputs[i], settings.directory, settings.extension);
    struct stat st;
    if (::stat(outputs[i].c_str(), &st) == 0) {
      const auto input = inputWith.find(std::make_pair(st.st_dev, st.st_ino));
      if (input != inputWith.end() && input->second != i) {
        reportFileError(inputs[i],
                        "not converted: " +
                            sameFileMessage(inputs[input->second], outputs[i]));
        runnable[i] = false;
        ++refused;
        continue;
      }
    }
    auto [at, fresh] = firstWith.emplace(outputs[i], i);
    if (!fresh) {
      reportFileError(inputs[i], "not converted: " + outputs[i] +
                                     " is already the output of " +
                                     inputs[at->second]);
      runnable[i] = false;
      ++refused;
    }
  }

  unsigned jobs = settings.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min<unsigned>({jobs, kMaxJobs, unsigned(inputs.size())});

  const bool chatty = !settings.quiet && stderrIsTerminal();
  const bool eachLine = chatty || settings.verbose;
  std::atomic<size_t> next{0}, done{0}, converted{0}, failed{refused};
  const size_t total = inputs.size();
  auto showProgress = [&](size_t finished) {
    if (chatty) {
      consoleProgress("vorn: " + std::to_string(finished) + " of " +
                      std::to_string(total) + " files");
    }
  };
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= total) return;
      if (runnable[i]) {
        std::string summary;
        bool ok = false;
        try {
          ok = convert(inputs[i], outputs[i], summary);
        } catch (const std::bad_alloc&) {
          reportFileError(inputs[i], "out of memory");
        }
        if (!ok) {
          failed.fetch_add(1);
        } else {
          converted.fetch_add(1);
          if (eachLine) reportConverted(inputs[i], outputs[i], summary);
        }
      }
      showProgress(done.fetch_add(1) + 1);
    }
  };
  showProgress(0);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::exception&) {
      break;  // fewer threads do the same work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  if (chatty) consoleProgress("");
  const size_t failures = failed.load();
  if (failures > 0 || (!settings.quiet && eachLine)) {
    std::string line = std::string(kProgram) + ": " +
                       std::to_string(converted.load()) + " converted";
    if (failures > 0) line += ", " + std::to_string(failures) + " failed";
    consoleLine(line);
  }
  return failures > 0 ? kExitFailure : kExitOk;
}

}  // namespace vorn::cli
