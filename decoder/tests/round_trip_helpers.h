// Jobs of the encoder's and the decoder's main entries on files, for the
// tests that go the whole way from two files to a rebuilt one.
#pragma once
#include <cstdint>
#include <filesystem>

#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "encoder/plenvok_encode.h"
#include "testing/decode_job.h"
#include "testing/encode_job.h"

namespace plenvok::test {

inline int encodeFiles(const std::filesystem::path& source, const std::filesystem::path& target,
                       const std::filesystem::path& patch, uint8_t engine, uint8_t level = 4) {
  const EncodeJobParams e = encodeJobFor(source, target, patch, engine, level);
  return PlenvokEncodeMain(&e);
}

inline int decodeFiles(const std::filesystem::path& source, const std::filesystem::path& patch,
                       const std::filesystem::path& target) {
  DecodeJobParams d = decodeJobFor(source, target, patch);
  return PlenvokDecodeMain(&d);
}

}  // namespace plenvok::test
