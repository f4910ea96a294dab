#pragma once

// Where a check found its keyword: in the page's source as it came, or only
// in the text a browser shows of it (entities decoded, markup gone).
enum class KeywordPlace
{
    Nowhere,
    Source,
    VisibleText
};
