// Base64 (RFC 4648 alphabet, "=" padding): the library's own pair, with capacity checks, and
// the pair the GTI text format uses. All work on caller buffers.
#pragma once

#include <cstdint>

// Characters written (no terminating zero), or -1 as soon as one would pass the capacity.
int KALVEX_base64_encode(const unsigned char* input, int length, char* output, int capacity);
// Bytes written. The text position moves behind the decoded text on success and becomes null
// on failure (see base64.cpp for when a decode counts as successful).
int KALVEX_base64_decode(const char** text, unsigned char* output, int capacity);

int gti_base64_encode(const unsigned char* input, int length, char* output);
int gti_base64_decode(const char** text, unsigned char* output, int capacity);
