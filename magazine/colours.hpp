// The four colour pairs the screens set, as (foreground, background).
#pragma once

namespace brumeda::magazine {

struct ColourPair {
    int foreground;
    int background;
};

inline constexpr ColourPair kBandColour{4, 4};        // red on red: blanks form a solid band
inline constexpr ColourPair kFrameColour{4, 0};       // red on black
inline constexpr ColourPair kTextColour{4, 8};        // red on black too: background 8 shows as 0
inline constexpr ColourPair kHighlightColour{14, 8};  // yellow on black, used for blanks only

}  // namespace brumeda::magazine
