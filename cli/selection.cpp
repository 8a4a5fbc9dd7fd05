// Choosing sequences by name, number and pattern. Names are looked up in a
// table built once, so many --seq values cost no pass over the list each.
#include "cli/selection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace quorvel::cli {

bool is_pattern(std::string_view key) {
    return key.find_first_of("*?") != std::string_view::npos;
}

// Greedy, going back only to the last *: the usual linear walk for globs.
bool matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;  // the last * seen in pattern
    std::size_t resume = 0;                     // where in name that * takes one more
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

using NameTable = std::unordered_map<std::string_view, std::size_t>;

// The position in list of what find_sequence finds for key: the first
// sequence of that name, else the one of that number when the key is all
// digits (at most 9, as find_sequence reads it). The list ascends by number.
std::optional<std::size_t> find_key(const std::vector<SequenceEntry>& list,
                                    const NameTable& by_name, const std::string& key) {
    const auto found = by_name.find(key);
    if (found != by_name.end()) {
        return found->second;
    }
    std::uint32_t number = 0;
    const char* end = key.data() + key.size();
    const auto [stop, ec] = std::from_chars(key.data(), end, number);
    const bool digits = !key.empty() && key.size() <= 9 && ec == std::errc{} && stop == end;
    const auto at = std::lower_bound(
        list.begin(), list.end(), number,
        [](const SequenceEntry& entry, std::uint32_t n) { return entry.number < n; });
    if (!digits || at == list.end() || at->number != number) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - list.begin());
}

}  // namespace

Selection choose_sequences(const SdatArchive& archive, const std::vector<std::string>& keys) {
    const std::vector<SequenceEntry>& list = archive.sequences;
    NameTable by_name;  // the first of each name
    for (std::size_t i = list.size(); i-- > 0;) {
        by_name[list[i].name] = i;
    }
    // 0: not chosen, 1: by a pattern only, 2: named.
    std::vector<unsigned char> how(list.size(), 0);
    Selection selection;
    for (const std::string& key : keys) {
        if (is_pattern(key)) {
            bool any = false;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (matches(key, list[i].name)) {
                    how[i] = how[i] == 0 ? 1 : how[i];
                    any = true;
                }
            }
            if (!any) {
                selection.failures.push_back("No sequence matches " + key + ".");
            }
            continue;
        }
        const std::optional<std::size_t> i = find_key(list, by_name, key);
        if (i) {
            how[*i] = 2;
            continue;
        }
        try {
            archive.find_sequence(key);  // throws the archive's own text
        } catch (const ParseError& error) {
            selection.failures.push_back(error.what());
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (how[i] != 0) {
            selection.chosen.push_back({&list[i], how[i] == 2});
        }
    }
    return selection;
}

}  // namespace quorvel::cli
