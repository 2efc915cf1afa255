// The writers' internals that tests need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon::operations {

// encryptStreamV3 with another CREATED_BY value: the version 3 known-answer
// files carry "kat", and only tests write anything but the engine's own.
void encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                     std::uint32_t iterations, RandomSource& random, std::string_view createdBy);

}  // namespace vendrillon::operations
