// The picture as an SVG document that any browser shows, written from the same
// layout the window draws. Each note is one <rect class="note"> and each cue
// mark one <path class="cue">, with data-track, data-tick (and for notes
// data-key and data-cue), so scripts can read the picture back; a note's
// <title> is its hover text.
#pragma once

#include <string>

#include "timeline/layout.h"

namespace quorvel {

// title becomes the document's <title>, escaped.
std::string picture_svg(const Timeline& timeline, const PictureLayout& layout,
                        const std::string& title);

}  // namespace quorvel
