// change_list_avx512.cpp - a row's changes listed a word at a time with
// AVX-512 (F, BW, VL, VBMI2) and GFNI.
//
// listChanges takes a word's changes one leading-zero count at a time.
// Here a word of 64 pixels is loaded as it lies in memory, pixel k of the
// row's byte k / 8 in bit 7 - k % 8 of it. GF2P8AFFINEQB with the matrix
// 0x8040201008040201 reverses the bits of each byte, so that bit k of the
// little-endian word is pixel k of the word: the word's changes are then
// w ^ (w << 1 | the last pixel before it), and bit k of that mask is lane
// k of a vector. VPCOMPRESSB packs the lanes of 0, 1, ..., 63 that the mask
// selects into the low bytes, in order: the changes' places in the word.
// Widened to 16 bits and the word's first pixel added, they are the
// entries, stored 32 at once whatever their count (a second 32 for a word
// of more, which is rare: a branch on it measured faster than storing both
// halves every time); the count is the mask's. About ten instructions a
// word, however many changes it holds, where listChanges spends about six a
// change.
//
// A word of 0s after a 0 is passed over as listChanges passes it over. The
// row's last, partial word and the list's end are listChanges' own
// (finishListing).
#include "bilevel/change_list_avx512.h"

#if VORN_HAVE_AVX512_PATH

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "bilevel/change_list.h"

namespace vorn {
namespace {

// The changes of a word in bit order (bit k = its pixel k) appended to
// out[n...], first the pixel `first` + k of the lowest bit; returns the
// new count. Writes out[n] to out[n + 31], and on to out[n + 63] when the
// word has more than 32.
VORN_AVX512_TARGET VORN_ALWAYS_INLINE uint32_t listBitOrderChanges(
    uint64_t changes, uint32_t first, uint16_t* out, uint32_t n) {
  const __m512i places = _mm512_set_epi64(
      0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928,
      0x2726252423222120, 0x1F1E1D1C1B1A1918, 0x1716151413121110,
      0x0F0E0D0C0B0A0908, 0x0706050403020100);
  const __m512i packed = _mm512_maskz_compress_epi8(changes, places);
  const __m512i base = _mm512_set1_epi16(static_cast<int16_t>(first));
  // The low half of packed, the first 32 places; the cast intrinsic for it
  // trips GCC 12's uninitialised-value warning under a target attribute.
  const __m256i low = reinterpret_cast<__m256i>(
      __builtin_shufflevector(reinterpret_cast<__v8di>(packed),
                              reinterpret_cast<__v8di>(packed), 0, 1, 2, 3));
  _mm512_storeu_si512(out + n,
                      _mm512_add_epi16(_mm512_cvtepu8_epi16(low), base));
  const uint32_t count = static_cast<uint32_t>(std::popcount(changes));
  if (count > 32) [[unlikely]] {
    const __m256i high = _mm512_maskz_extracti64x4_epi64(0xFF, packed, 1);
    _mm512_storeu_si512(out + n + 32,
                        _mm512_add_epi16(_mm512_cvtepu8_epi16(high), base));
  }
  return n + count;
}

// The bits of each byte of `bytes` reversed.
VORN_AVX512_TARGET VORN_ALWAYS_INLINE uint64_t
bitsReversedInBytes(uint64_t bytes) {
  const __m128i reverse =
      _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m128i word = _mm_cvtsi64_si128(static_cast<int64_t>(bytes));
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_gf2p8affine_epi64_epi8(word, reverse, 0)));
}

}  // namespace

static_assert(kScanWordBytes == 8 && kChangeListSlack >= 64);

VORN_AVX512_TARGET uint32_t listChangesAvx512(const uint8_t* row,
                                              uint32_t rowBytes, uint32_t width,
                                              uint16_t* out, uint32_t most) {
  const uint32_t wholeBytes = wholeWordBytes(width);
  uint64_t lastPixel = 0;  // of the word before, 0 before the row
  uint32_t n = 0;
  uint32_t byte = 0;
  for (; byte < wholeBytes; byte += 8) {
    uint64_t raw;
    std::memcpy(&raw, row + byte, sizeof raw);
    if ((raw | lastPixel) == 0) continue;
    const uint64_t pixels = bitsReversedInBytes(raw);
    n = listBitOrderChanges(pixels ^ ((pixels << 1) | lastPixel), byte * 8, out,
                            n);
    lastPixel = pixels >> 63;
    if (n > most) return n;
  }
  // Only bit 0 of `previous` is read, as the pixel before the last word.
  return finishListing(row, rowBytes, width, byte, lastPixel, out, n, most);
}

}  // namespace vorn

#endif
