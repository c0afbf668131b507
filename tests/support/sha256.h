// sha256.h - the SHA-256 digest of a byte string (FIPS 180-2), for tests
// that pin whole files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::harness {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::vector<uint8_t>& bytes);

}  // namespace vorn::harness
