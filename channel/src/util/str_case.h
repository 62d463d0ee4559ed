// In-place style case conversion of connection names and options. Upper-casing lowers every
// byte from 0x61 to 0x7F by 32 (so "{" becomes "["), as the library always did; lower-casing
// changes only A to Z. Both return the address of the destination's terminating zero.
#pragma once

char* kalvex_str_to_upperlower(int upper, char* destination, const char* source);
char* gti_str_to_upperlower(int upper, char* destination, const char* source);
