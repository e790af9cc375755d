#pragma once
// What the library exports: it is built with hidden visibility, so only the declarations marked
// here are part of its ABI; everything else stays inside libwavemix.
#define WAVEMIX_API __attribute__((visibility("default")))
