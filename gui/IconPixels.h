#pragma once

#include <QtGlobal>

// Our SVG pictures, drawn at build time by assets/make_icon_pixels at the
// sizes the windows show them: premultiplied ARGB, row by row. The table is
// generated; Icons reads it.
struct IconPixels
{
    struct Picture
    {
        const char* name;
        int size; // square
        const quint32* pixels;
    };
    static const Picture kPictures[];
    static const int kCount;
};
