// line_decoder.cpp - the line decoder on top of the arithmetic decoder.
#include "bilevel/line_decoder.h"

#include "coder/decoder.h"

namespace vorn {

namespace {

struct ArithmeticSource {
  CoderState* coder;
  int32_t mode(int32_t* m) { return decodeModeSymbol(coder, m); }
  int32_t run(int32_t value, int32_t* n) {
    return decodeRunLength(coder,
                           &coder->models[value ? kRunModel1 : kRunModel0], n);
  }
};

// The index of the first entry of ref greater than a0, searched from q, then
// moved on by one if its kind is not the wanted one. The start marker stops
// the backward walk and the end sentinels the forward walk.
uint32_t findWanted(const int32_t* ref, uint32_t q, int32_t a0,
                    int32_t wanted) {
  if (ref[q] > a0) {
    while (ref[q - 1] > a0) --q;
  } else {
    do {
      ++q;
    } while (ref[q] <= a0);
  }
  if (static_cast<int32_t>(q & 1) != wanted) ++q;
  return q;
}

int32_t capped(int32_t position, int32_t width) {
  return position < width ? position : width;
}

}  // namespace

uint32_t transitionListEntries(int32_t width) {
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
  const uint32_t needed = (w + 1) / 2 * 2 + 1 + kListEndSentinels;
  return needed > kMinListEntries ? needed : kMinListEntries;
}

int32_t decodeRow(CoderState* coder) {
  ArithmeticSource source{coder};
  return decodeRowFrom(source, coder);
}

int32_t decodeRunLength(CoderState* coder, FrequencyModel* model,
                        int32_t* length) {
  return readRunLength(
      [coder, model](int32_t* s) { return decodeSymbol(coder, model, s); },
      coder->width, length);
}

int32_t appendRun(int32_t* list, uint32_t capacity, uint32_t* cursor,
                  int32_t start, int32_t length) {
  const uint32_t at = *cursor;
  if (list[at - 1] == start) {  // never the start marker: start >= 0
    list[at - 1] += length;
    return 1;
  }
  // The cursor always leaves room for the sentinels, so capacity >= at + 3.
  if (capacity - at < 2 + kListEndSentinels) return kDamagedData;
  list[at] = start;
  list[at + 1] = start + length;
  *cursor = at + 2;
  return 1;
}

int32_t findB1(const int32_t* ref, uint32_t* cursor, int32_t a0, int32_t width,
               int32_t wanted) {
  const uint32_t q = findWanted(ref, *cursor, a0, wanted);
  *cursor = q;
  return capped(ref[q], width);
}

int32_t findB2(const int32_t* ref, uint32_t* cursor, int32_t a0, int32_t width,
               int32_t wanted) {
  const uint32_t q = findWanted(ref, *cursor, a0, wanted) + 1;
  *cursor = q;
  return capped(ref[q], width);
}

}  // namespace vorn
