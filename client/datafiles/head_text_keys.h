// The configuration that other recorders write as key lines into the head
// text of their data files: one line per module (a connection) and one block
// of lines per channel. Version 18 uses the first key set, 19 and 20 the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/datafiles/stored_config.h"

namespace zym {

// Reads the key lines of a head text into `out`. connectionNumber is the
// module count of the file's head (the connections a channel may join);
// basePeriod the period in force before a "clk:" line sets one. Never fails.
void ReadHeadTextConfiguration(std::string_view text, int16_t version, int32_t connectionNumber,
                               double basePeriod, StoredConfiguration& out);

// The value of the key line whose key of keyLength bytes starts at `start`:
// the text up to the line's end (LF, or CR LF), untrimmed. `resume` becomes
// the position after the LF; without a line end the value is empty and
// `resume` stays.
std::string ReadHeaderLine(std::string_view text, std::size_t start, std::size_t keyLength,
                           std::size_t& resume);

// The first blank-delimited word, trimmed; empty when the text starts with a
// blank or is blank.
std::string FirstWord(std::string_view text);

// Position of the line "beginchannel:<number>" at or after `from` (the key
// starting no later than `last`), or npos. The number must end there: a
// digit after it is another channel's number. With requireCarriageReturn the
// number must be followed by CR.
std::size_t FindChannelKey(std::string_view text, std::size_t from, std::size_t last,
                           uint64_t number, bool requireCarriageReturn);

}  // namespace zym
