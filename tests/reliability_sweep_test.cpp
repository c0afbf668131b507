// reliability_sweep_test.cpp - whole saves and loads of real images with
// one fault at a time, at every point where the host can fail them: every
// allocation, every write (short by one byte, 0 bytes, -1) and every read
// (fewer bytes, 0, -1).
//
// The statuses expected, and why:
//
// - a save whose allocation fails gives VORN_ERR_MEMORY; the coder and the
//   reference row are allocated before the first row is asked for, so no
//   row was fetched and the file holds the header alone;
// - a save whose write comes back short, with 0 or with -1 gives
//   VORN_ERR_SHORT_WRITE: a write counts only when all its bytes went, and
//   nothing is written after it;
// - a load whose allocation fails gives VORN_ERR_MEMORY before any row and
//   before the bitmap is given its resolutions and palette;
// - a load whose header read delivers fewer bytes than asked, 0 or -1 gives
//   VORN_ERR_SHORT_READ: a header is read whole or not at all;
// - a refill of the coded data that delivers fewer bytes than asked is no
//   error (the rest comes with the next read), and the load gives VORN_OK;
//   one that delivers 0 or -1 ends the data there: VORN_ERR_SHORT_READ,
//   after the rows decoded before it.
//
// Every case must also release every block, close the file exactly once,
// call the save's finishCallback exactly once (after the close), and never
// fetch or deliver a row twice or out of order; the rows a failed load did
// deliver are the image's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

enum class WriteFault { Short, Zero, Failure };

// The test host's services with one write replaced by a fault.
struct FaultyWrites {
  TestHost* host = nullptr;
  int64_t at = -1;
  WriteFault fault = WriteFault::Short;
  int64_t calls = 0;
  HostServices services{};

  explicit FaultyWrites(TestHost& h) : host(&h) {
    services = h.services;
    services.context = this;
    services.open = [](void* c, const char* name, int32_t flags,
                       int32_t permission) {
      const HostServices& s = self(c).host->services;
      return s.open(s.context, name, flags, permission);
    };
    services.close = [](void* c, int32_t handle) {
      const HostServices& s = self(c).host->services;
      return s.close(s.context, handle);
    };
    services.write = [](void* c, int32_t handle, const void* from,
                        uint32_t count) {
      FaultyWrites& f = self(c);
      const HostServices& s = f.host->services;
      if (f.calls++ != f.at) return s.write(s.context, handle, from, count);
      switch (f.fault) {
        case WriteFault::Short:
          return s.write(s.context, handle, from, count > 0 ? count - 1 : 0);
        case WriteFault::Zero:
          return int32_t(0);
        case WriteFault::Failure:
          break;
      }
      return int32_t(-1);
    };
    services.alloc = [](void* c, uint32_t size) {
      const HostServices& s = self(c).host->services;
      return s.alloc(s.context, size);
    };
    services.free = [](void* c, void* block) {
      const HostServices& s = self(c).host->services;
      s.free(s.context, block);
    };
  }
  static FaultyWrites& self(void* c) { return *static_cast<FaultyWrites*>(c); }
};

struct Subject {
  const char* name;
  Image image;
  uint32_t readBufferSize;
  size_t headerSize;
  std::vector<std::vector<uint16_t>> runs;  // each row's, as delivered
};

std::vector<Subject> subjects() {
  std::vector<Subject> all;
  // A long header (the width does not fit 16 bits) over sparse rows.
  all.push_back(
      {"70000 x 6 sparse", randomImage(70000, 6, 0.0005, 21), 32768, 44, {}});
  // Coded data over several of the save's 32768-byte buffers, read back in
  // 4096-byte pieces.
  all.push_back(
      {"2048 x 400 noisy", randomImage(2048, 400, 0.35, 22), 4096, 28, {}});
  // No row at all: a header and the three bytes that end the code.
  all.push_back({"100 x 0", makeImage(100, 0), 32768, 28, {}});
  // A read buffer of 8 bytes: a refill every few rows, each a fault point.
  all.push_back(
      {"64 x 30 in 8-byte reads", randomImage(64, 30, 0.2, 13), 8, 28, {}});
  for (Subject& s : all) {
    for (const std::vector<uint8_t>& row : s.image.rows) {
      s.runs.push_back(expectedRuns(row, s.image.width));
    }
  }
  return all;
}

void expectRowsInOrder(const std::vector<uint32_t>& indexes) {
  for (size_t i = 0; i < indexes.size(); ++i) {
    ASSERT_EQ(indexes[i], uint32_t(i)) << "row asked or delivered out of order";
  }
}

// A save's invariants on any path after the file was opened.
void expectSaveClosedAndFinished(const TestHost& host, const SaveRun& save) {
  EXPECT_TRUE(host.balanced()) << host.trace();
  EXPECT_EQ(host.opens, 1);
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(save.prepareCalls, 1);
  EXPECT_EQ(save.finishCalls, 1);
  EXPECT_TRUE(host.trace().ends_with(",close,finish"));
  expectRowsInOrder(save.rowsAsked);
}

// A load's invariants: released, closed once, and the rows delivered are
// the image's first rows, in order.
void expectLoadClosedWithRows(const TestHost& host, const LoadRun& load,
                              const Subject& subject) {
  EXPECT_TRUE(host.balanced()) << host.trace();
  EXPECT_EQ(host.opens, 1);
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(load.problems.empty());
  expectRowsInOrder(load.indexes);
  ASSERT_LE(load.rows.size(), subject.runs.size());
  for (size_t y = 0; y < load.rows.size(); ++y) {
    ASSERT_EQ(withoutEmptyPair(load.rows[y]), subject.runs[y]) << "row " << y;
  }
}

// A load's bitmap with every field the host may hold set to a mark, so
// that a load failing before its rows can be seen to leave all of it.
void markBitmap(LoadRun& load) {
  BitmapDescriptor& b = load.bitmap;
  std::memset(b.reserved0, 0xA5, sizeof b.reserved0);
  std::memset(b.palette, 0x5A, sizeof b.palette);
  std::memset(b.reserved28, 0xA5, sizeof b.reserved28);
  std::memset(b.reserved52, 0xA5, sizeof b.reserved52);
  b.reserved44 = 0xA5A5A5A5u;
  b.xResolution = 4321;
  b.yResolution = 8765;
}

void expectBitmapUntouched(const LoadRun& load,
                           const BitmapDescriptor& before) {
  EXPECT_EQ(std::memcmp(&load.bitmap, &before, sizeof before), 0)
      << "the bitmap changed";
}

void report(const char* subject, const char* operation, const char* what,
            int64_t points) {
  std::printf("fault points: %s, %s: %lld %s\n", subject, operation,
              static_cast<long long>(points), what);
}

TEST(ReliabilitySweep, SaveFailsCleanlyAtEveryAllocationAndWrite) {
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    const Image& image = subject.image;
    TestHost clean;
    SaveRun reference(clean, image);
    ASSERT_EQ(reference.run(), VORN_OK);
    const int64_t allocations = clean.allocCalls;
    const int64_t writes = clean.writeCalls;
    // The header, every full buffer, the rest.
    const size_t coded = clean.file("out.vorn").size() - subject.headerSize;
    EXPECT_EQ(writes, int64_t(1 + (coded + 32767) / 32768));

    // Every allocation happens before the first row is asked for.
    for (int64_t i = 0; i <= allocations; ++i) {
      SCOPED_TRACE(testing::Message() << "allocation " << i);
      TestHost host;
      host.failAllocAt = i;
      SaveRun save(host, image);
      const int32_t status = save.run();
      expectSaveClosedAndFinished(host, save);
      if (i == allocations) {  // past the last one: nothing fails
        EXPECT_EQ(status, VORN_OK);
        EXPECT_EQ(host.file("out.vorn"), clean.file("out.vorn"));
      } else {
        EXPECT_EQ(status, VORN_ERR_MEMORY);
        EXPECT_TRUE(save.rowsAsked.empty());
        EXPECT_EQ(host.file("out.vorn").size(), subject.headerSize);
      }
    }

    for (WriteFault fault :
         {WriteFault::Short, WriteFault::Zero, WriteFault::Failure}) {
      for (int64_t i = 0; i < writes; ++i) {
        SCOPED_TRACE(testing::Message()
                     << "write fault " << int(fault) << " at write " << i);
        TestHost host;
        FaultyWrites faulty(host);
        faulty.at = i;
        faulty.fault = fault;
        SaveRun save(host, image);
        EXPECT_EQ(saveImage(faulty.services, &save.request),
                  VORN_ERR_SHORT_WRITE);
        EXPECT_EQ(faulty.calls, i + 1);  // nothing written after the fault
        expectSaveClosedAndFinished(host, save);
        if (i == 0) {
          EXPECT_TRUE(save.rowsAsked.empty());
        } else if (i < writes - 1) {
          // A buffer-full goes out while a row is coded: the rows after it
          // are never asked for.
          EXPECT_LT(save.rowsAsked.size(), image.height);
        }
      }
    }
    report(subject.name, "save", "allocations", allocations);
    report(subject.name, "save", "writes (x3 faults)", writes);
    EXPECT_EQ(allocations, 335);  // record, buffer, 332 model arrays, row
  }
}

TEST(ReliabilitySweep, LoadFailsCleanlyAtEveryAllocationAndRead) {
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    const Image& image = subject.image;
    TestHost saved;
    SaveRun save(saved, image);
    ASSERT_EQ(save.run(), VORN_OK);

    TestHost clean;
    clean.files = saved.files;
    LoadRun reference(clean, image.width, image.height, subject.readBufferSize);
    ASSERT_EQ(reference.run(), VORN_OK);
    expectLoadClosedWithRows(clean, reference, subject);
    ASSERT_EQ(reference.rows.size(), size_t(image.height));
    const int64_t allocations = clean.allocCalls;
    const int64_t reads = clean.readCalls;
    const int64_t headerReads = subject.headerSize == 44 ? 2 : 1;

    for (int64_t i = 0; i <= allocations; ++i) {
      SCOPED_TRACE(testing::Message() << "allocation " << i);
      TestHost host;
      host.files = saved.files;
      host.failAllocAt = i;
      LoadRun load(host, image.width, image.height, subject.readBufferSize);
      markBitmap(load);
      const BitmapDescriptor before = load.bitmap;
      const int32_t status = load.run();
      expectLoadClosedWithRows(host, load, subject);
      if (i == allocations) {
        EXPECT_EQ(status, VORN_OK);
        EXPECT_EQ(load.rows.size(), size_t(image.height));
      } else {
        EXPECT_EQ(status, VORN_ERR_MEMORY);
        EXPECT_TRUE(load.rows.empty());
        expectBitmapUntouched(load, before);
        EXPECT_EQ(host.paletteCalls, 0);
      }
    }

    for (ReadFault fault :
         {ReadFault::Fewer, ReadFault::Zero, ReadFault::Failure}) {
      for (int64_t i = 0; i < reads; ++i) {
        SCOPED_TRACE(testing::Message()
                     << "read fault " << int(fault) << " at read " << i);
        TestHost host;
        host.files = saved.files;
        host.readFaultAt = i;
        host.readFault = fault;
        LoadRun load(host, image.width, image.height, subject.readBufferSize);
        markBitmap(load);
        const BitmapDescriptor before = load.bitmap;
        const int32_t status = load.run();
        expectLoadClosedWithRows(host, load, subject);
        if (i < headerReads) {
          // The header accepts only the full count.
          EXPECT_EQ(status, VORN_ERR_SHORT_READ);
          EXPECT_TRUE(load.rows.empty());
          expectBitmapUntouched(load, before);
          EXPECT_EQ(host.paletteCalls, 0);
        } else if (fault == ReadFault::Fewer) {
          // A short refill is no error: the rest comes with the next read.
          EXPECT_EQ(status, VORN_OK);
          EXPECT_EQ(load.rows.size(), size_t(image.height));
        } else {
          // The coded data ends there: the rows before it were delivered.
          EXPECT_EQ(status, VORN_ERR_SHORT_READ);
          if (image.height > 0) {
            EXPECT_LT(load.rows.size(), size_t(image.height));
          }
        }
      }
    }
    report(subject.name, "load", "allocations", allocations);
    report(subject.name, "load", "reads (x3 faults)", reads);
    EXPECT_EQ(allocations, 337);  // record, buffer, 332 arrays, 2 lists, row
  }
}

}  // namespace
}  // namespace vorn::harness
