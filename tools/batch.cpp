// batch.cpp - parallel conversion of many files (see batch.h).
#include "tools/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "tools/cli_common.h"
#include "tools/console.h"
#include "tools/file_record.h"
#include "tools/manifest.h"
#include "tools/output_target.h"
#include "tools/pending_file.h"
#include "tools/resume.h"
#include "tools/tree_walk.h"

namespace vorn::cli {
namespace {

// Each job has one temporary output at a time.
constexpr unsigned kMaxJobs = unsigned(kMaxPendingPerRun);

// Trailing slashes go first, so "a/b/" yields "b" rather than an empty name. The loop leaves at
// least one character, so for "/" the part after the slash is empty.
std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// An existing directory is accepted as it is, and a missing one is made with a single mkdir, so
// only the last component can be new. On false, `reason` holds the text to report; on true it is
// left untouched.
bool ensureDirectory(const std::string& directory, std::string& reason) {
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    reason = errnoText(ENOTDIR);
    return false;
  }
  // errno is still the one stat set, so mkdir is tried only for a missing path and any other stat
  // error falls through to be reported. Once mkdir has failed, errno is its own: ENOENT then means
  // that the parent is missing, and that case gets the "cannot create it" prefix.
  if (errno == ENOENT && ::mkdir(directory.c_str(), 0777) == 0) return true;
  reason = (errno == ENOENT ? "cannot create it: " : "") + errnoText(errno);
  return false;
}

}  // namespace

unsigned maxJobs() { return kMaxJobs; }

// from_chars skips no blanks and takes no sign, and the check against `end` rejects trailing text
// such as "4x". A "0" parses but fails the range check, so the 0 that means one job per processor
// comes only from the default. `jobs` may have been overwritten even when the result is false.
bool parseJobs(const std::string& text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && ptr == end && jobs >= 1 && jobs <= kMaxJobs;
}

// Only the last extension is replaced: "in/a.tar.gz" with directory "out" and extension ".tif"
// gives "out/a.tar.tif". `directory` must not be empty, or the result would lie in the root
// folder.
std::string batchOutputName(const std::string& in, const std::string& directory,
                            const std::string& extension) {
  std::string stem = baseName(in);
  const size_t dot = stem.rfind('.');
  // A dot at position 0 starts a hidden file's name, not an extension, so ".scan" keeps its whole
  // name.
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  return out + stem + extension;
}

// The return value says only whether the option belongs to batches. A bad value still returns
// true, so the caller has to look at `status` as well before it uses `settings`.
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
  } else if (option.name == "--recursive") {
    settings.recursive = true;
  } else if (option.name == "--force") {
    settings.force = true;
  } else if (option.name == "--manifest") {
    if (option.value.empty()) {
      status = commandUsageError(command, "--manifest needs a file");
    }
    settings.manifest = option.value;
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

namespace {

// What a batch does with one input.
enum class Plan : uint8_t { kProbe, kConvert, kNotImage, kRefused };

// The steady clock keeps the durations right when the system time is changed during a run.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Gives 0 for a path that cannot be read or is no regular file, so a device or pipe as output
// counts no bytes.
uint64_t fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
             ? uint64_t(st.st_size)
             : 0;
}

// The parent folder of `path` ("." when it has none).
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "out/a/p.tif" gives "out/a", and "/p.tif" gives "/" rather than an empty string.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Runs `work` on `jobs` threads, this one among them, and waits for all.
void onThreads(unsigned jobs, const std::function<void()>& work) {
  // Every thread runs a copy of the same `work`, which has to draw its items from a shared
  // counter; that is why fewer threads still finish the job. With `jobs` 0 or 1 only the calling
  // thread runs it. `work` must let no exception out: on a started thread, or here with threads
  // still unjoined, it would end the process.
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
}

}  // namespace

int checkBatchSettings(const Command& command, const BatchSettings& settings) {
  if (settings.directory.empty() && settings.recursive) {
    return commandUsageError(command, "-r needs -o DIR");
  }
  if (settings.directory.empty() && !settings.manifest.empty()) {
    return commandUsageError(command, "--manifest needs -o DIR");
  }
  // `force` is read only together with `recursive`, so alone it would change nothing.
  if (settings.force && !settings.recursive) {
    return commandUsageError(command, "--force goes with -r");
  }
  return kExitOk;
}

// Works in phases: gather inputs, probe those found in folders, refuse clashing ones, then
// convert. Probing and converting run on several threads; the refusals between them run on this
// one, so they are settled before the first output is written.
int runBatch(const std::vector<std::string>& files,
             const BatchSettings& settings, const ConvertOne& convert) {
  std::string reason;
  if (!ensureDirectory(settings.directory, reason)) {
    reportFileError(settings.directory, reason);
    return kExitFailure;
  }
  Manifest manifest;
  // Opened before any input is looked at, so a bad manifest path ends the run with nothing
  // converted.
  if (!settings.manifest.empty() && !manifest.open(settings.manifest, reason)) {
    reportFileError(settings.manifest, "cannot open the manifest: " + reason);
    return kExitFailure;
  }
  std::atomic<bool> manifestFailed{false};
  // Called from the job threads too. The exchange lets just the first failed write be reported;
  // the conversions go on, and the flag turns the exit status into a failure at the end.
  auto note = [&](const ManifestEntry& entry) {
    if (manifest.isOpen() && !manifest.write(entry) &&
        !manifestFailed.exchange(true)) {
      reportFileError(settings.manifest, "cannot write: " + errnoText(errno));
    }
  };

  // The inputs with their outputs: the files named, and with -r what the
  // folders named hold.
  std::vector<std::string> inputs, outputs;
  // `inputs`, `outputs` and `plans` grow together, and one index names the same file in all three.
  // Whoever adds to one must add to the others.
  std::vector<Plan> plans;
  size_t refused = 0;
  // Counts in a plain integer, which is enough because it is called only before the conversion
  // threads start. The total then becomes the starting value of `failed`.
  auto refuse = [&](const std::string& in, const std::string& out,
                    const std::string& why) {
    const std::string name = in == "-" ? displayName(in, false) : in;
    reportFileError(name, why);
    ManifestEntry entry;
    entry.input = in;
    entry.output = out;
    entry.status = FileStatus::kFailed;
    entry.message = name + ": " + why;
    note(entry);
    ++refused;
  };
  struct stat outputFolder;
  const bool outputKnown =
      ::stat(settings.directory.c_str(), &outputFolder) == 0;
  for (const std::string& file : files) {
    struct stat st;
    if (settings.recursive && file != "-" && ::stat(file.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      walkTree(
          file, outputKnown ? &outputFolder : nullptr,
          [&](const std::string& path, const std::string& relative) {
            // For the relative path "a/b/p.vorn" and DIR "out" the folder is "out/a/b"; a file
            // directly in the walked folder goes into DIR itself.
            const size_t slash = relative.rfind('/');
            const std::string folder =
                slash == std::string::npos
                    ? settings.directory
                    : joinPath(settings.directory, relative.substr(0, slash));
            inputs.push_back(path);
            plans.push_back(Plan::kProbe);
            outputs.push_back(
                batchOutputName(path, folder, settings.extension));
          },
          [&](const std::string& path, const std::string& why) {
            refuse(path, "", why);
          });
      continue;
    }
    // A file named by the user is not probed: it goes straight to the conversion, which reports
    // what it cannot read. Without -r this holds for a folder too.
    inputs.push_back(file);
    plans.push_back(Plan::kConvert);
    outputs.push_back(file == "-" ? std::string()
                                  : batchOutputName(file, settings.directory,
                                                    settings.extension));
  }

  unsigned jobs = settings.jobs;
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than inputs: -j 8 with three files runs 3. With no inputs this is 0, and
  // onThreads still calls the work once, which finds nothing to do.
  jobs = std::min<unsigned>({jobs, kMaxJobs, unsigned(inputs.size())});

  // Which files found are inputs, from their first bytes, on every job.
  std::atomic<size_t> nextProbe{0};
  onThreads(jobs, [&] {
    // fetch_add gives each index to exactly one thread, so the threads write to different elements
    // and need no lock. The join in onThreads makes the results visible to the code below.
    for (size_t i; (i = nextProbe.fetch_add(1)) < inputs.size();) {
      if (plans[i] != Plan::kProbe) continue;
      if (isTreeInput(inputs[i], settings.treeInputs)) {
        plans[i] = Plan::kConvert;
      } else {
        plans[i] = Plan::kNotImage;
        outputs[i] = std::string();  // none planned, its memory back
      }
    }
  });

  // The inputs as files: an output that is one of them is refused (the
  // conversion itself refuses its own input; this is for the others).
  std::map<std::pair<dev_t, ino_t>, size_t> inputWith;
  // Keyed by device and inode, so an input is recognised under another spelling or through a link.
  // When two inputs are the same file, emplace keeps the first index. Character devices are left
  // out.
  for (size_t i = 0; i < inputs.size(); ++i) {
    struct stat st;
    if (plans[i] == Plan::kConvert && inputs[i] != "-" &&
        ::stat(inputs[i].c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
      inputWith.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
  }

  // Outputs first: a name two inputs share is refused for the later ones.
  // The names stay in `outputs`, which no longer changes.
  std::unordered_map<std::string_view, size_t> firstWith;
  // Runs on one thread in input order, so the earliest input keeps a shared name: of "a/p.vorn"
  // and "b/p.vorn", both bound for "out/p.tif", the second is refused.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (plans[i] != Plan::kConvert) continue;
    if (inputs[i] == "-") {
      refuse(inputs[i], "", "cannot be converted in a batch");
      plans[i] = Plan::kRefused;
      continue;
    }
    struct stat st;
    if (::stat(outputs[i].c_str(), &st) == 0) {
      const auto input = inputWith.find(std::make_pair(st.st_dev, st.st_ino));
      if (input != inputWith.end() && input->second != i) {
        refuse(inputs[i], outputs[i],
               "not converted: " +
                   sameFileMessage(inputs[input->second], outputs[i]));
        // Skips the emplace below, so a refused input does not claim its output name and a later
        // input may still take it.
        plans[i] = Plan::kRefused;
        continue;
      }
    }
    // The key is a view into `outputs[i]`, so that vector must neither grow nor have its strings
    // changed from here on.
    auto [at, fresh] = firstWith.emplace(std::string_view(outputs[i]), i);
    if (!fresh) {
      refuse(inputs[i], outputs[i],
             "not converted: " + outputs[i] + " is already the output of " +
                 inputs[at->second]);
      plans[i] = Plan::kRefused;
    }
  }

  const bool chatty = !settings.quiet && stderrIsTerminal();
  const bool eachLine = chatty || settings.verbose;

  // What a run killed before left beside the outputs it was writing.
  if (settings.recursive) {
    // A set, because many outputs share a folder and each folder needs to be cleaned just once.
    std::set<std::string> folders;
    for (const auto& planned : firstWith) {
      folders.insert(parentOf(std::string(planned.first)));
    }
    size_t removed = 0;
    for (const std::string& folder : folders) {
      // Has to come before the conversion threads start, while no temporary of this run exists
      // yet. The callback confines the removal to names this run has planned as outputs.
      removed += removeStaleTemporaries(folder, [&](const std::string& out) {
        return firstWith.count(out) != 0;
      });
    }
    if (removed > 0 && eachLine) {
      reportFileError(settings.directory,
                      "removed " + std::to_string(removed) + " temporary file" +
                          (removed == 1 ? "" : "s") + " of an earlier run");
    }
  }

  std::atomic<size_t> next{0}, done{0}, converted{0}, skipped{0},
      failed{refused};
  // Includes the inputs refused above, which `work` counts as done without converting them, so the
  // progress still reaches the total. Folders that could not be read are in `failed` but not here.
  const size_t total = inputs.size();
  auto showProgress = [&](size_t finished) {
    if (chatty) {
      consoleProgress("vorn: " + std::to_string(finished) + " of " +
                      std::to_string(total) + " files");
    }
  };
  // Handles one input on one job thread. Each way out adds to exactly one of `skipped`, `failed`
  // and `converted` and writes one manifest entry.
  auto convertOne = [&](size_t i) {
    const auto started = std::chrono::steady_clock::now();
    ManifestEntry entry;
    entry.input = inputs[i];
    entry.output = outputs[i];
    if (plans[i] == Plan::kNotImage) {
      if (!settings.quiet) reportFileError(inputs[i], "not an image, skipped");
      entry.status = FileStatus::kSkipped;
      entry.message = "not an image";
      skipped.fetch_add(1);
      note(entry);
      return;
    }
    // Only -r skips outputs that are up to date; files converted with -o alone are redone each
    // time.
    if (settings.recursive && !settings.force &&
        outputUpToDate(inputs[i], outputs[i])) {
      if (eachLine) consoleLine(inputs[i] + ": skipped (up to date)");
      entry.status = FileStatus::kSkipped;
      entry.message = "up to date";
      entry.seconds = secondsSince(started);
      skipped.fetch_add(1);
      note(entry);
      return;
    }
    // Not handed to `convert`, yet its pixels and last message are read afterwards for the
    // manifest, so it has to be declared before the folders are made and the conversion runs.
    FileRecord record;
    std::string summary, why;
    bool ok = false;
    // When the folders cannot be made, `convert` is not called and `ok` stays false, so the file
    // counts as failed like any other.
    if (settings.recursive &&
        !makeParentFolders(settings.directory, outputs[i], why)) {
      reportFileError(outputs[i], why);
    } else {
      try {
        // Running out of memory on one large file is turned into that file's failure, and the
        // thread goes on with the next input.
        ok = convert(inputs[i], outputs[i], summary);
      } catch (const std::bad_alloc&) {
        reportFileError(inputs[i], "out of memory");
      }
    }
    entry.pixels = record.pixels();
    if (!ok) {
      failed.fetch_add(1);
      entry.status = FileStatus::kFailed;
      entry.message = record.lastMessage();
    } else {
      if (settings.recursive) makeNoOlderThanInput(inputs[i], outputs[i]);
      converted.fetch_add(1);
      if (eachLine) reportConverted(inputs[i], outputs[i], summary);
      entry.bytes = fileSize(outputs[i]);
    }
    entry.seconds = secondsSince(started);
    note(entry);
  };
  auto work = [&] {
    for (;;) {
      // `next` counts the inputs handed out and `done` those finished, which differ while threads
      // are busy. Each thread takes one index past the end before it stops: 5 inputs on 2 threads
      // leave `next` at 7.
      const size_t i = next.fetch_add(1);
      if (i >= total) return;
      if (plans[i] != Plan::kRefused) convertOne(i);
      showProgress(done.fetch_add(1) + 1);
    }
  };
  showProgress(0);
  onThreads(jobs, work);
  if (chatty) consoleProgress("");
  // All threads are joined by now, so the counters are final.
  const size_t failures = failed.load();
  if (failures > 0 || (!settings.quiet && eachLine)) {
    std::string line = std::string(kProgram) + ": " +
                       std::to_string(converted.load()) + " converted";
    if (skipped.load() > 0) {
      line += ", " + std::to_string(skipped.load()) + " skipped";
    }
    if (failures > 0) line += ", " + std::to_string(failures) + " failed";
    consoleLine(line);
  }
  // A manifest that could not be written fails the run even when every file was converted; skipped
  // files do not.
  return failures > 0 || manifestFailed.load() ? kExitFailure : kExitOk;
}

}  // namespace vorn::cli
