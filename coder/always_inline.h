// always_inline.h - VORN_ALWAYS_INLINE, for the fast paths' small steps.
//
// The fast paths' small steps are inlined into their row loops whatever
// the compiler's own estimate, so the coders' registers stay in local
// variables.
#pragma once

#define VORN_ALWAYS_INLINE inline __attribute__((always_inline))
