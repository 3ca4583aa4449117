// osb::answer_kind: what a data request's answer is by its kind, decided once from its route: small
// (a thumbnail, a listing, metadata, an edit's result, a greeting) or large (a picture of screen
// size or more). The line of data requests (data_line.h) keeps room for small answers.
#pragma once

#include <cstdint>

namespace osb {

enum class answer_kind : std::uint8_t { small, large };

}  // namespace osb
