// The plain expanders of tests/lz_oracle.h and tests/kwaj_oracle.h, built
// apart from the fuzz targets with the address and undefined-behaviour
// checks but without coverage: their loops guide nothing, and traced they
// would cost more than the readers under test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lz/kwaj.h"
#include "lz/szdd.h"
#include "tests/lz_oracle.h"

namespace lz_fuzz {

lz_test::Expanded referenceSzdd(const std::uint8_t* stream, std::size_t size, const lz::szdd::Header& header);
lz_test::Expanded referenceKwaj(const std::uint8_t* stream, std::size_t size, const lz::kwaj::Header& header);

}  // namespace lz_fuzz
