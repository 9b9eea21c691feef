#pragma once

// Marks the library's exported interface; everything else is built with
// hidden visibility and stays inside the library.
#define CASTREL_EXPORT __attribute__((visibility("default")))
