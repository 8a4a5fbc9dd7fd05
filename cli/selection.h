// Which sequences of an archive a command works on: the --seq values, each a
// name, a number, or a pattern with * and ? matched against the names as
// `sequences` lists them. A sequence given by name or number is "named": its
// failure fails the command, where one only matched by a pattern is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/sdat.h"

namespace quorvel::cli {

// True when the value holds * or ?, so it is matched as a pattern.
bool is_pattern(std::string_view key);

// Whether the whole name matches the pattern: * stands for any run of
// characters, none included, ? for exactly one; every other character for
// itself, case included. Time grows with the product of the two lengths at most.
bool matches(std::string_view pattern, std::string_view name);

struct Chosen {
    const SequenceEntry* entry = nullptr;  // in the archive's list
    bool named = false;                    // also given by name or number, not only by a pattern
};

struct Selection {
    std::vector<Chosen> chosen;         // each sequence once, ascending by number
    std::vector<std::string> failures;  // in the order of the keys
};

// The sequences the keys choose. A name or number is found as find_sequence
// finds it; one that is not found gives its text ("Sequence KEY not found.")
// as a failure, and a pattern that matches no name gives "No sequence
// matches PATTERN.". Time grows with keys plus sequences, times the number of
// patterns.
Selection choose_sequences(const SdatArchive& archive, const std::vector<std::string>& keys);

}  // namespace quorvel::cli
