// osb::bd_stream: the stream the catalogue browser hands out, an adapter with nothing of its
// own. Over a file it reads the file; without an inner stream it stores nothing (seek, read and
// write answer 0). Its close is the stream base's: false, the inner file left open until the
// stream is destroyed.
#pragma once

#include "foundation/stream.h"

namespace osb {

class bd_stream : public adapter_stream {};

}  // namespace osb
