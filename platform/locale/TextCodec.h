#pragma once
// Decoding of text files by their byte-order mark.

#include <string>
#include <string_view>

#include "platform/base/TextConv.h"

// A file's bytes as wide text: UTF-16 little- or big-endian after its byte-order mark, else UTF-8
// (a UTF-8 byte-order mark skipped). Malformed sequences, unpaired surrogates and a trailing odd
// byte read as U+FFFD.
std::wstring DecodeTextFile(std::string_view bytes);
