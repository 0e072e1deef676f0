// The issue's contents: four chapters of 4, 3, 4 and 8 pages, each page with its chapter header, page
// number, fifteen body lines and key legend. The body lines are the editorial text of magazine/pages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "magazine/issue_text.hpp"  // generated from magazine/pages at build time
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

enum class FooterKind : std::uint8_t { First, Middle, Last };

struct ArticlePage {
    int chapter;                             // 1-4, printed as one digit at row 4, column 14
    std::string_view label;                  // 11 characters at row 4, columns 3-13
    std::string_view title;                  // printed from row 4, column 18
    int pageNumber;                          // 1-8 within the chapter, printed at row 4, column 75
    std::span<const std::string_view> body;  // rows 6-20, 76 characters each
    FooterKind footer;
    std::string_view legend;  // row 22
    int legendColumn;
};

struct Chapter {
    int number;
    std::string_view title;
    std::span<const ArticlePage> pages;
};

namespace contents_text {
inline constexpr std::string_view kLabel = cp437<"Capitulo Nº">;
inline constexpr std::string_view kAccentedLabel = cp437<"Cápitulo Nº">;
inline constexpr std::string_view kChapterTitles[] = {
    "Editorial",
    cp437<"Introducción a la Ideología Anarquista">,
    cp437<"Breve biografía sobre Ilvano Strekov">,
    "Paro de 36 horas del 26 y 27 de Septiembre del '96",
};
inline constexpr std::string_view kFirstLegend = cp437<"F1-Seguir F2-Menú Principal">;
inline constexpr std::string_view kMiddleLegendLower =
    cp437<"F1-Seguir F2-Página anterior F3-Menú principal">;
inline constexpr std::string_view kMiddleLegendUpper =
    cp437<"F1-Seguir F2-Página anterior F3-Menú Principal">;
inline constexpr std::string_view kLastLegendLower = cp437<"F2-Página anterior F3-Menú principal">;
inline constexpr std::string_view kLastLegendUpper = cp437<"F2-Página anterior F3-Menú Principal">;
}  // namespace contents_text

// The 19 pages in reading order.
inline constexpr std::array<ArticlePage, 19> kArticlePages = [] {
    using namespace contents_text;
    using F = FooterKind;
    struct Row {
        int chapter, page;
        std::string_view label;
        FooterKind footer;
        std::string_view legend;
        int legendColumn;
    };
    constexpr Row rows[19] = {
        {1, 1, kLabel, F::First, kFirstLegend, 28},
        {1, 2, kLabel, F::Middle, kMiddleLegendLower, 19},
        {1, 3, kLabel, F::Middle, kMiddleLegendLower, 19},
        {1, 4, kLabel, F::Last, kLastLegendLower, 24},
        {2, 1, kAccentedLabel, F::First, kFirstLegend, 28},
        {2, 2, kAccentedLabel, F::Middle, kMiddleLegendUpper, 18},
        {2, 3, kLabel, F::Last, kLastLegendUpper, 27},
        {3, 1, kLabel, F::First, kFirstLegend, 28},
        {3, 2, kLabel, F::Middle, kMiddleLegendUpper, 18},
        {3, 3, kLabel, F::Middle, kMiddleLegendUpper, 18},
        {3, 4, kLabel, F::Last, kLastLegendLower, 23},
        {4, 1, kLabel, F::First, kFirstLegend, 28},
        {4, 2, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 3, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 4, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 5, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 6, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 7, kLabel, F::Middle, kMiddleLegendLower, 19},
        {4, 8, kLabel, F::Last, kLastLegendLower, 24},
    };
    std::array<ArticlePage, 19> pages{};
    for (std::size_t i = 0; i < 19; ++i) {
        const Row& r = rows[i];
        pages[i] = ArticlePage{
            r.chapter, r.label,       kChapterTitles[r.chapter - 1], r.page, issue_text::kBodies[i], r.footer,
            r.legend,  r.legendColumn};
    }
    return pages;
}();

inline constexpr std::array<Chapter, 4> IssueContents = {{
    {1, contents_text::kChapterTitles[0], std::span<const ArticlePage>(kArticlePages.data(), 4)},
    {2, contents_text::kChapterTitles[1], std::span<const ArticlePage>(kArticlePages.data() + 4, 3)},
    {3, contents_text::kChapterTitles[2], std::span<const ArticlePage>(kArticlePages.data() + 7, 4)},
    {4, contents_text::kChapterTitles[3], std::span<const ArticlePage>(kArticlePages.data() + 11, 8)},
}};

// How many pages each chapter has, chapter 1 first.
inline constexpr std::array<int, 4> kPagesPerChapter = [] {
    std::array<int, 4> counts{};
    for (std::size_t i = 0; i < IssueContents.size(); ++i)
        counts[i] = static_cast<int>(IssueContents[i].pages.size());
    return counts;
}();

// The screen of page `index` (0-18) in reading order.
constexpr ScreenId pageScreen(std::size_t index) {
    return screenNumbered(screenNumber(ScreenId::Chapter1Page1) + index);
}

}  // namespace brumeda::magazine
