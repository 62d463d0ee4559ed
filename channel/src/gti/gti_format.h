// The GTI formatter: printf-like, with conversions that know element widths, signedness, bit
// fields, arrays of up to three dimensions and base64 blocks. The output ends at most 10,000
// bytes after its start (terminator included).
#pragma once

#include <cstdarg>

// The address of the terminating zero of the output; null when the output buffer is missing.
// A missing format gives an empty output.
char* gti_sprintf_va(char* output, const char* format, va_list arguments);
// As gti_sprintf_va; null also when the format is missing.
char* gti_sprintf(char* output, const char* format, ...);
// The same results; a null result is traced as an error (group "tl_layer").
char* KALVEX_sprintf(char* output, const char* format, ...);
char* KALVEX_vsprintf(char* output, const char* format, va_list arguments);
